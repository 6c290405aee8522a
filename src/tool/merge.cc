#include "tool/merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "report/bench_json.h"
#include "report/bench_merge.h"
#include "report/format.h"
#include "report/report_file.h"
#include "report/threshold.h"
#include "tool/output.h"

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
      if (k.value != report::ReportKind::kJson) return fail("the merged report is a .json file");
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

// "  label        value\n", the values lined up after the labels.
void Line(std::string& out, std::string_view label, const std::string& value) {
  out += "  ";
  out += label;
  out.append(label.size() < 13 ? 13 - label.size() : 1, ' ');
  out += value;
  out += '\n';
}

std::string Percentiles(const report::Histogram& h) {
  if (h.count() == 0) return "no samples";
  using report::FormatDuration;
  return "p50 " + FormatDuration(h.Percentile(0.50)) + "  p90 " +
         FormatDuration(h.Percentile(0.90)) + "  p99 " + FormatDuration(h.Percentile(0.99)) +
         "  p99.9 " + FormatDuration(h.Percentile(0.999)) + "  max " + FormatDuration(h.max());
}

std::string Summary(const report::BenchRecord& run, size_t shards) {
  const report::BenchCounters& c = run.counters;
  std::string out = "summary of bench " + run.workload + ", " + std::to_string(shards) +
                    (shards == 1 ? " shard" : " shards") + " merged\n";
  Line(out, "offered", std::to_string(c.offered));
  Line(out, "sent", std::to_string(c.sent));
  Line(out, "dropped", std::to_string(c.dropped));
  Line(out, "accepted", std::to_string(c.accepted));
  Line(out, "refused", std::to_string(c.refused));
  for (const report::RefusalCount& r : run.refusals) {
    Line(out, "", "  " + std::to_string(r.count) + "  \"" + report::Printable(r.text) + "\"");
  }
  Line(out, "failed", std::to_string(c.failed));
  for (int code = 0; code < report::kStatusSlots; ++code) {
    if (c.failed_by_code[code] == 0) continue;
    Line(out, "",
         "  " + std::to_string(c.failed_by_code[code]) + "  " +
             std::string(report::StatusCodeName(code)));
  }
  if (run.commit_tracking) {
    Line(out, "committed",
         std::to_string(c.committed) + " (" + std::to_string(c.not_committed) + " not committed)");
  }
  Line(out, "wall time", report::FormatSeconds(run.wall_s));
  Line(out, "rate",
       report::FormatRate(run.SentRate()) + " sent" +
           (run.commit_tracking ? ", " + report::FormatRate(run.CommittedRate()) + " committed"
                                : std::string()));
  Line(out, "response", Percentiles(run.response));
  Line(out, "service", Percentiles(run.service));
  if (run.commit_tracking) Line(out, "commit", Percentiles(run.commit));
  return out;
}

// Writes `text` to `path`, replacing the file; the error names the path.
common::Error WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int err = errno;
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (ok) return {};
  return common::Error::New("merge: cannot write \"" + report::Printable(path) +
                            "\": " + std::strerror(err != 0 ? err : errno));
}

}  // namespace

int Merge(std::span<const std::string_view> args) {
  if (args.size() == 1 && args[0] == "-h") {
    Write(Stream::kOut, kUsage);
    return 0;
  }
  common::Result<MergeArgs> parsed = ParseArgs(args);
  if (parsed.err) {
    PrintLine(Stream::kErr, parsed.err.message());
    Write(Stream::kErr, kUsage);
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
  report::BenchRecord run = merger.Result();
  run.thresholds = report::EvaluateThresholds(m.thresholds, report::ThresholdInputOf(run));
  Write(Stream::kErr, Summary(run, merger.shards().size()));
  Write(Stream::kErr, report::ThresholdFailures(run.thresholds));

  nlohmann::ordered_json doc = report::BenchRecordToJson(run);
  doc["merged_shards"] = merger.shards();
  const auto text = [&](int indent) {
    return doc.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  };
  Write(Stream::kOut, text(-1));
  if (!m.report_out.empty()) {
    if (common::Error err = WriteFile(m.report_out, text(2)); err) {
      PrintLine(Stream::kErr, err.message());
      return kBadInput;
    }
  }
  return report::AllPassed(run.thresholds) ? 0 : report::kThresholdExitStatus;
}

}  // namespace tool
