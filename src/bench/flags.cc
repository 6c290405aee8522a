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

common::Error SetRoute(std::string_view v, WorkloadDraft* d) {
  common::Result<RoutePlan> plan = ParseRoutePlan(v);
  if (plan.err) return common::kBadFlagValue;
  d->options.route = std::move(plan.value);
  return {};
}

}  // namespace internal

common::Error SetWorkload(std::string_view word, Options* options) {
  static constexpr std::pair<std::string_view, Workload> kWorkloads[] = {
      {"norm", Workload::kNorm}, {"transfer", Workload::kTransfer}, {"get", Workload::kGet}};
  for (const auto& [name, workload] : kWorkloads) {
    if (word == name) {
      options->workload = workload;
      options->workload_name = std::string(word);
      return {};
    }
  }
  return common::Error::New("unknown workload " + common::Quote(word) + ": norm, transfer or get");
}

common::Error CheckWorkload(const WorkloadDraft& draft) {
  const Options& o = draft.options;
  if (!o.pool_path.empty() && !draft.signing_flag.empty()) {
    return common::Error::New("--pool cannot go with " + draft.signing_flag +
                              ": the pool's writes are signed already");
  }
  if (o.workload == Workload::kTransfer && (o.from.empty() || o.to.empty())) {
    return common::Error::New("the transfer workload needs --from and --to");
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
             "node of a list (response_p99@127.0.0.2 < 50ms)",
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
  if (args.empty()) return Fail("missing workload: norm, transfer or get (bench -h for help)");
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

  if (d.stages && (d.rate || d.duration)) {
    return Fail("--stages cannot go with --rate or --duration");
  }
  if (d.stages) {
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
    return Fail("no rate: give --rate R with --duration D, or --stages");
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

std::string Help() {
  return "usage: chainperf <ip> bench <workload> [--flag value ...]\n"
         "<ip> may be a comma-separated list of nodes (127.0.0.1,127.0.0.2,127.0.0.3):\n"
         "the arrivals are routed among them (network:), commits watched on the first.\n"
         "workloads:\n"
         "  norm       signed key-value writes, as normput sends them (key: --key-file or\n"
         "             the environment variable CHAINPERF_PRIVKEY)\n"
         "  transfer   SendToAddress through the node's wallet (--from, --to, --amount)\n"
         "  get        NormGet queries of --keys-file, or of --get-keys keys written first\n" +
         common::FlagHelp(kTable) +
         "The summary goes to standard error, one JSON object to standard output.\n"
         "Exit status: 0, 2 for unusable arguments or key, 99 when a threshold failed.\n";
}

}  // namespace bench
