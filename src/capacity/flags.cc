#include "capacity/flags.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "bench/flags.h"
#include "capacity/judge.h"
#include "common/flags.h"
#include "common/quote.h"
#include "common/values.h"
#include "report/files/report_file.h"
#include "report/model/format.h"

namespace capacity {
namespace {

struct Draft {
  Settings s;
  bench::WorkloadDraft workload;  // each trial's
  std::vector<std::string> slos;
  bool help = false;
};

template <double SearchSettings::*kField>
common::Error SetRate(std::string_view v, Draft* d) {
  const std::optional<double> r = common::ParseRate(v);
  if (r) d->s.search.*kField = *r;
  return common::CheckFlagValue(r && *r > 0);
}

common::Error SetPrecision(std::string_view v, Draft* d) {
  const std::optional<double> p = common::ParseShare(v);
  if (p) d->s.search.precision = *p;
  return common::CheckFlagValue(p && *p >= 0.001 && *p <= 0.5);
}

common::Error AddSlo(std::string_view v, Draft* d) {
  d->slos.emplace_back(v);
  return common::CheckFlagValue(!v.empty());
}

common::Error SetReport(std::string_view v, Draft* d) {
  d->s.report_path = std::string(v);
  return common::CheckFlagValue(!report::ReportKindOf(v).err);  // the writer's own test
}

constexpr std::string_view kSearchRates =
    "the search chooses each trial's rate; bound it with --min-rate and --max-rate";
constexpr std::string_view kOneProcess =
    "a search runs in one process (see the README on searching from several machines)";

using F = common::Flag<Draft>;
constexpr auto kOwnFlags = std::to_array<F>({
    {.name = "slo",
     .value = "EXPR",
     .help = "a service level every trial must keep, repeatable: bench's\n"
             "--threshold expressions (\"response_p99 < 500ms\",\n"
             "\"commit_p99 < 2s\", \"error_rate < 0.1%\"); at least one",
     .apply = &AddSlo,
     .need = "an expression such as \"commit_p99 < 2s\"",
     .section = "search"},
    {.name = "min-rate",
     .value = "R",
     .help = "the first trial's rate, arrivals a second (100)",
     .apply = &SetRate<&SearchSettings::min_rate>,
     .need = "a positive number of arrivals a second"},
    {.name = "max-rate",
     .value = "R",
     .help = "no trial above R (10000000)",
     .apply = &SetRate<&SearchSettings::max_rate>,
     .need = "a positive number of arrivals a second"},
    {.name = "precision",
     .value = "P",
     .help = "bisect until the rate that failed is within P of the one\n"
             "that held (5%)",
     .apply = &SetPrecision,
     .need = "a fraction or percentage from 0.1% to 50%, such as 5%"},
    {.name = "trial",
     .value = "D",
     .help = "each trial's measured time (5s; at least what sees an\n"
             "overload of one --precision step at --min-rate)",
     .apply = &common::SetDuration<1'000'000'000, &Draft::s, &Settings::trial>,
     .need = "a duration of at least 1s"},
    {.name = "warmup",
     .value = "D",
     .help = "each trial offers its rate this long before it measures (1s)",
     .apply = &common::SetDuration<0, &Draft::s, &Settings::warmup>,
     .need = "a duration such as 2s, or 0"},
    {.name = "confirm",
     .value = "D",
     .help = "the confirming trial at the answer (10s; 0: none)",
     .apply = &common::SetDuration<0, &Draft::s, &Settings::confirm>,
     .need = "a duration such as 30s, or 0 for none"},
    {.name = "retries",
     .value = "N",
     .help = "a failed short trial is run again up to N times (1)",
     .apply = &common::SetCount<0, 5, &Draft::s, &Settings::search, &SearchSettings::retries>,
     .need = "a count from 0 to 5"},
    {.name = "settle",
     .value = "D",
     .help = "between trials, wait at most D for the node to drain (30s)",
     .apply = &common::SetDuration<0, &Draft::s, &Settings::settle>,
     .need = "a duration such as 30s"},
    {.name = "report",
     .value = "PATH",
     .help = "the search's report, JSON (.json) or a web page (.html)",
     .apply = &SetReport,
     .need = "a path ending in .json or .html"},
    {.name = "rate", .help = kSearchRates, .arg = common::FlagArg::kRefused},
    {.name = "duration",
     .help = "each trial lasts --warmup and --trial",
     .arg = common::FlagArg::kRefused},
    {.name = "stages", .help = kSearchRates, .arg = common::FlagArg::kRefused},
    {.name = "threshold",
     .help = "give the service levels with --slo",
     .arg = common::FlagArg::kRefused},
    {.name = "abort-on-fail",
     .help = "every trial runs to its end",
     .arg = common::FlagArg::kRefused},
    {.name = "shard", .help = kOneProcess, .arg = common::FlagArg::kRefused},
    {.name = "start-at", .help = kOneProcess, .arg = common::FlagArg::kRefused},
    {.name = "metrics",
     .help = "live metrics are bench's, for one run",
     .arg = common::FlagArg::kRefused},
});

// The search's flags and bench's workload flags; the help lists the search's own (bench -h
// lists the others).
constexpr auto kFlags =
    common::JoinFlags(kOwnFlags, common::FlagsWithin<&Draft::workload, bench::kWorkloadFlags>(),
                      common::FlagsWithin<&Draft::workload, bench::kSeedFlag>());
constexpr common::FlagTable<Draft> kTable = {.flags = kFlags, .help = &Draft::help};
constexpr common::FlagTable<Draft> kHelpTable = {.flags = kOwnFlags};

common::Result<Parsed> Fail(std::string line) { return {{}, common::Error::New(std::move(line))}; }

// A share as few digits as it needs: "5%", "2.5%".
std::string Share(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g%%", share * 100);
  return buf;
}

}  // namespace

common::Result<Parsed> ParseSettings(std::span<const std::string_view> args,
                                     std::chrono::system_clock::time_point now,
                                     const char* env_key) {
  if (args.empty())
    return Fail("missing workload: norm, transfer, get or mix (capacity -h for help)");
  common::Result<Parsed> out;
  if (args[0] == "-h" || args[0] == "--help") {
    out.value.help = true;
    return out;
  }
  Draft start;
  start.workload.options.progress = std::chrono::nanoseconds(0);  // trials print none unless asked
  if (common::Error err = bench::SetWorkload(args[0], &start.workload.options)) return {{}, err};
  common::Result<Draft> parsed = common::ParseFlags(kTable, args.subspan(1), std::move(start));
  if (parsed.err) return {{}, parsed.err};
  Draft& d = parsed.value;
  if (d.help) {
    out.value.help = true;
    return out;
  }
  Settings& s = d.s;
  // A search whose report would be lost at its end is not started.
  if (!s.report_path.empty()) {
    if (common::Error err = report::CheckReportPath(s.report_path); err) return {{}, err};
  }
  for (const std::string& text : d.slos) {
    common::Result<report::Threshold> t = report::ParseThreshold(text);
    if (t.err) return {{}, t.err};
    if (!t.value.key.empty()) {
      const std::string_view name = report::kKeyedDimensions[t.value.dimension].name;
      const std::string form =
          t.value.dimension == 0 ? "METRIC@NODE" : "METRIC@" + std::string(name) + ":NAME";
      return Fail("--slo " + common::Quote(text) + ": a service level of one " + std::string(name) +
                  " (" + form + ") is not judged by the search");
    }
    s.slos.push_back(std::move(t.value));
  }
  if (s.slos.empty()) {
    return Fail("give at least one --slo, such as --slo \"commit_p99 < 2s\"");
  }
  if (common::Error err = bench::CheckWorkload(d.workload)) return {{}, err};
  const bench::Options& o = d.workload.options;
  for (const report::Threshold& t : s.slos) {
    if (!report::NeedsCommits(t)) continue;
    if (!bench::Sends(o, bench::Workload::kNorm) && !bench::Sends(o, bench::Workload::kTransfer)) {
      return Fail("--slo \"" + t.text + "\" is measured on commits, and reads make none");
    }
    if (o.commits == bench::CommitMode::kOff) {
      return Fail("--slo \"" + t.text + "\" is measured on commits, and --commits is off");
    }
  }
  if (s.search.max_rate < s.search.min_rate) {
    return Fail("--max-rate is below --min-rate");
  }
  const std::chrono::seconds shortest = ShortestTrial(s.search.precision, s.search.min_rate);
  for (const auto& [flag, d] : {std::pair{"--trial", s.trial}, std::pair{"--confirm", s.confirm}}) {
    if (d.count() == 0 || d >= shortest) continue;  // --confirm 0: none
    return Fail(std::string(flag) + " " +
                report::FormatSeconds(static_cast<double>(d.count()) / 1e9) +
                " cannot see an overload of " + Share(s.search.precision) + " at " +
                report::FormatRate(s.search.min_rate) + ": the shortest that can is " +
                std::to_string(shortest.count()) + "s (or raise --precision or --min-rate)");
  }
  // The rate plan is each trial's (trial.cc); the options carry the rest.
  common::Result<bench::Inputs> inputs =
      bench::LoadInputs(std::move(d.workload.options), now, env_key);
  if (inputs.err) return {{}, inputs.err};
  s.bench = std::move(inputs.value);
  s.search.confirm = s.confirm.count() > 0;
  s.arguments.assign(args.begin(), args.end());
  out.value.settings = std::move(s);
  return out;
}

std::vector<common::FlagDoc> FlagDocs() { return common::FlagDocs(kTable); }

std::chrono::seconds ShortestTrial(double precision, double rate) {
  return std::chrono::seconds(
      static_cast<int64_t>(std::ceil(ShortestWindowS(precision, rate) - 1e-9)));
}

std::string Help() {
  return "usage: chainperf <ip> capacity <workload> --slo EXPR [--flag value ...]\n"
         "<ip> may be a comma-separated list of nodes, routed among as bench does.\n"
         "Finds the highest rate the node sustains within the service levels: trials from\n"
         "--min-rate doubling until one fails, bisection to --precision, then a confirming\n"
         "trial. A trial holds when every --slo holds after its warm-up, 99% of its arrivals\n"
         "were sent, the node committed (or, without commits, accepted) all but half a\n"
         "--precision of what was offered, no backlog grew (calls in flight, calls accepted\n"
         "and not yet committed) and the tool was not the limit. A trial that failed by\n"
         "throughput bounds the capacity by what it committed: the search tries that next.\n"
         "Workloads and their flags are bench's (norm, transfer, get, mix; chainperf <ip>\n"
         "bench -h lists them).\n" +
         common::FlagHelp(kHelpTable) +
         "One line per trial and the answer go to standard error, one JSON object to\n"
         "standard output.\n"
         "Exit status: 0 with an answer (or when the tool was the limit above a rate that\n"
         "held), 2 for unusable arguments or key, 99 when no rate held.\n";
}

}  // namespace capacity
