#include "bench/flags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <utility>

#include "common/flags.h"
#include "common/quote.h"
#include "report/files/report_file.h"

namespace bench {
namespace {

constexpr double kMaxRate = 10'000'000;
constexpr int64_t kMaxNs = int64_t{366} * 24 * 3600 * 1'000'000'000;
constexpr int64_t kMaxCount = 1'000'000'000;

std::optional<double> ParseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

std::optional<int64_t> ParseInteger(std::string_view text, int64_t min, int64_t max) {
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) {
    return std::nullopt;
  }
  return v;
}

// A rate: a number of arrivals a second, at least 0 and at most kMaxRate.
std::optional<double> ParseRate(std::string_view text) {
  std::optional<double> v = ParseNumber(text);
  if (!v || *v < 0 || *v > kMaxRate) return std::nullopt;
  return v;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The days of month `m` (1 to 12) of year `y`, in the proleptic Gregorian calendar.
int64_t DaysInMonth(int64_t y, int64_t m) {
  static constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  return m == 2 && leap ? 29 : kDays[m - 1];
}

std::optional<int64_t> Digits(std::string_view text, size_t at, size_t n) {
  if (at + n > text.size()) return std::nullopt;
  int64_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  struct Unit {
    std::string_view suffix;
    double ns;
  };
  static constexpr Unit kUnits[] = {{"ms", 1e6}, {"us", 1e3}, {"ns", 1},
                                    {"s", 1e9},  {"m", 60e9}, {"h", 3600e9}};
  double scale = 1e9;
  for (const Unit& u : kUnits) {
    if (text.size() > u.suffix.size() && text.ends_with(u.suffix)) {
      text.remove_suffix(u.suffix.size());
      scale = u.ns;
      break;
    }
  }
  std::optional<double> v = ParseNumber(text);
  if (!v || *v < 0 || *v * scale > static_cast<double>(kMaxNs)) return std::nullopt;
  return std::chrono::nanoseconds(std::llround(*v * scale));
}

std::optional<std::vector<report::RateStage>> ParseStages(std::string_view text) {
  std::vector<report::RateStage> stages;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view stage = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (comma != std::string_view::npos && text.empty()) return std::nullopt;  // trailing comma
    const size_t colon = stage.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::optional<std::chrono::nanoseconds> d = ParseDuration(stage.substr(0, colon));
    std::optional<double> rate = ParseRate(stage.substr(colon + 1));
    if (!d || d->count() == 0 || !rate) return std::nullopt;
    stages.push_back({d->count(), *rate});
  }
  if (stages.empty()) return std::nullopt;
  return stages;
}

std::optional<std::chrono::system_clock::time_point> ParseTime(std::string_view text) {
  using std::chrono::system_clock;
  if (std::optional<int64_t> ms = ParseInteger(text, 0, int64_t{1} << 50)) {
    return system_clock::time_point(std::chrono::milliseconds(*ms));
  }
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  auto y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
  auto h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' ||
      text[16] != ':' || *mo < 1 || *mo > 12 || *d < 1 || *d > DaysInMonth(*y, *mo) || *h > 23 ||
      *mi > 59 || *s > 60) {  // 60: a leap second, as RFC 3339 allows
    return std::nullopt;
  }
  size_t at = 19;
  int64_t frac_ns = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int64_t scale = 100'000'000;
    const size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      frac_ns += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == from) return std::nullopt;
  }
  int64_t offset_s = 0;
  std::string_view zone = text.substr(std::min(at, text.size()));
  if (zone == "Z" || zone == "z") {
    offset_s = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    auto zh = Digits(zone, 1, 2), zm = Digits(zone, 4, 2);
    if (!zh || !zm || *zh > 23 || *zm > 59) return std::nullopt;
    offset_s = (*zh * 3600 + *zm * 60) * (zone[0] == '+' ? 1 : -1);
  } else {
    return std::nullopt;
  }
  const int64_t days = DaysFromCivil(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d));
  const int64_t secs = days * 86400 + *h * 3600 + *mi * 60 + *s - offset_s;
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(frac_ns)));
}

namespace {

// The parse before the checks that involve several flags: the options and the flags that only
// those checks read.
struct Draft {
  Options o;
  std::optional<double> rate;
  std::optional<std::chrono::nanoseconds> duration;
  std::optional<std::vector<report::RateStage>> stages;
  std::string shard_text;
  std::string start_text;
  std::string signing_flag;  // the last flag given that only signing reads, for --pool
  bool help = false;
};

// The error of every unusable value: the text shown is the flag's `need`.
constexpr common::Error::Rep kBadValueRep{"unusable value"};
constinit const common::Error kBadValue{kBadValueRep};

common::Error Check(bool ok) { return ok ? common::Error() : kBadValue; }

template <auto kField, int64_t kMin, int64_t kMax>
common::Error SetCount(std::string_view v, Draft* d) {
  const std::optional<int64_t> n = ParseInteger(v, kMin, kMax);
  if (n) d->o.*kField = static_cast<std::remove_reference_t<decltype(d->o.*kField)>>(*n);
  return Check(n.has_value());
}

template <std::string Options::*kField>
common::Error SetText(std::string_view v, Draft* d) {
  d->o.*kField = std::string(v);
  return Check(!v.empty());
}

template <std::chrono::nanoseconds Options::*kField>
common::Error SetDuration(std::string_view v, Draft* d) {
  const std::optional<std::chrono::nanoseconds> t = ParseDuration(v);
  if (t) d->o.*kField = *t;
  return Check(t.has_value());
}

template <std::string Draft::*kField>
common::Error KeepText(std::string_view v, Draft* d) {
  d->*kField = std::string(v);
  return Check(!v.empty());
}

// A flag that only signing reads: noted, so that --pool, which signs nothing, can refuse it.
template <size_t N>
struct FlagName {
  constexpr FlagName(const char (&text)[N]) { std::copy_n(text, N, name); }
  char name[N];
};
template <FlagName kName, common::Error (*kApply)(std::string_view, Draft*)>
common::Error Signing(std::string_view v, Draft* d) {
  d->signing_flag = kName.name;
  return kApply(v, d);
}

common::Error SetRate(std::string_view v, Draft* d) {
  d->rate = ParseRate(v);
  return Check(d->rate && *d->rate > 0);
}
common::Error SetRunDuration(std::string_view v, Draft* d) {
  d->duration = ParseDuration(v);
  return Check(d->duration && d->duration->count() > 0);
}
common::Error SetStages(std::string_view v, Draft* d) {
  d->stages = ParseStages(v);
  return Check(d->stages.has_value());
}
common::Error SetArrivals(std::string_view v, Draft* d) {
  d->o.plan.arrivals = std::string(v);
  return Check(v == "uniform" || v == "poisson");
}
common::Error SetSpin(std::string_view v, Draft* d) {
  d->o.spin = ParseDuration(v);
  return Check(d->o.spin && *d->o.spin <= std::chrono::seconds(1));
}
common::Error SetCommits(std::string_view v, Draft* d) {
  static constexpr std::pair<std::string_view, CommitMode> kModes[] = {
      {"on", CommitMode::kOn}, {"off", CommitMode::kOff}, {"auto", CommitMode::kAuto}};
  for (const auto& [name, mode] : kModes) {
    if (v == name) {
      d->o.commits = mode;
      return {};
    }
  }
  return kBadValue;
}
common::Error SetTransport(std::string_view v, Draft* d) {
  static constexpr std::pair<std::string_view, TransportKind> kKinds[] = {
      {"lean", TransportKind::kLean}, {"grpc", TransportKind::kGrpc}};
  for (const auto& [name, kind] : kKinds) {
    if (v == name) {
      d->o.transport = kind;
      return {};
    }
  }
  return kBadValue;
}
common::Error SetReport(std::string_view v, Draft* d) {
  d->o.report_path = std::string(v);
  return report::ReportKindOf(v).err;  // the writer's own test of the name, case and all
}
common::Error AddThreshold(std::string_view v, Draft* d) {
  d->o.thresholds.emplace_back(v);
  return Check(!v.empty());
}
common::Error SetAbortOnFail(std::string_view, Draft* d) {
  d->o.abort_on_fail = true;
  return {};
}

constexpr std::string_view kNoKey =
    "a private key is never taken from the command line; use --key-file or CHAINPERF_PRIVKEY";

using F = common::Flag<Draft>;
constexpr F kFlags[] = {
    {.name = "rate",
     .value = "R",
     .help = "R arrivals a second, for --duration",
     .apply = &SetRate,
     .need = "a positive number of arrivals a second",
     .section = "rate"},
    {.name = "duration",
     .value = "D",
     .help = "how long --rate lasts (30s, 5m, 1h)",
     .apply = &SetRunDuration,
     .need = "a positive duration such as 30s or 5m"},
    {.name = "stages",
     .value = "D:R,D:R,...",
     .help = "linear ramps from 0 to each stage's rate (instead of --rate)",
     .apply = &SetStages,
     .need = "a list of DURATION:RATE stages such as 10s:1000,60s:5000,10s:0"},
    {.name = "arrivals",
     .value = "uniform|poisson",
     .help = "evenly spaced (default) or a Poisson process",
     .apply = &SetArrivals,
     .need = "uniform or poisson"},
    {.name = "max-inflight",
     .value = "N",
     .help = "arrivals finding N calls in flight are dropped (20000)",
     .apply = &SetCount<&Options::max_inflight, 1, kMaxCount>,
     .need = "a positive count"},
    {.name = "connections",
     .value = "C",
     .help = "connections to the node (default: one per processor)",
     .apply = &SetCount<&Options::connections, 1, 1024>,
     .need = "a count from 1 to 1024"},
    {.name = "transport",
     .value = "lean|grpc",
     .help = "the client's HTTP/2: the lean one on libnghttp2 (default),\n"
             "a fraction of gRPC C++'s CPU per call, or gRPC C++",
     .apply = &SetTransport,
     .need = "grpc or lean"},
    {.name = "spin",
     .value = "D",
     .help = "busy-wait the last D before each arrival instead of sleeping\n"
             "(20us); at or above the gap between arrivals (1ms at 1000/s) one\n"
             "processor spins and sends evenly",
     .apply = &SetSpin,
     .need = "a duration from 0 to 1s such as 20us or 1ms"},
    {.name = "key-file",
     .value = "PATH",
     .help = "one hex private key a line (the first is used)",
     .apply = &Signing<"--key-file", &SetText<&Options::key_file>>,
     .need = "a path",
     .section = "writes"},
    {.name = "keys",
     .value = "K",
     .help = "K signing keys derived from the given one (1)",
     .apply = &Signing<"--keys", &SetCount<&Options::keys, 1, 1'000'000>>,
     .need = "a count from 1 to 1000000"},
    {.name = "size",
     .value = "N",
     .help = "value letters of a write (20)",
     .apply = &Signing<"--size", &SetCount<&Options::size, 0, 1'000'000>>,
     .need = "a count of letters from 0 to 1000000"},
    {.name = "signers",
     .value = "N",
     .help = "signing threads (default: the spare processors)",
     .apply = &Signing<"--signers", &SetCount<&Options::signers, 1, 256>>,
     .need = "a count from 1 to 256"},
    {.name = "pool",
     .value = "PATH",
     .help = "send writes signed before the run (chainperf pool) from PATH;\n"
             "nothing is signed, no key is read",
     .apply = &SetText<&Options::pool_path>,
     .need = "a path"},
    {.name = "from",
     .value = "A",
     .help = "transfer: the sending address",
     .apply = &SetText<&Options::from>,
     .need = "an address"},
    {.name = "to",
     .value = "B",
     .help = "transfer: the receiving address",
     .apply = &SetText<&Options::to>,
     .need = "an address"},
    {.name = "amount",
     .value = "U",
     .help = "transfer: the units of each transfer (0)",
     .apply = &SetCount<&Options::amount, 0, int64_t{1} << 62>,
     .need = "a non-negative number of units"},
    {.name = "keys-file",
     .value = "PATH",
     .help = "get: the keys to read, one a line",
     .apply = &SetText<&Options::keys_file>,
     .need = "a path"},
    {.name = "get-keys",
     .value = "N",
     .help = "get: keys written before the run without it (100)",
     .apply = &SetCount<&Options::get_keys, 1, 1'000'000>,
     .need = "a count from 1 to 1000000"},
    {.name = "commits",
     .value = "on|off|auto",
     .help = "follow the node's blocks (auto: when it has them)",
     .apply = &SetCommits,
     .need = "on, off or auto",
     .section = "commits"},
    {.name = "commit-timeout",
     .value = "D",
     .help = "wait after the last arrival for commits (30s)",
     .apply = &SetDuration<&Options::commit_timeout>,
     .need = "a duration such as 30s"},
    {.name = "progress",
     .value = "D",
     .help = "a progress line on standard error every D (5s, 0: none)",
     .apply = &SetDuration<&Options::progress>,
     .need = "a duration such as 5s, or 0 for none",
     .section = "output"},
    {.name = "report",
     .value = "PATH",
     .help = "a JSON (.json) or HTML (.html) report file",
     .apply = &SetReport,
     .need = "a path ending in .json or .html"},
    {.name = "metrics",
     .value = "ADDR",
     .help = "serve live metrics to Prometheus on ADDR (127.0.0.1:9464)",
     .apply = &SetText<&Options::metrics_address>,
     .need = "a loopback address and port such as 127.0.0.1:9464"},
    {.name = "shard",
     .value = "I/N|auto/N",
     .help = "offer every N-th arrival from the I-th (auto: the index from\n"
             "JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID)",
     .apply = &KeepText<&Draft::shard_text>,
     .need = "I/N",
     .section = "shards"},
    {.name = "start-at",
     .value = "TIME",
     .help = "start the schedule at an RFC 3339 time or Unix ms",
     .apply = &KeepText<&Draft::start_text>,
     .need = "a time"},
    {.name = "seed",
     .value = "S",
     .help = "the seed of Poisson arrivals, the same in every shard (1)",
     .apply = &SetCount<&Options::seed, 0, INT64_MAX>,
     .need = "a non-negative integer"},
    {.name = "threshold",
     .value = "EXPR",
     .help = "a pass/fail check, repeatable: METRIC OP VALUE with METRIC\n"
             "response_|service_|commit_ p50|p90|p99|p999|max (250ms, 2s),\n"
             "error_rate, drop_rate, not_committed_rate, achieved_ratio\n"
             "(0.01 or 1%), committed_tps; OP < <= > >=",
     .apply = &AddThreshold,
     .need = "an expression such as \"response_p99 < 250ms\"",
     .section = "thresholds"},
    {.name = "abort-on-fail",
     .help = "check every second and stop at the first failure",
     .apply = &SetAbortOnFail,
     .arg = common::FlagArg::kNone},
    {.name = "privkey", .help = kNoKey, .arg = common::FlagArg::kRefused},
    {.name = "key", .help = kNoKey, .arg = common::FlagArg::kRefused},
    {.name = "private-key", .help = kNoKey, .arg = common::FlagArg::kRefused},
};

constexpr common::FlagTable<Draft> kTable = {
    .flags = kFlags,
    .texts = {.prefix = "bench: ",
              .unknown = "unknown flag {flag}",
              .missing = "{flag} needs a value",
              .no_value = "{flag} takes no value",
              .bad_value = "{flag} {qvalue}: want {need}",
              .positional = "unexpected argument {qword} (flags are --name value)"},
    .help = &Draft::help,
};

}  // namespace

common::Result<Options> ParseFlags(std::span<const std::string_view> args,
                                   std::chrono::system_clock::time_point now, const Getenv& env) {
  const auto fail = [](std::string message) {
    return common::Result<Options>{{}, common::Error::New("bench: " + std::move(message))};
  };
  if (args.empty()) return fail("missing workload: norm, transfer or get (bench -h for help)");
  Draft start;
  if (args[0] == "-h" || args[0] == "--help") {
    start.o.help = true;
    return {std::move(start.o), {}};
  }
  start.o.workload_name = std::string(args[0]);
  if (args[0] == "norm") {
    start.o.workload = Workload::kNorm;
  } else if (args[0] == "transfer") {
    start.o.workload = Workload::kTransfer;
  } else if (args[0] == "get") {
    start.o.workload = Workload::kGet;
  } else {
    return fail("unknown workload " + common::Quote(args[0]) + ": norm, transfer or get");
  }
  common::Result<Draft> parsed = common::ParseFlags(kTable, args.subspan(1), std::move(start));
  if (parsed.err) return {{}, parsed.err};
  Draft& d = parsed.value;
  Options& o = d.o;
  if (d.help) {
    o.help = true;
    return {std::move(o), {}};
  }

  if (d.stages && (d.rate || d.duration)) {
    return fail("--stages cannot go with --rate or --duration");
  }
  if (d.stages) {
    o.plan.start_rate = 0;
    o.plan.stages = *d.stages;
  } else if (d.rate && d.duration) {
    o.plan.start_rate = *d.rate;
    o.plan.stages = {{d.duration->count(), *d.rate}};
  } else if (d.rate) {
    return fail("--rate needs --duration");
  } else if (d.duration) {
    return fail("--duration needs --rate");
  } else {
    return fail("no rate: give --rate R with --duration D, or --stages");
  }

  if (!d.shard_text.empty()) {
    const std::string_view shard_text = d.shard_text;
    const size_t slash = shard_text.find('/');
    auto count = slash == std::string::npos ? std::nullopt
                                            : ParseInteger(shard_text.substr(slash + 1), 1, 100000);
    if (!count) return fail("--shard " + common::Quote(shard_text) + ": want I/N or auto/N");
    o.shard.count = static_cast<int>(*count);
    std::string_view index_text = shard_text.substr(0, slash);
    std::string index_source;  // " (VARIABLE)" for auto
    if (index_text == "auto") {
      o.shard_auto = true;
      std::string_view from;  // the variable that gives the index
      const char* value = nullptr;
      for (std::string_view name : kShardIndexVariables) {
        const char* v = env ? env(name) : nullptr;
        if (v == nullptr) continue;
        if (value == nullptr) {
          from = name;
          value = v;
        } else if (std::string_view(v) != value) {
          return fail("--shard " + common::Quote(shard_text) + ": " + std::string(from) + " is " +
                      common::Quote(value) + " but " + std::string(name) + " is " +
                      common::Quote(v) + ", two different indexes");
        }
      }
      if (value == nullptr) {
        std::string names;
        for (std::string_view name : kShardIndexVariables) {
          names += (names.empty() ? "" : " or ") + std::string(name);
        }
        return fail("--shard auto/N needs the environment variable " + names);
      }
      index_text = value;
      index_source = " (" + std::string(from) + ")";
    }
    auto index = ParseInteger(index_text, 0, *count - 1);
    if (!index) {
      return fail("--shard " + common::Quote(shard_text) + ": the index " +
                  common::Quote(index_text) + index_source + " is not a whole number from 0 to " +
                  std::to_string(*count - 1));
    }
    o.shard.index = static_cast<int>(*index);
  }
  if (!d.start_text.empty()) {
    o.start_at = ParseTime(d.start_text);
    if (!o.start_at) {
      return fail("--start-at " + common::Quote(d.start_text) +
                  ": want an RFC 3339 time or Unix milliseconds");
    }
    if (*o.start_at < now - std::chrono::seconds(1)) {
      return fail("--start-at " + common::Quote(d.start_text) + " is already past");
    }
  }
  if (!o.pool_path.empty() && !d.signing_flag.empty()) {
    return fail("--pool cannot go with " + d.signing_flag +
                ": the pool's writes are signed already");
  }
  if (o.workload == Workload::kTransfer && (o.from.empty() || o.to.empty())) {
    return fail("the transfer workload needs --from and --to");
  }
  return {std::move(o), {}};
}

std::string Help() {
  return "usage: chainperf <ip> bench <workload> [--flag value ...]\n"
         "workloads:\n"
         "  norm       signed key-value writes, as normput sends them (key: --key-file or\n"
         "             the environment variable CHAINPERF_PRIVKEY)\n"
         "  transfer   SendToAddress through the node's wallet (--from, --to, --amount)\n"
         "  get        NormGet queries of --keys-file, or of --get-keys keys written first\n" +
         common::FlagHelp(kTable) +
         "The summary goes to standard error, one JSON object to standard output.\n"
         "Exit status: 0, 2 for unusable arguments or key, 99 when a threshold failed.\n";
}

bool FlagTakesValue(std::string_view name) {
  for (const F& f : kFlags) {
    if (f.name == name) return f.arg == common::FlagArg::kValue;
  }
  return false;
}

}  // namespace bench
