#include "tool/compare_flags.h"

#include <algorithm>
#include <utility>

#include "common/flags.h"
#include "common/number.h"
#include "report/files/report_file.h"

namespace tool {
namespace {

common::Error SetMetric(std::string_view v, CompareArgs* a) {
  const std::optional<report::Latency> l = report::LatencyOfName(v);
  if (!l) return common::Error::New("--metric: not response, service or commit: " + std::string(v));
  if (!a->metric_given) a->latencies.clear();
  a->metric_given = true;
  if (std::find(a->latencies.begin(), a->latencies.end(), *l) == a->latencies.end()) {
    a->latencies.push_back(*l);
  }
  return {};
}

// "5%" or "0.05": a share from 0 up to 1000%.
common::Error SetMinChange(std::string_view v, CompareArgs* a) {
  std::string_view number = v;
  const bool percent = number.ends_with('%');
  if (percent) number.remove_suffix(1);
  double x = 0;
  if (common::ParseDecimal(number, &x) != common::NumberError::kNone || x < 0 ||
      (percent ? x / 100 : x) > 10) {
    return common::Error::New("--min-change: not a share from 0 to 1000% (5% or 0.05): " +
                              std::string(v));
  }
  a->min_change = percent ? x / 100 : x;
  return {};
}

common::Error SetReport(std::string_view v, CompareArgs* a) {
  if (common::Result<report::ReportKind> k = report::ReportKindOf(v); k.err) return k.err;
  a->report_out = std::string(v);
  return {};
}

common::Error SetForce(std::string_view, CompareArgs* a) {
  a->force = true;
  return {};
}

constexpr common::Flag<CompareArgs> kFlags[] = {
    {.name = "metric",
     .value = "response|service|commit",
     .help = "the latency judged, repeatable (response)",
     .apply = &SetMetric,
     .need = "a latency"},
    {.name = "min-change",
     .value = "PCT",
     .help = "the smallest change that counts as worse or better (5%)",
     .apply = &SetMinChange,
     .need = "a share"},
    {.name = "report",
     .value = "OUT.json|OUT.html",
     .help = "write the comparison as JSON or as a page",
     .apply = &SetReport,
     .need = "a file name"},
    {.name = "force",
     .help = "compare runs of different workloads",
     .apply = &SetForce,
     .arg = common::FlagArg::kNone},
};

constexpr common::FlagTable<CompareArgs> kTable = {
    .flags = kFlags,
    .texts = {.prefix = "compare: ",
              .unknown = "unknown flag {qword}",
              .missing = "{flag} needs {need}",
              .no_value = "{flag} takes no value",
              .bad_value = "{error}",
              .positional = ""},
    .positional = &CompareArgs::words,
};

}  // namespace

common::Result<CompareArgs> ParseCompareArgs(std::span<const std::string_view> args) {
  const auto split = std::find(args.begin(), args.end(), std::string_view("--"));
  if (split == args.end()) {
    return {{}, common::Error::New("compare: no \"--\" between the base and the new reports")};
  }
  const size_t at = static_cast<size_t>(split - args.begin());
  common::Result<CompareArgs> parsed = common::ParseFlags(kTable, args.subspan(0, at));
  if (parsed.err) return parsed;
  CompareArgs a = std::move(parsed.value);
  a.base = std::move(a.words);
  a.words.clear();
  parsed = common::ParseFlags(kTable, args.subspan(at + 1), std::move(a));
  if (parsed.err) return parsed;
  parsed.value.next = std::move(parsed.value.words);
  parsed.value.words.clear();
  if (parsed.value.base.empty()) return {{}, common::Error::New("compare: no base reports")};
  if (parsed.value.next.empty()) return {{}, common::Error::New("compare: no new reports")};
  return parsed;
}

std::string CompareUsage() {
  return common::FlagSynopsis("usage: chainperf compare BASE.json... -- NEW.json...", kTable) +
         common::FlagHelp(kTable);
}

}  // namespace tool
