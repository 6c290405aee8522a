#include "tool/merge_flags.h"

#include <utility>

#include "common/flags.h"
#include "report/files/report_file.h"

namespace tool {
namespace {

// The words as given; the thresholds are parsed after the flags.
struct Draft {
  std::vector<std::string> reports;
  std::string report_out;
  std::vector<std::string> thresholds;
};

common::Error AddThreshold(std::string_view v, Draft* d) {
  d->thresholds.emplace_back(v);
  return common::CheckFlagValue(!v.empty());
}

constexpr common::Flag<Draft> kFlags[] = {
    {.name = "report",
     .value = "OUT.json|OUT.html",
     .help = "write the merged report file",
     .apply = &common::SetText<&Draft::report_out>,
     .need = "a path ending in .json or .html"},
    {.name = "threshold",
     .value = "EXPR",
     .help = "a pass/fail check of the whole run, repeatable (as bench's)",
     .apply = &AddThreshold,
     .need = "an expression such as \"response_p99 < 250ms\""},
};

constexpr common::FlagTable<Draft> kTable = {.flags = kFlags, .positional = &Draft::reports};

}  // namespace

common::Result<MergeArgs> ParseMergeArgs(std::span<const std::string_view> args) {
  common::Result<Draft> parsed = common::ParseFlags(kTable, args);
  if (parsed.err) return {{}, parsed.err};
  Draft& d = parsed.value;
  if (d.reports.empty()) return {{}, common::Error::New("no reports to merge")};
  common::Result<MergeArgs> out;
  MergeArgs& m = out.value;
  m.reports = std::move(d.reports);
  m.report_out = std::move(d.report_out);
  // The writer's own test of the name, before anything is read.
  if (!m.report_out.empty()) {
    if (common::Error err = report::CheckReportPath(m.report_out); err) return {{}, err};
  }
  for (const std::string& text : d.thresholds) {
    common::Result<report::Threshold> t = report::ParseThreshold(text);
    if (t.err) return {{}, t.err};
    m.thresholds.push_back(std::move(t.value));
  }
  return out;
}

std::vector<common::FlagDoc> MergeFlagDocs() { return common::FlagDocs(kTable); }

std::string MergeUsage() {
  return common::FlagSynopsis("usage: chainperf merge REPORT.json...", kTable) +
         common::FlagHelp(kTable);
}

}  // namespace tool
