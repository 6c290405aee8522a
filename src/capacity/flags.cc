#include "capacity/flags.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "bench/flags.h"
#include "common/flags.h"
#include "report/files/report_file.h"

namespace capacity {
namespace {

constexpr double kMaxRate = 10'000'000;  // bench's own limit
constexpr std::string_view kPrefix = "capacity: ";

struct Draft {
  Settings s;
  std::vector<std::string> slos;
  bool help = false;
};

constexpr common::Error::Rep kBadValueRep{"unusable value"};
constinit const common::Error kBadValue{kBadValueRep};

common::Error Check(bool ok) { return ok ? common::Error() : kBadValue; }

std::optional<double> ParseNumber(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

template <double SearchSettings::*kField>
common::Error SetRate(std::string_view v, Draft* d) {
  const std::optional<double> r = ParseNumber(v);
  if (r) d->s.search.*kField = *r;
  return Check(r && *r > 0 && *r <= kMaxRate);
}

common::Error SetPrecision(std::string_view v, Draft* d) {
  const bool percent = v.ends_with('%');
  if (percent) v.remove_suffix(1);
  std::optional<double> p = ParseNumber(v);
  if (p && percent) *p /= 100;
  if (p) d->s.search.precision = *p;
  return Check(p && *p >= 0.001 && *p <= 0.5);
}

template <std::chrono::nanoseconds Settings::*kField, int64_t kMinNs>
common::Error SetDuration(std::string_view v, Draft* d) {
  const std::optional<std::chrono::nanoseconds> t = bench::ParseDuration(v);
  if (t) d->s.*kField = *t;
  return Check(t && t->count() >= kMinNs);
}

common::Error SetRetries(std::string_view v, Draft* d) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  d->s.search.retries = n;
  return Check(!v.empty() && ec == std::errc() && end == v.data() + v.size() && n >= 0 && n <= 5);
}

common::Error AddSlo(std::string_view v, Draft* d) {
  d->slos.emplace_back(v);
  return Check(!v.empty());
}

common::Error SetReport(std::string_view v, Draft* d) {
  d->s.report_path = std::string(v);
  return report::ReportKindOf(v).err;  // the writer's own test of the name
}

constexpr std::string_view kSearchRates =
    "the search chooses each trial's rate; bound it with --min-rate and --max-rate";
constexpr std::string_view kOneProcess =
    "a search runs in one process (see the README on searching from several machines)";

using F = common::Flag<Draft>;
constexpr F kFlags[] = {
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
     .help = "each trial's measured time (10s)",
     .apply = &SetDuration<&Settings::trial, 1'000'000'000>,
     .need = "a duration of at least 1s"},
    {.name = "warmup",
     .value = "D",
     .help = "each trial offers its rate this long before it measures (2s)",
     .apply = &SetDuration<&Settings::warmup, 0>,
     .need = "a duration such as 2s, or 0"},
    {.name = "confirm",
     .value = "D",
     .help = "the confirming trial at the answer (30s; 0: none)",
     .apply = &SetDuration<&Settings::confirm, 0>,
     .need = "a duration such as 30s, or 0 for none"},
    {.name = "retries",
     .value = "N",
     .help = "a failed short trial is run again up to N times (1)",
     .apply = &SetRetries,
     .need = "a count from 0 to 5"},
    {.name = "settle",
     .value = "D",
     .help = "between trials, wait at most D for the node to drain (30s)",
     .apply = &SetDuration<&Settings::settle, 0>,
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
};

constexpr common::FlagTable<Draft> kTable = {
    .flags = kFlags,
    .texts = {.prefix = kPrefix,
              .unknown = "unknown flag {flag}",
              .missing = "{flag} needs a value",
              .no_value = "{flag} takes no value",
              .bad_value = "{flag} {qvalue}: want {need}",
              .positional = "unexpected argument {qword} (flags are --name value)"},
    .help = &Draft::help,
};

bool IsOwnFlag(std::string_view name) {
  for (const F& f : kFlags) {
    if (f.name == name) return true;
  }
  return false;
}

Prepared Fail(std::string line) {
  Prepared p;
  p.exit_status = bench::kExitUsage;
  p.err = std::string(kPrefix) + std::move(line) + "\n";
  return p;
}

// Whether a service level is measured on commits.
bool NeedsCommits(const report::Threshold& t) {
  return t.metric.starts_with("commit_") || t.metric == "not_committed_rate" ||
         t.metric == "committed_tps";
}

}  // namespace

Prepared PrepareSettings(std::span<const std::string_view> args,
                         std::chrono::system_clock::time_point now, const char* env_key) {
  if (args.empty()) return Fail("missing workload: norm, transfer or get (capacity -h for help)");
  if (args[0] == "-h" || args[0] == "--help") {
    Prepared p;
    p.exit_status = bench::kExitOk;
    p.out = Help();
    return p;
  }
  // The search's words to its own table; the rest, with the values of bench's flags, to bench.
  // Trials print no progress lines unless asked to; the rate is set for each trial.
  std::vector<std::string_view> own;
  std::vector<std::string_view> bench_words = {args[0], "--progress", "0"};
  for (size_t i = 1; i < args.size(); ++i) {
    const common::internal::FlagWord w = common::internal::SplitFlagWord(args[i]);
    if (args[i] == "-h" || args[i] == "--help" || (w.is_flag && IsOwnFlag(w.name))) {
      own.push_back(args[i]);
      if (!w.has_value && IsOwnFlag(w.name) && i + 1 < args.size()) own.push_back(args[++i]);
      continue;
    }
    bench_words.push_back(args[i]);
    if (w.is_flag && !w.has_value && bench::FlagTakesValue(w.name) && i + 1 < args.size()) {
      bench_words.push_back(args[++i]);
    }
  }
  common::Result<Draft> parsed = common::ParseFlags(kTable, own);
  if (parsed.err) {
    Prepared p;
    p.exit_status = bench::kExitUsage;
    p.err = parsed.err.str() + "\n";
    return p;
  }
  Draft& d = parsed.value;
  if (d.help) {
    Prepared p;
    p.exit_status = bench::kExitOk;
    p.out = Help();
    return p;
  }
  Settings& s = d.s;
  // A search whose report would be lost at its end is not started.
  if (!s.report_path.empty()) {
    if (common::Error err = report::CheckReportPath(s.report_path); err) return Fail(err.str());
  }
  for (const std::string& text : d.slos) {
    common::Result<report::Threshold> t = report::ParseThreshold(text);
    if (t.err) return Fail(t.err.str());
    s.slos.push_back(std::move(t.value));
  }
  if (s.slos.empty()) {
    return Fail("give at least one --slo, such as --slo \"commit_p99 < 2s\"");
  }
  for (std::string_view w : {"--rate", "1", "--duration", "1s"}) bench_words.push_back(w);
  bench::Prepared in = bench::PrepareInputs(bench_words, now, nullptr, env_key);
  if (in.exit_status) {
    std::string err = in.err;
    if (err.starts_with("bench: ")) err = std::string(kPrefix) + err.substr(7);
    Prepared p;
    p.exit_status = *in.exit_status;
    p.err = std::move(err);
    return p;
  }
  s.bench = std::move(in.inputs);
  const bench::Options& o = s.bench.options;
  for (const report::Threshold& t : s.slos) {
    if (!NeedsCommits(t)) continue;
    if (o.workload == bench::Workload::kGet) {
      return Fail("--slo \"" + t.text + "\" is measured on commits, and reads make none");
    }
    if (o.commits == bench::CommitMode::kOff) {
      return Fail("--slo \"" + t.text + "\" is measured on commits, and --commits is off");
    }
  }
  if (s.search.max_rate < s.search.min_rate) {
    return Fail("--max-rate is below --min-rate");
  }
  s.search.confirm = s.confirm.count() > 0;
  s.arguments.assign(args.begin(), args.end());
  Prepared p;
  p.settings = std::move(s);
  return p;
}

std::string Help() {
  return "usage: chainperf <ip> capacity <workload> --slo EXPR [--flag value ...]\n"
         "Finds the highest rate the node sustains within the service levels: trials from\n"
         "--min-rate doubling until one fails, bisection to --precision, then a confirming\n"
         "trial. A trial holds when every --slo holds after its warm-up, 99% of its arrivals\n"
         "were sent, no backlog grew (calls in flight, calls accepted and not yet committed)\n"
         "and the tool was not the limit. Workloads and their flags are bench's (norm,\n"
         "transfer, get; chainperf <ip> bench -h lists them).\n" +
         common::FlagHelp(kTable) +
         "One line per trial and the answer go to standard error, one JSON object to\n"
         "standard output.\n"
         "Exit status: 0 with an answer (or when the tool was the limit above a rate that\n"
         "held), 2 for unusable arguments or key, 99 when no rate held.\n";
}

}  // namespace capacity
