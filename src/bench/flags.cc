#include "bench/flags.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <thread>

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

std::optional<int64_t> Digits(std::string_view text, size_t at, size_t n) {
  if (at + n > text.size()) return std::nullopt;
  int64_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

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
      text[16] != ':' || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 ||
      *s > 60) {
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

Parsed ParseFlags(std::span<const std::string_view> args,
                  std::chrono::system_clock::time_point now, const char* job_index) {
  Parsed p;
  Options& o = p.options;
  auto fail = [&](std::string message) {
    p.error = "bench: " + std::move(message);
    return p;
  };
  if (args.empty()) return fail("missing workload: norm, transfer or get (bench -h for help)");
  if (args[0] == "-h" || args[0] == "--help") {
    o.help = true;
    return p;
  }
  o.workload_name = std::string(args[0]);
  if (args[0] == "norm") {
    o.workload = Workload::kNorm;
  } else if (args[0] == "transfer") {
    o.workload = Workload::kTransfer;
  } else if (args[0] == "get") {
    o.workload = Workload::kGet;
  } else {
    return fail("unknown workload " + Quoted(args[0]) + ": norm, transfer or get");
  }

  std::optional<double> rate;
  std::optional<std::chrono::nanoseconds> duration;
  std::optional<std::vector<report::RateStage>> stages;
  std::string shard_text;
  std::string start_text;
  // Each flag's handler: false when its value is unusable; the error names the flag.
  using Handler = std::function<bool(std::string_view)>;
  const std::map<std::string_view, std::pair<Handler, std::string_view>> kFlags = {
      {"rate", {[&](auto v) { return (rate = ParseRate(v)).has_value() && *rate > 0; },
                "a positive number of arrivals a second"}},
      {"duration",
       {[&](auto v) { return (duration = ParseDuration(v)).has_value() && duration->count() > 0; },
        "a positive duration such as 30s or 5m"}},
      {"stages", {[&](auto v) { return (stages = ParseStages(v)).has_value(); },
                  "a list of DURATION:RATE stages such as 10s:1000,60s:5000,10s:0"}},
      {"arrivals",
       {[&](auto v) {
          o.plan.arrivals = std::string(v);
          return v == "uniform" || v == "poisson";
        },
        "uniform or poisson"}},
      {"max-inflight",
       {[&](auto v) {
          auto n = ParseInteger(v, 1, kMaxCount);
          if (n) o.max_inflight = static_cast<uint64_t>(*n);
          return n.has_value();
        },
        "a positive count"}},
      {"connections",
       {[&](auto v) {
          auto n = ParseInteger(v, 1, 1024);
          if (n) o.connections = static_cast<int>(*n);
          return n.has_value();
        },
        "a count from 1 to 1024"}},
      {"spin",
       {[&](auto v) {
          o.spin = ParseDuration(v);
          return o.spin.has_value() && *o.spin <= std::chrono::seconds(1);
        },
        "a duration from 0 to 1s such as 20us or 1ms"}},
      {"signers",
       {[&](auto v) {
          auto n = ParseInteger(v, 1, 256);
          if (n) o.signers = static_cast<int>(*n);
          return n.has_value();
        },
        "a count from 1 to 256"}},
      {"key-file", {[&](auto v) { return !(o.key_file = std::string(v)).empty(); }, "a path"}},
      {"keys",
       {[&](auto v) {
          auto n = ParseInteger(v, 1, 1'000'000);
          if (n) o.keys = static_cast<int>(*n);
          return n.has_value();
        },
        "a count from 1 to 1000000"}},
      {"size",
       {[&](auto v) {
          auto n = ParseInteger(v, 0, 1'000'000);
          if (n) o.size = *n;
          return n.has_value();
        },
        "a count of letters from 0 to 1000000"}},
      {"from", {[&](auto v) { return !(o.from = std::string(v)).empty(); }, "an address"}},
      {"to", {[&](auto v) { return !(o.to = std::string(v)).empty(); }, "an address"}},
      {"amount",
       {[&](auto v) {
          auto n = ParseInteger(v, 0, int64_t{1} << 62);
          if (n) o.amount = *n;
          return n.has_value();
        },
        "a non-negative number of units"}},
      {"keys-file", {[&](auto v) { return !(o.keys_file = std::string(v)).empty(); }, "a path"}},
      {"get-keys",
       {[&](auto v) {
          auto n = ParseInteger(v, 1, 1'000'000);
          if (n) o.get_keys = *n;
          return n.has_value();
        },
        "a count from 1 to 1000000"}},
      {"commits",
       {[&](auto v) {
          if (v == "on") o.commits = CommitMode::kOn;
          if (v == "off") o.commits = CommitMode::kOff;
          if (v == "auto") o.commits = CommitMode::kAuto;
          return v == "on" || v == "off" || v == "auto";
        },
        "on, off or auto"}},
      {"commit-timeout",
       {[&](auto v) {
          auto d = ParseDuration(v);
          if (d) o.commit_timeout = *d;
          return d.has_value();
        },
        "a duration such as 30s"}},
      {"progress",
       {[&](auto v) {
          auto d = ParseDuration(v);
          if (d) o.progress = *d;
          return d.has_value();
        },
        "a duration such as 5s, or 0 for none"}},
      {"report",
       {[&](auto v) {
          o.report_path = std::string(v);
          return v.ends_with(".json") || v.ends_with(".html") || v.ends_with(".JSON") ||
                 v.ends_with(".HTML");
        },
        "a path ending in .json or .html"}},
      {"metrics",
       {[&](auto v) { return !(o.metrics_address = std::string(v)).empty(); },
        "a loopback address and port such as 127.0.0.1:9464"}},
      {"shard", {[&](auto v) { return !(shard_text = std::string(v)).empty(); }, "I/N"}},
      {"start-at", {[&](auto v) { return !(start_text = std::string(v)).empty(); }, "a time"}},
      {"seed",
       {[&](auto v) {
          auto n = ParseInteger(v, 0, INT64_MAX);
          if (n) o.seed = static_cast<uint64_t>(*n);
          return n.has_value();
        },
        "a non-negative integer"}},
      {"threshold",
       {[&](auto v) {
          o.thresholds.emplace_back(v);
          return !v.empty();
        },
        "an expression such as \"response_p99 < 250ms\""}},
  };

  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "-h" || word == "--help") {
      o.help = true;
      return p;
    }
    if (!word.starts_with("--") || word.size() == 2) {
      return fail("unexpected argument " + Quoted(word) + " (flags are --name value)");
    }
    word.remove_prefix(2);
    if (word == "abort-on-fail") {
      o.abort_on_fail = true;
      continue;
    }
    std::string_view name = word;
    std::optional<std::string_view> value;
    if (size_t eq = word.find('='); eq != std::string_view::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
    }
    auto flag = kFlags.find(name);
    if (flag == kFlags.end()) {
      if (name == "privkey" || name == "key" || name == "private-key") {
        return fail("--" + std::string(name) +
                    ": a private key is never taken from the command line; use --key-file or "
                    "CHAINPERF_PRIVKEY");
      }
      return fail("unknown flag --" + std::string(name));
    }
    if (!value) {
      if (i + 1 >= args.size()) return fail("--" + std::string(name) + " needs a value");
      value = args[++i];
    }
    if (!flag->second.first(*value)) {
      return fail("--" + std::string(name) + " " + Quoted(*value) + ": want " +
                  std::string(flag->second.second));
    }
  }

  if (stages && (rate || duration)) return fail("--stages cannot go with --rate or --duration");
  if (stages) {
    o.plan.start_rate = 0;
    o.plan.stages = *stages;
  } else if (rate && duration) {
    o.plan.start_rate = *rate;
    o.plan.stages = {{duration->count(), *rate}};
  } else if (rate) {
    return fail("--rate needs --duration");
  } else if (duration) {
    return fail("--duration needs --rate");
  } else {
    return fail("no rate: give --rate R with --duration D, or --stages");
  }

  if (!shard_text.empty()) {
    const size_t slash = shard_text.find('/');
    auto count = slash == std::string::npos
                     ? std::nullopt
                     : ParseInteger(std::string_view(shard_text).substr(slash + 1), 1, 100000);
    if (!count) return fail("--shard " + Quoted(shard_text) + ": want I/N or auto/N");
    o.shard.count = static_cast<int>(*count);
    std::string_view index_text = std::string_view(shard_text).substr(0, slash);
    if (index_text == "auto") {
      o.shard_auto = true;
      if (job_index == nullptr) {
        return fail("--shard auto/N needs the environment variable JOB_COMPLETION_INDEX");
      }
      index_text = job_index;
    }
    auto index = ParseInteger(index_text, 0, *count - 1);
    if (!index) {
      return fail("--shard " + Quoted(shard_text) + ": the index " + Quoted(index_text) +
                  " is not a whole number from 0 to " + std::to_string(*count - 1));
    }
    o.shard.index = static_cast<int>(*index);
  }
  if (!start_text.empty()) {
    o.start_at = ParseTime(start_text);
    if (!o.start_at) {
      return fail("--start-at " + Quoted(start_text) +
                  ": want an RFC 3339 time or Unix milliseconds");
    }
    if (*o.start_at < now - std::chrono::seconds(1)) {
      return fail("--start-at " + Quoted(start_text) + " is already past");
    }
  }
  if (o.workload == Workload::kTransfer && (o.from.empty() || o.to.empty())) {
    return fail("the transfer workload needs --from and --to");
  }
  return p;
}

std::string Help() {
  return "usage: chainperf <ip> bench <workload> [--flag value ...]\n"
         "workloads:\n"
         "  norm       signed key-value writes, as normput sends them (key: --key-file or\n"
         "             the environment variable CHAINPERF_PRIVKEY)\n"
         "  transfer   SendToAddress through the node's wallet (--from, --to, --amount)\n"
         "  get        NormGet queries of --keys-file, or of --get-keys keys written first\n"
         "rate:\n"
         "  --rate R --duration D      R arrivals a second for D (30s, 5m, 1h)\n"
         "  --stages D:R,D:R,...       linear ramps from 0 to each stage's rate\n"
         "  --arrivals uniform|poisson evenly spaced (default) or a Poisson process\n"
         "  --max-inflight N           arrivals finding N calls in flight are dropped (20000)\n"
         "  --connections C            gRPC connections (default: one per processor)\n"
         "  --spin D                   busy-wait the last D before each arrival instead of\n"
         "                             sleeping (20us); at or above the gap between arrivals\n"
         "                             (1ms at 1000/s) one processor spins and sends evenly\n"
         "writes:\n"
         "  --key-file PATH            one hex private key a line (the first is used)\n"
         "  --keys K                   K signing keys derived from the given one (1)\n"
         "  --size N                   value letters of a write (20)\n"
         "  --signers N                signing threads (default: the spare processors)\n"
         "  --from A --to B --amount U the transfer's addresses and units\n"
         "  --keys-file PATH           get: the keys to read, one a line\n"
         "  --get-keys N               get: keys written before the run without it (100)\n"
         "commits:\n"
         "  --commits on|off|auto      follow the node's blocks (auto: when it has them)\n"
         "  --commit-timeout D         wait after the last arrival for commits (30s)\n"
         "output:\n"
         "  --progress D               a progress line on standard error every D (5s, 0: none)\n"
         "  --report PATH              a JSON (.json) or HTML (.html) report file\n"
         "  --metrics ADDR             serve live metrics to Prometheus on ADDR (127.0.0.1:9464)\n"
         "shards:\n"
         "  --shard I/N | auto/N       offer every N-th arrival from the I-th (auto: the index\n"
         "                             from JOB_COMPLETION_INDEX)\n"
         "  --start-at TIME            start the schedule at an RFC 3339 time or Unix ms\n"
         "  --seed S                   the seed of Poisson arrivals, the same in every shard (1)\n"
         "thresholds:\n"
         "  --threshold EXPR           a pass/fail check, repeatable: METRIC OP VALUE with\n"
         "                             METRIC response_|service_|commit_ p50|p90|p99|p999|max\n"
         "                             (250ms, 2s), error_rate, drop_rate, not_committed_rate,\n"
         "                             achieved_ratio (0.01 or 1%), committed_tps; OP < <= > >=\n"
         "  --abort-on-fail            check every second and stop at the first failure\n"
         "The summary goes to standard error, one JSON object to standard output.\n"
         "Exit status: 0, 2 for unusable arguments or key, 99 when a threshold failed.\n";
}

}  // namespace bench
