#include "tool/merge.h"

#include <string>
#include <vector>

#include "common/console.h"
#include "report/files/merge.h"
#include "report/files/report_file.h"
#include "report/files/run_json.h"
#include "report/model/format.h"
#include "report/model/summary.h"
#include "report/model/threshold.h"
#include "tool/command.h"
#include "tool/merge_flags.h"

namespace tool {

int Merge(std::span<const std::string_view> args) {
  constexpr Command kMerge("merge");
  if (args.size() == 1 && args[0] == "-h") return PrintHelp(MergeUsage());
  common::Result<MergeArgs> parsed = ParseMergeArgs(args);
  if (parsed.err) return kMerge.Refuse(parsed.err, MergeUsage());
  const MergeArgs& m = parsed.value;
  // One report at a time: memory holds the merge and one shard, however many shards there are.
  report::Merger merger;
  for (const std::string& path : m.reports) {
    common::Result<report::Run> shard = report::ReadRunReport(path);
    if (shard.err) return kMerge.Refuse(shard.err);
    if (common::Error err = merger.Add(std::move(shard.value)); err) {
      // The merger's errors speak as merge already.
      common::PrintLine(common::Stream::kErr, err.str() + " (\"" + report::Printable(path) + "\")");
      return kExitUsage;
    }
  }
  for (const std::string& w : merger.Warnings()) common::PrintLine(common::Stream::kErr, w);
  const std::vector<int> merged_shards = merger.shards();
  const int shard_count = merger.ShardCount();
  const int runs = merger.Runs();
  report::Run run = std::move(merger).Result();
  run.thresholds = report::EvaluateThresholds(m.thresholds, report::ThresholdInputOf(run));
  std::string head;
  nlohmann::ordered_json extra;
  if (run.loop == report::Loop::kClosed) {
    head = "merged " + std::to_string(runs) + (runs == 1 ? " run\n" : " runs\n");
    extra = {{"merged_runs", runs}};
  } else {
    std::string shards;
    for (int i : merged_shards) shards += (shards.empty() ? "" : ",") + std::to_string(i);
    head = "merged shards " + shards + " of " + std::to_string(shard_count) + "\n";
    extra = {{"merged_shards", merged_shards}};
  }
  common::Write(common::Stream::kErr, head + report::Summary(run));
  common::Write(common::Stream::kErr, report::ThresholdFailures(run.thresholds));

  const bool written =
      WriteReportFile(m.report_out, [&] { return report::WriteReport(run, m.report_out, extra); });
  // Standard output gets the figures as bench prints its own, whatever became of the report.
  // The series goes first: it is by far the largest part, and only the report file holds it.
  run.series = {};
  common::Write(common::Stream::kOut, report::FiguresJson(run, extra));
  return ExitStatus(report::AllPassed(run.thresholds) ? Outcome::kPassed : Outcome::kFailed,
                    written);
}

}  // namespace tool
