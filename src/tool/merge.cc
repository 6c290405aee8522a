#include "tool/merge.h"

#include <string>
#include <vector>

#include "common/console.h"
#include "report/bench_json.h"
#include "report/bench_merge.h"
#include "report/bench_report.h"
#include "report/format.h"
#include "report/report_file.h"
#include "report/threshold.h"

namespace tool {
namespace {

constexpr std::string_view kUsage =
    "usage: chainperf merge REPORT.json... [--report OUT.json|OUT.html] [--threshold EXPR]...\n";

constexpr int kBadInput = 2;

struct MergeArgs {
  std::vector<std::string> reports;
  std::string report_out;
  std::vector<report::Threshold> thresholds;
};

// The value of a "--name value" or "--name=value" flag at args[*i], moving *i past it; false
// when args[*i] is not that flag. A flag without its value sets *missing.
bool FlagValue(std::span<const std::string_view> args, size_t* i, std::string_view name,
               std::string* value, bool* missing) {
  const std::string_view a = args[*i];
  if (a.substr(0, name.size()) != name) return false;
  if (a.size() == name.size()) {
    if (*i + 1 >= args.size()) {
      *missing = true;
      return true;
    }
    *value = std::string(args[++*i]);
    return true;
  }
  if (a[name.size()] != '=') return false;
  *value = std::string(a.substr(name.size() + 1));
  return true;
}

// The arguments, or the one line that says what is wrong with them.
common::Result<MergeArgs> ParseArgs(std::span<const std::string_view> args) {
  const auto fail = [](const std::string& why) {
    return common::Result<MergeArgs>{{}, common::Error::New("merge: " + why)};
  };
  MergeArgs m;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    bool missing = false;
    if (FlagValue(args, &i, "--report", &value, &missing)) {
      if (missing) return fail("--report needs a file name");
      common::Result<report::ReportKind> k = report::ReportKindOf(value);
      if (k.err) return fail(k.err.str());
      m.report_out = value;
    } else if (FlagValue(args, &i, "--threshold", &value, &missing)) {
      if (missing) return fail("--threshold needs an expression");
      common::Result<report::Threshold> t = report::ParseThreshold(value);
      if (t.err) return fail(t.err.str());
      m.thresholds.push_back(std::move(t.value));
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return fail("unknown flag \"" + report::Printable(args[i]) + "\"");
    } else {
      m.reports.emplace_back(args[i]);
    }
  }
  if (m.reports.empty()) return fail("no reports to merge");
  return {std::move(m), {}};
}

}  // namespace

int Merge(std::span<const std::string_view> args) {
  if (args.size() == 1 && args[0] == "-h") {
    common::Write(common::Stream::kOut, kUsage);
    return 0;
  }
  common::Result<MergeArgs> parsed = ParseArgs(args);
  if (parsed.err) {
    common::PrintLine(common::Stream::kErr, parsed.err.message());
    common::Write(common::Stream::kErr, kUsage);
    return kBadInput;
  }
  const MergeArgs& m = parsed.value;
  // One report at a time: memory holds the merge and one shard, however many shards there are.
  report::BenchMerger merger;
  for (const std::string& path : m.reports) {
    common::Result<report::BenchRecord> shard = report::ReadBenchReport(path);
    if (shard.err) {
      common::PrintLine(common::Stream::kErr, shard.err.message());
      return kBadInput;
    }
    if (common::Error err = merger.Add(std::move(shard.value)); err) {
      common::PrintLine(common::Stream::kErr, err.str() + " (\"" + report::Printable(path) + "\")");
      return kBadInput;
    }
  }
  for (const std::string& w : merger.Warnings()) common::PrintLine(common::Stream::kErr, w);
  const std::vector<int> merged_shards = merger.shards();
  const int shard_count = merger.ShardCount();
  report::BenchRecord run = std::move(merger).Result();
  run.thresholds = report::EvaluateThresholds(m.thresholds, report::ThresholdInputOf(run));
  std::string shards;
  for (int i : merged_shards) shards += (shards.empty() ? "" : ",") + std::to_string(i);
  common::Write(common::Stream::kErr, "merged shards " + shards + " of " +
                                          std::to_string(shard_count) + "\n" +
                                          report::BenchSummary(run));
  common::Write(common::Stream::kErr, report::ThresholdFailures(run.thresholds));

  if (!m.report_out.empty()) {
    const bool json = report::ReportKindOf(m.report_out).value == report::ReportKind::kJson;
    const nlohmann::ordered_json extra = {{"merged_shards", merged_shards}};
    if (common::Error err =
            json ? report::WriteTextFile(m.report_out, report::BenchJson(run, true, extra))
                 : report::WriteBenchReport(run, m.report_out);
        err) {
      common::PrintLine(common::Stream::kErr, err.message());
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
  common::Write(common::Stream::kOut,
                doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  return report::AllPassed(run.thresholds) ? 0 : report::kThresholdExitStatus;
}

}  // namespace tool
