#include "tool/merge.h"

#include <string>
#include <vector>

#include "report/bench_json.h"
#include "report/bench_merge.h"
#include "report/bench_report.h"
#include "report/format.h"
#include "report/report_file.h"
#include "report/threshold.h"
#include "tool/merge_flags.h"
#include "tool/output.h"

namespace tool {
namespace {

constexpr int kBadInput = 2;

}  // namespace

int Merge(std::span<const std::string_view> args) {
  if (args.size() == 1 && args[0] == "-h") {
    Write(Stream::kOut, MergeUsage());
    return 0;
  }
  common::Result<MergeArgs> parsed = ParseMergeArgs(args);
  if (parsed.err) {
    PrintLine(Stream::kErr, parsed.err.message());
    Write(Stream::kErr, MergeUsage());
    return kBadInput;
  }
  const MergeArgs& m = parsed.value;
  // One report at a time: memory holds the merge and one shard, however many shards there are.
  report::BenchMerger merger;
  for (const std::string& path : m.reports) {
    common::Result<report::BenchRecord> shard = report::ReadBenchReport(path);
    if (shard.err) {
      PrintLine(Stream::kErr, shard.err.message());
      return kBadInput;
    }
    if (common::Error err = merger.Add(std::move(shard.value)); err) {
      PrintLine(Stream::kErr, err.str() + " (\"" + report::Printable(path) + "\")");
      return kBadInput;
    }
  }
  for (const std::string& w : merger.Warnings()) PrintLine(Stream::kErr, w);
  const std::vector<int> merged_shards = merger.shards();
  const int shard_count = merger.ShardCount();
  report::BenchRecord run = std::move(merger).Result();
  run.thresholds = report::EvaluateThresholds(m.thresholds, report::ThresholdInputOf(run));
  std::string shards;
  for (int i : merged_shards) shards += (shards.empty() ? "" : ",") + std::to_string(i);
  Write(Stream::kErr, "merged shards " + shards + " of " + std::to_string(shard_count) + "\n" +
                          report::BenchSummary(run));
  Write(Stream::kErr, report::ThresholdFailures(run.thresholds));

  if (!m.report_out.empty()) {
    const bool json = report::ReportKindOf(m.report_out).value == report::ReportKind::kJson;
    const nlohmann::ordered_json extra = {{"merged_shards", merged_shards}};
    if (common::Error err =
            json ? report::WriteTextFile(m.report_out, report::BenchJson(run, true, extra))
                 : report::WriteBenchReport(run, m.report_out);
        err) {
      PrintLine(Stream::kErr, err.message());
      return kBadInput;
    }
  }
  // Standard output gets the figures as bench prints its own: without the series and the
  // bucket lists, which only the report file holds. The series goes before the document is
  // built: it is by far the largest part.
  run.series = {};
  nlohmann::ordered_json doc = report::BenchRecordToJson(run);
  doc.erase("series");
  for (auto& [name, h] : doc["histograms"].items()) h.erase("buckets");
  doc["merged_shards"] = merged_shards;
  Write(Stream::kOut,
        doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  return report::AllPassed(run.thresholds) ? 0 : report::kThresholdExitStatus;
}

}  // namespace tool
