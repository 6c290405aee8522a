#include "tool/compare_flags.h"

#include <algorithm>
#include <utility>

#include "common/flags.h"
#include "common/values.h"
#include "report/files/report_file.h"

namespace tool {
namespace {

common::Error SetMetric(std::string_view v, CompareArgs* a) {
  const std::optional<report::Latency> l = report::LatencyOfName(v);
  if (!l) return common::kBadFlagValue;
  if (!a->metric_given) a->latencies.clear();
  a->metric_given = true;
  if (std::find(a->latencies.begin(), a->latencies.end(), *l) == a->latencies.end()) {
    a->latencies.push_back(*l);
  }
  return {};
}

// "5%" or "0.05": a share from 0 up to 1000%.
common::Error SetMinChange(std::string_view v, CompareArgs* a) {
  const std::optional<double> share = common::ParseShare(v);
  if (share) a->min_change = *share;
  return common::CheckFlagValue(share && *share <= 10);
}

common::Error SetReport(std::string_view v, CompareArgs* a) {
  a->report_out = std::string(v);
  return common::CheckFlagValue(!report::ReportKindOf(v).err);  // the writer's own test
}

constexpr common::Flag<CompareArgs> kFlags[] = {
    {.name = "metric",
     .value = "response|service|commit",
     .help = "the latency judged, repeatable (response)",
     .apply = &SetMetric,
     .need = "response, service or commit"},
    {.name = "min-change",
     .value = "PCT",
     .help = "the smallest change that counts as worse or better (5%)",
     .apply = &SetMinChange,
     .need = "a share from 0 to 1000% such as 5% or 0.05"},
    {.name = "report",
     .value = "OUT.json|OUT.html",
     .help = "write the comparison as JSON or as a page",
     .apply = &SetReport,
     .need = "a path ending in .json or .html"},
    {.name = "force",
     .help = "compare runs of different workloads",
     .apply = &common::SetTrue<&CompareArgs::force>,
     .arg = common::FlagArg::kNone},
};

constexpr common::FlagTable<CompareArgs> kTable = {.flags = kFlags,
                                                   .positional = &CompareArgs::words};

}  // namespace

common::Result<CompareArgs> ParseCompareArgs(std::span<const std::string_view> args) {
  const auto split = std::find(args.begin(), args.end(), std::string_view("--"));
  if (split == args.end()) {
    return {{}, common::Error::New("no \"--\" between the base and the new reports")};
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
  if (parsed.value.base.empty()) return {{}, common::Error::New("no base reports")};
  if (parsed.value.next.empty()) return {{}, common::Error::New("no new reports")};
  return parsed;
}

std::vector<common::FlagDoc> CompareFlagDocs() { return common::FlagDocs(kTable); }

std::string CompareUsage() {
  return common::FlagSynopsis("usage: chainperf compare BASE.json... -- NEW.json...", kTable) +
         common::FlagHelp(kTable);
}

}  // namespace tool
