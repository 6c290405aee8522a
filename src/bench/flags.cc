#include "bench/flags.h"

#include <utility>

#include "common/quote.h"
#include "common/values.h"
#include "report/files/report_file.h"

namespace bench {

std::optional<std::vector<report::RateStage>> ParseStages(std::string_view text) {
  std::vector<report::RateStage> stages;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view stage = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (comma != std::string_view::npos && text.empty()) return std::nullopt;  // trailing comma
    const size_t colon = stage.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::optional<std::chrono::nanoseconds> d = common::ParseDuration(stage.substr(0, colon));
    std::optional<double> rate = common::ParseRate(stage.substr(colon + 1));
    if (!d || d->count() == 0 || !rate) return std::nullopt;
    stages.push_back({d->count(), *rate});
  }
  if (stages.empty()) return std::nullopt;
  return stages;
}

namespace internal {

common::Error SetArrivals(std::string_view v, WorkloadDraft* d) {
  d->options.timing.plan.arrivals = std::string(v);
  return common::CheckFlagValue(v == "uniform" || v == "poisson");
}

common::Error SetSpin(std::string_view v, WorkloadDraft* d) {
  d->options.spin = common::ParseDuration(v);
  return common::CheckFlagValue(d->options.spin && *d->options.spin <= std::chrono::seconds(1));
}

common::Error SetCommits(std::string_view v, WorkloadDraft* d) {
  static constexpr std::pair<std::string_view, CommitMode> kModes[] = {
      {"on", CommitMode::kOn}, {"off", CommitMode::kOff}, {"auto", CommitMode::kAuto}};
  for (const auto& [name, mode] : kModes) {
    if (v == name) {
      d->options.commits = mode;
      return {};
    }
  }
  return common::kBadFlagValue;
}

common::Error SetTransport(std::string_view v, WorkloadDraft* d) {
  static constexpr std::pair<std::string_view, TransportKind> kKinds[] = {
      {"lean", TransportKind::kLean}, {"grpc", TransportKind::kGrpc}};
  for (const auto& [name, kind] : kKinds) {
    if (v == name) {
      d->options.transport = kind;
      return {};
    }
  }
  return common::kBadFlagValue;
}

common::Error SetMix(std::string_view v, WorkloadDraft* d) {
  std::optional<Mix> mix = ParseMix(v);
  if (!mix || CheckMixWorkloads(*mix)) return common::kBadFlagValue;
  d->options.mix = std::move(*mix);
  return {};
}

common::Error SetKeySpace(std::string_view v, WorkloadDraft* d) {
  const std::optional<uint64_t> n = ParseKeySpace(v);
  if (n) d->options.key_choice.space = *n;
  return common::CheckFlagValue(n.has_value());
}

common::Error SetKeyDist(std::string_view v, WorkloadDraft* d) {
  d->key_dist_given = true;
  return common::CheckFlagValue(bench::SetKeyDist(v, &d->options.key_choice));
}

common::Error SetRoute(std::string_view v, WorkloadDraft* d) {
  common::Result<RoutePlan> plan = ParseRoutePlan(v);
  if (plan.err) return common::kBadFlagValue;
  d->options.route = std::move(plan.value);
  return {};
}

}  // namespace internal

std::string_view WorkloadName(Workload w) {
  for (const auto& [name, workload] : kWorkloads) {
    if (workload == w) return name;
  }
  return "";
}

common::Error SetWorkload(std::string_view word, Options* options) {
  for (const auto& [name, workload] : kWorkloads) {
    if (word == name) {
      options->workload = workload;
      options->workload_name = std::string(word);
      return {};
    }
  }
  return common::Error::New("unknown workload " + common::Quote(word) +
                            ": norm, transfer, get or mix");
}

common::Error CheckMixWorkloads(const Mix& mix) {
  for (const MixEntry& e : mix.entries) {
    Options o;
    if (SetWorkload(e.workload, &o) || o.workload == Workload::kMix) {
      return common::Error::New("a mix of " + common::Quote(e.workload) +
                                ": a mix is of norm, get and transfer");
    }
  }
  return {};
}

bool Sends(const Options& o, Workload w) {
  return o.workload == w || (o.workload == Workload::kMix && o.mix.Find(WorkloadName(w)));
}

common::Error CheckWorkload(const WorkloadDraft& draft) {
  const Options& o = draft.options;
  if (!o.pool_path.empty() && !draft.signing_flag.empty()) {
    return common::Error::New("--pool cannot go with " + draft.signing_flag +
                              ": the pool's writes are signed already");
  }
  if (o.workload == Workload::kMix && o.mix.empty() && o.rate_curve.empty()) {
    return common::Error::New("the mix workload needs --mix, such as --mix norm=70,get=30");
  }
  if (o.workload != Workload::kMix && !o.mix.empty()) {
    return common::Error::New("--mix is for the mix workload (bench mix)");
  }
  if (o.workload == Workload::kMix && !o.pool_path.empty()) {
    return common::Error::New("--pool cannot go with the mix workload");
  }
  if (Sends(o, Workload::kTransfer) && (o.from.empty() || o.to.empty())) {
    return common::Error::New("the transfer workload needs --from and --to");
  }
  if (draft.key_dist_given && !o.key_choice.keyed()) {
    return common::Error::New("--key-dist needs --key-space N");
  }
  if (o.key_choice.keyed() && o.workload == Workload::kTransfer) {
    return common::Error::New("--key-space is for norm and get: transfers write no key");
  }
  if (o.key_choice.keyed() && !o.keys_file.empty()) {
    return common::Error::New("--keys-file cannot go with --key-space: get reads the space's keys");
  }
  return {};
}

namespace {

// The parse before the checks that involve several flags: the workload's flags, and the rate
// plan's and output's flags that only those checks read.
struct Draft {
  WorkloadDraft workload;
  std::optional<double> rate;
  std::optional<std::chrono::nanoseconds> duration;
  std::optional<std::vector<report::RateStage>> stages;
  bool speed_given = false;
  bool scale_given = false;
  std::string shard_text;
  std::string start_text;
  bool help = false;
};

common::Error SetRate(std::string_view v, Draft* d) {
  d->rate = common::ParseRate(v);
  return common::CheckFlagValue(d->rate && *d->rate > 0);
}
common::Error SetRunDuration(std::string_view v, Draft* d) {
  d->duration = common::ParseDuration(v);
  return common::CheckFlagValue(d->duration && d->duration->count() > 0);
}
common::Error SetStages(std::string_view v, Draft* d) {
  d->stages = ParseStages(v);
  return common::CheckFlagValue(d->stages.has_value());
}
// --speed and --scale: a positive real number up to a million.
template <double Options::*kMember, bool Draft::*kGiven>
common::Error SetCurveFactor(std::string_view v, Draft* d) {
  const std::optional<double> x = common::ParseReal(v);
  if (x) d->workload.options.*kMember = *x;
  d->*kGiven = true;
  return common::CheckFlagValue(x && *x > 0 && *x <= 1e6);
}
common::Error SetReport(std::string_view v, Draft* d) {
  d->workload.options.report_path = std::string(v);
  // The writer's own test of the name, case and all.
  return common::CheckFlagValue(!report::ReportKindOf(v).err);
}
common::Error AddThreshold(std::string_view v, Draft* d) {
  d->workload.options.thresholds.emplace_back(v);
  return common::CheckFlagValue(!v.empty());
}

using F = common::Flag<Draft>;
constexpr auto kRateFlags = std::to_array<F>({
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
    {.name = "rate-curve",
     .value = "FILE",
     .help = "the rates of a CSV of seconds,rate rows, each rate a step that\n"
             "holds until the next row, the last row (rate 0) the end; what\n"
             "chainperf history writes (instead of --rate or --stages)",
     .apply = &common::SetText<&Draft::workload, &WorkloadDraft::options, &Options::rate_curve>,
     .need = "a path"},
    {.name = "speed",
     .value = "K",
     .help = "--rate-curve: K times faster, the same arrivals in 1/K of the\n"
             "time (3: a day's curve in 8 hours at 3 times its rates) (1)",
     .apply = &SetCurveFactor<&Options::curve_speed, &Draft::speed_given>,
     .need = "a positive number up to 1000000"},
    {.name = "scale",
     .value = "X",
     .help = "--rate-curve: every rate times X, the times as they are (1)",
     .apply = &SetCurveFactor<&Options::curve_scale, &Draft::scale_given>,
     .need = "a positive number up to 1000000"},
});

constexpr auto kOutputFlags = std::to_array<F>({
    {.name = "report",
     .value = "PATH",
     .help = "a JSON (.json) or HTML (.html) report file",
     .apply = &SetReport,
     .need = "a path ending in .json or .html"},
    {.name = "metrics",
     .value = "ADDR",
     .help = "serve live metrics to Prometheus on ADDR (127.0.0.1:9464)",
     .apply =
         &common::SetText<&Draft::workload, &WorkloadDraft::options, &Options::metrics_address>,
     .need = "a loopback address and port such as 127.0.0.1:9464"},
    {.name = "shard",
     .value = "I/N|auto/N",
     .help = "offer every N-th arrival from the I-th (auto: the index from\n"
             "JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID)",
     .apply = &common::SetText<&Draft::shard_text>,
     .need = "I/N",
     .section = "shards"},
    {.name = "start-at",
     .value = "TIME",
     .help = "start the schedule at an RFC 3339 time or Unix ms",
     .apply = &common::SetText<&Draft::start_text>,
     .need = "a time"},
});

constexpr auto kThresholdFlags = std::to_array<F>({
    {.name = "threshold",
     .value = "EXPR",
     .help = "a pass/fail check, repeatable: METRIC OP VALUE with METRIC\n"
             "response_|service_|commit_ p50|p90|p99|p999|max (250ms, 2s),\n"
             "error_rate, drop_rate, not_committed_rate, achieved_ratio\n"
             "(0.01 or 1%), committed_tps; OP < <= > >=; METRIC@NODE: on one\n"
             "node of a list (response_p99@127.0.0.2 < 50ms); METRIC@workload:NAME:\n"
             "on one workload of a mix (response_p99@workload:get < 50ms)",
     .apply = &AddThreshold,
     .need = "an expression such as \"response_p99 < 250ms\"",
     .section = "thresholds"},
    {.name = "abort-on-fail",
     .help = "check every second and stop at the first failure",
     .apply = &common::SetTrue<&Draft::workload, &WorkloadDraft::options, &Options::abort_on_fail>,
     .arg = common::FlagArg::kNone},
});

constexpr auto kFlags = common::JoinFlags(
    kRateFlags, common::FlagsWithin<&Draft::workload, kWorkloadFlags>(), kOutputFlags,
    common::FlagsWithin<&Draft::workload, kSeedFlag>(), kThresholdFlags);

constexpr common::FlagTable<Draft> kTable = {.flags = kFlags, .help = &Draft::help};

common::Result<Options> Fail(std::string message) {
  return {{}, common::Error::New(std::move(message))};
}

// The shard of `text` (I/N or auto/N with the index from `env`) into `o`.
common::Error SetShard(std::string_view text, const Getenv& env, Options* o) {
  const std::optional<common::ShardText> parts = common::SplitShard(text);
  if (!parts) return common::Error::New("--shard " + common::Quote(text) + ": want I/N or auto/N");
  o->timing.shard.count = parts->count;
  std::string_view index_text = parts->index;
  std::string index_source;  // " (VARIABLE)" for auto
  if (index_text == "auto") {
    o->timing.shard_auto = true;
    std::string_view from;  // the variable that gives the index
    const char* value = nullptr;
    for (std::string_view name : kShardIndexVariables) {
      const char* v = env ? env(name) : nullptr;
      if (v == nullptr) continue;
      if (value == nullptr) {
        from = name;
        value = v;
      } else if (std::string_view(v) != value) {
        return common::Error::New("--shard " + common::Quote(text) + ": " + std::string(from) +
                                  " is " + common::Quote(value) + " but " + std::string(name) +
                                  " is " + common::Quote(v) + ", two different indexes");
      }
    }
    if (value == nullptr) {
      std::string names;
      for (std::string_view name : kShardIndexVariables) {
        names += (names.empty() ? "" : " or ") + std::string(name);
      }
      return common::Error::New("--shard auto/N needs the environment variable " + names);
    }
    index_text = value;
    index_source = " (" + std::string(from) + ")";
  }
  const std::optional<int64_t> index = common::ParseCount(index_text, 0, parts->count - 1);
  if (!index) {
    return common::Error::New(
        "--shard " + common::Quote(text) + ": the index " + common::Quote(index_text) +
        index_source + " is not a whole number from 0 to " + std::to_string(parts->count - 1));
  }
  o->timing.shard.index = static_cast<int>(*index);
  return {};
}

}  // namespace

common::Result<Options> ParseFlags(std::span<const std::string_view> args,
                                   std::chrono::system_clock::time_point now, const Getenv& env) {
  if (args.empty()) return Fail("missing workload: norm, transfer, get or mix (bench -h for help)");
  Draft start;
  if (args[0] == "-h" || args[0] == "--help") {
    start.workload.options.help = true;
    return {std::move(start.workload.options), {}};
  }
  if (common::Error err = SetWorkload(args[0], &start.workload.options)) return {{}, err};
  common::Result<Draft> parsed = common::ParseFlags(kTable, args.subspan(1), std::move(start));
  if (parsed.err) return {{}, parsed.err};
  Draft& d = parsed.value;
  Options& o = d.workload.options;
  if (d.help) {
    o.help = true;
    return {std::move(o), {}};
  }

  if (!o.rate_curve.empty() && (d.rate || d.duration || d.stages)) {
    return Fail("--rate-curve cannot go with --rate, --duration or --stages");
  }
  if (o.rate_curve.empty() && (d.speed_given || d.scale_given)) {
    return Fail(std::string(d.speed_given ? "--speed" : "--scale") + " needs --rate-curve FILE");
  }
  if (d.stages && (d.rate || d.duration)) {
    return Fail("--stages cannot go with --rate or --duration");
  }
  if (!o.rate_curve.empty()) {
    // The plan is the file's, read with the other inputs (LoadInputs).
  } else if (d.stages) {
    o.timing.plan.start_rate = 0;
    o.timing.plan.stages = *d.stages;
  } else if (d.rate && d.duration) {
    o.timing.plan.start_rate = *d.rate;
    o.timing.plan.stages = {{d.duration->count(), *d.rate}};
  } else if (d.rate) {
    return Fail("--rate needs --duration");
  } else if (d.duration) {
    return Fail("--duration needs --rate");
  } else {
    return Fail("no rate: give --rate R with --duration D, --stages or --rate-curve");
  }
  if (!d.shard_text.empty()) {
    if (common::Error err = SetShard(d.shard_text, env, &o)) return {{}, err};
  }
  if (!d.start_text.empty()) {
    o.timing.start_at = common::ParseTime(d.start_text);
    if (!o.timing.start_at) {
      return Fail("--start-at " + common::Quote(d.start_text) +
                  ": want an RFC 3339 time or Unix milliseconds");
    }
    if (*o.timing.start_at < now - std::chrono::seconds(1)) {
      return Fail("--start-at " + common::Quote(d.start_text) + " is already past");
    }
  }
  if (common::Error err = CheckWorkload(d.workload)) return {{}, err};
  return {std::move(o), {}};
}

std::vector<common::FlagDoc> FlagDocs() { return common::FlagDocs(kTable); }

std::string Help() {
  return "usage: chainperf <ip> bench <workload> [--flag value ...]\n"
         "<ip> may be a comma-separated list of nodes (127.0.0.1,127.0.0.2,127.0.0.3):\n"
         "the arrivals are routed among them (network:), commits watched on every one.\n"
         "workloads:\n"
         "  norm       signed key-value writes, as normput sends them (key: --key-file or\n"
         "             the environment variable CHAINPERF_PRIVKEY)\n"
         "  transfer   SendToAddress through the node's wallet (--from, --to, --amount)\n"
         "  get        NormGet queries of --keys-file, of --key-space, or of --get-keys\n"
         "             keys written first\n"
         "  mix        each arrival one of those, drawn with the weights of --mix\n" +
         common::FlagHelp(kTable) +
         "The summary goes to standard error, one JSON object to standard output.\n"
         "Exit status: 0, 2 for unusable arguments or key, 99 when a threshold failed.\n";
}

}  // namespace bench
