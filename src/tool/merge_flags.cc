#include "tool/merge_flags.h"

#include <utility>

#include "common/flags.h"
#include "report/files/report_file.h"

namespace tool {
namespace {

common::Error SetReport(std::string_view v, MergeArgs* m) {
  m->report_out = std::string(v);
  if (common::Error err = report::CheckReportPath(m->report_out); err) return err;
  return {};
}

common::Error AddThreshold(std::string_view v, MergeArgs* m) {
  common::Result<report::Threshold> t = report::ParseThreshold(v);
  if (t.err) return t.err;
  m->thresholds.push_back(std::move(t.value));
  return {};
}

constexpr common::Flag<MergeArgs> kFlags[] = {
    {.name = "report",
     .value = "OUT.json|OUT.html",
     .help = "write the merged report file",
     .apply = &SetReport,
     .need = "a file name"},
    {.name = "threshold",
     .value = "EXPR",
     .help = "a pass/fail check of the whole run, repeatable (as bench's)",
     .apply = &AddThreshold,
     .need = "an expression"},
};

constexpr common::FlagTable<MergeArgs> kTable = {
    .flags = kFlags,
    .texts = {.prefix = "merge: ",
              .unknown = "unknown flag {qword}",
              .missing = "{flag} needs {need}",
              .no_value = "{flag} takes no value",
              .bad_value = "{error}",
              .positional = ""},
    .positional = &MergeArgs::reports,
};

}  // namespace

common::Result<MergeArgs> ParseMergeArgs(std::span<const std::string_view> args) {
  common::Result<MergeArgs> parsed = common::ParseFlags(kTable, args);
  if (!parsed.err && parsed.value.reports.empty()) {
    return {{}, common::Error::New("merge: no reports to merge")};
  }
  return parsed;
}

std::string MergeUsage() {
  return common::FlagSynopsis("usage: chainperf merge REPORT.json...", kTable) +
         common::FlagHelp(kTable);
}

}  // namespace tool
