// The command line of `chainperf <ip> bench <workload> [--flag value ...]`.
//
// Flags take the form --name value or --name=value (common/flags.h); a flag given twice keeps
// its last value, except --threshold, which adds a check each time. Values are read by
// common/values.h.
// No flag takes a private key: keys come from --key-file or the environment variable
// CHAINPERF_PRIVKEY, so that they never show in the process list.
//
// Pure functions, thread-safe.
#ifndef CHAINPERF_BENCH_FLAGS_H_
#define CHAINPERF_BENCH_FLAGS_H_

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/key_choice.h"
#include "bench/keys.h"
#include "bench/mix.h"
#include "bench/router.h"
#include "bench/schedule.h"
#include "common/error.h"
#include "common/flags.h"
#include "report/model/run.h"

namespace bench {

// kMix: each arrival one of the others, drawn by Options::mix (bench/mix.h).
enum class Workload { kNorm, kTransfer, kGet, kMix };
enum class CommitMode { kAuto, kOn, kOff };
// How the calls reach the node (bench/transport.h).
enum class TransportKind { kLean, kGrpc };

// When the arrivals come: the rate plan, the part of it this process offers, its start and the
// seed of Poisson arrivals. A capacity trial sets its own; the rest of Options is what is sent,
// how, and what is given out.
struct Timing {
  report::RatePlan plan;
  ShardSpec shard;
  bool shard_auto = false;  // the index comes from the environment (kShardIndexVariables)
  std::optional<std::chrono::system_clock::time_point> start_at;
  // Without start_at, and when above 0: the run starts when its lead time is over and this
  // long before a whole second (a capacity trial's warm-up ends on it).
  int64_t whole_second_at_ns = 0;
  uint64_t seed = 1;
};

struct Options {
  Timing timing;
  Workload workload = Workload::kNorm;
  std::string workload_name;
  uint64_t max_inflight = 20000;
  int connections = 0;  // to each node; 0: one per processor, shared among the nodes
  TransportKind transport = TransportKind::kLean;
  // How long the dispatcher busy-waits before each arrival instead of sleeping; unset: the
  // sender's own default.
  std::optional<std::chrono::nanoseconds> spin;
  int signers = 0;  // 0: the processors the sender does not need, at least one
  std::string key_file;
  int keys = 1;
  int64_t size = 20;      // value letters of a norm write
  std::string pool_path;  // --pool: send the pre-signed writes of this file
  std::string from;       // transfer
  std::string to;
  int64_t amount = 0;      // units
  std::string keys_file;   // get: the keys to read, one a line
  int64_t get_keys = 100;  // get without --keys-file: keys written before the run
  KeyChoice key_choice;    // --key-space, --key-dist: the keys writes and reads use
  Mix mix;  // the mix workload: --mix, or the --rate-curve file's mix line (LoadInputs)
  // --rate-curve: the plan is this file's curve (bench/curve_file.h), its times divided by
  // curve_speed and its rates times curve_scale; LoadInputs reads it into timing.plan.
  std::string rate_curve;
  double curve_speed = 1;
  double curve_scale = 1;
  // Over several nodes (the address a comma-separated list): routing and the nodes' health.
  RoutePlan route;
  int eject_after = 3;
  std::chrono::nanoseconds eject_silence = std::chrono::seconds(2);
  std::chrono::nanoseconds probe_every = std::chrono::seconds(1);
  CommitMode commits = CommitMode::kAuto;
  std::chrono::nanoseconds commit_timeout = std::chrono::seconds(30);
  int commit_quorum = 0;  // over several nodes: commit_k is the sight on this many; 0: none
  std::chrono::nanoseconds progress = std::chrono::seconds(5);  // 0: none
  std::string report_path;
  std::string metrics_address;  // --metrics: a Prometheus endpoint; empty: none
  bool help = false;
  std::vector<std::string> thresholds;  // --threshold, evaluated by the caller
  bool abort_on_fail = false;
};

// The environment variables that give --shard auto/N its index, in the order they are read: the
// index a Kubernetes Indexed Job gives each pod, then the one a Slurm job array gives each task.
inline constexpr std::string_view kShardIndexVariables[] = {"JOB_COMPLETION_INDEX",
                                                            "SLURM_ARRAY_TASK_ID"};

// The value of the environment variable `name`, or null when it is unset. An empty Getenv is an
// empty environment.
using Getenv = std::function<const char*(std::string_view name)>;

// The parse of `args` (the words after "bench"): the options, or one error line (without the
// line feed and without the command's prefix) naming the flag and what is wrong with it. `now`
// is the current time, for --start-at; `env` gives kShardIndexVariables, for --shard auto/N:
// the first one set gives the index, and another one set to a different value is an error (a
// job of one engine submitted from a task of the other carries both).
[[nodiscard]] common::Result<Options> ParseFlags(std::span<const std::string_view> args,
                                                 std::chrono::system_clock::time_point now,
                                                 const Getenv& env);

// "10s:1000,60s:5000,10s:0": stages of a ramp that starts from 0. Nothing when malformed.
std::optional<std::vector<report::RateStage>> ParseStages(std::string_view text);

// The help text, several lines, each ending in a line feed; its flag lines come from the table
// that ParseFlags reads.
std::string Help();

// The rows of the table that ParseFlags reads, for the manual page and the shell completion.
std::vector<common::FlagDoc> FlagDocs();

// The workloads, by the word that names them (the word after "bench" or "capacity").
inline constexpr std::pair<std::string_view, Workload> kWorkloads[] = {
    {"norm", Workload::kNorm},
    {"transfer", Workload::kTransfer},
    {"get", Workload::kGet},
    {"mix", Workload::kMix}};

// The workload flags: what a run sends and how (the workload's own flags, keys, connections,
// commits, progress), apart from its rate plan and its output. bench and capacity both take
// them, capacity through common::FlagsWithin, and so read them the same way.
struct WorkloadDraft {
  Options options;
  std::string signing_flag;  // the last flag given that only signing reads, for --pool
  bool key_dist_given = false;
};

// Options::workload and workload_name of the word naming the workload; an error "unknown
// workload ..." for any other word.
[[nodiscard]] common::Error SetWorkload(std::string_view word, Options* options);

// The name of a workload as its word spells it ("norm").
std::string_view WorkloadName(Workload w);

// An error naming the first workload of `mix` that is not norm, get or transfer; else none.
[[nodiscard]] common::Error CheckMixWorkloads(const Mix& mix);

// Whether a run of `o` sends `w`: its workload, or one of its mix.
bool Sends(const Options& o, Workload w);

// The checks of the workload flags that involve several of them (--pool with a signing flag,
// transfer without --from and --to); one error line or none.
[[nodiscard]] common::Error CheckWorkload(const WorkloadDraft& draft);

namespace internal {

// The apply functions of kWorkloadFlags that are not common::Set*.
common::Error SetArrivals(std::string_view v, WorkloadDraft* d);
common::Error SetSpin(std::string_view v, WorkloadDraft* d);
common::Error SetCommits(std::string_view v, WorkloadDraft* d);
common::Error SetTransport(std::string_view v, WorkloadDraft* d);
common::Error SetKeySpace(std::string_view v, WorkloadDraft* d);
common::Error SetKeyDist(std::string_view v, WorkloadDraft* d);
common::Error SetMix(std::string_view v, WorkloadDraft* d);
common::Error SetRoute(std::string_view v, WorkloadDraft* d);

// A flag that only signing reads: noted, so that --pool, which signs nothing, can refuse it.
template <size_t N>
struct FlagName {
  constexpr FlagName(const char (&text)[N]) { std::copy_n(text, N, name); }
  char name[N];
};
template <FlagName kName, common::Error (*kApply)(std::string_view, WorkloadDraft*)>
common::Error Signing(std::string_view v, WorkloadDraft* d) {
  d->signing_flag = kName.name;
  return kApply(v, d);
}

}  // namespace internal

inline constexpr auto kWorkloadOwnFlags = std::to_array<common::Flag<WorkloadDraft>>({
    {.name = "arrivals",
     .value = "uniform|poisson",
     .help = "evenly spaced (default) or a Poisson process",
     .apply = &internal::SetArrivals,
     .need = "uniform or poisson"},
    {.name = "mix",
     .value = "W=N,...",
     .help = "mix: the weight of each workload, such as norm=70,get=25,transfer=5;\n"
             "each arrival's workload is drawn with them from --seed, alike in\n"
             "every shard (with --rate-curve: the file's mix when not given).\n"
             "Counted in the run's totals; per-workload figures are not kept yet",
     .apply = &internal::SetMix,
     .need = "workload=weight pairs of norm, get and transfer such as norm=70,get=30"},
    {.name = "max-inflight",
     .value = "N",
     .help = "arrivals finding N calls in flight are dropped (20000)",
     .apply = &common::SetCount<1, 1'000'000'000, &WorkloadDraft::options, &Options::max_inflight>,
     .need = "a positive count"},
    {.name = "connections",
     .value = "C",
     .help = "connections to each node (default: one per processor, shared among the nodes)",
     .apply = &common::SetCount<1, 1024, &WorkloadDraft::options, &Options::connections>,
     .need = "a count from 1 to 1024"},
    {.name = "transport",
     .value = "lean|grpc",
     .help = "the client's HTTP/2: the lean one on libnghttp2 (default),\n"
             "a fraction of gRPC C++'s CPU per call, or gRPC C++",
     .apply = &internal::SetTransport,
     .need = "grpc or lean"},
    {.name = "spin",
     .value = "D",
     .help = "busy-wait the last D before each arrival instead of sleeping\n"
             "(20us); at or above the gap between arrivals (1ms at 1000/s) one\n"
             "processor spins and sends evenly",
     .apply = &internal::SetSpin,
     .need = "a duration from 0 to 1s such as 20us or 1ms"},
    {.name = "key-file",
     .value = "PATH",
     .help = "one hex private key a line (the first is used)",
     .apply = &internal::Signing<"--key-file",
                                 &common::SetText<&WorkloadDraft::options, &Options::key_file>>,
     .need = "a path",
     .section = "writes"},
    {.name = "keys",
     .value = "K",
     .help = "K signing keys derived from the given one (1)",
     .apply = &internal::Signing<
         "--keys", &common::SetCount<1, 1'000'000, &WorkloadDraft::options, &Options::keys>>,
     .need = "a count from 1 to 1000000"},
    {.name = "size",
     .value = "N",
     .help = "value letters of a write (20)",
     .apply = &internal::Signing<
         "--size", &common::SetCount<0, 1'000'000, &WorkloadDraft::options, &Options::size>>,
     .need = "a count of letters from 0 to 1000000"},
    {.name = "signers",
     .value = "N",
     .help = "signing threads (default: the spare processors)",
     .apply =
         &internal::Signing<"--signers",
                            &common::SetCount<1, 256, &WorkloadDraft::options, &Options::signers>>,
     .need = "a count from 1 to 256"},
    {.name = "pool",
     .value = "PATH",
     .help = "send writes signed before the run (chainperf pool) from PATH;\n"
             "nothing is signed, no key is read",
     .apply = &common::SetText<&WorkloadDraft::options, &Options::pool_path>,
     .need = "a path"},
    {.name = "from",
     .value = "A",
     .help = "transfer: the sending address",
     .apply = &common::SetText<&WorkloadDraft::options, &Options::from>,
     .need = "an address"},
    {.name = "to",
     .value = "B",
     .help = "transfer: the receiving address",
     .apply = &common::SetText<&WorkloadDraft::options, &Options::to>,
     .need = "an address"},
    {.name = "amount",
     .value = "U",
     .help = "transfer: the units of each transfer (0)",
     .apply = &common::SetCount<0, int64_t{1} << 62, &WorkloadDraft::options, &Options::amount>,
     .need = "a non-negative number of units"},
    {.name = "keys-file",
     .value = "PATH",
     .help = "get: the keys to read, one a line",
     .apply = &common::SetText<&WorkloadDraft::options, &Options::keys_file>,
     .need = "a path"},
    {.name = "get-keys",
     .value = "N",
     .help = "get: keys written before the run without it (100)",
     .apply = &common::SetCount<1, 1'000'000, &WorkloadDraft::options, &Options::get_keys>,
     .need = "a count from 1 to 1000000"},
    {.name = "key-space",
     .value = "N",
     .help = "norm and get: N keys that writes overwrite and gets read, instead\n"
             "of fresh random keys (get: written by a norm run or a mix first)",
     .apply = &internal::Signing<"--key-space", &internal::SetKeySpace>,
     .need = kKeySpaceNeed,
     .section = "keys"},
    {.name = "key-dist",
     .value = "DIST",
     .help = "which keys of the space: uniform (default), zipf:S (key 0 the\n"
             "hottest), hot:F/P (the first F of the keys take P of the\n"
             "accesses), latest (writes in order, reads favour the latest)",
     .apply = &internal::Signing<"--key-dist", &internal::SetKeyDist>,
     .need = kKeyDistNeed},
    {.name = "route",
     .value = "R",
     .help = "over several nodes: round-robin (default), sticky (each signing\n"
             "key's writes to one node) or weighted:W,W,... (one weight a node)",
     .apply = &internal::SetRoute,
     .need = "round-robin, sticky or weighted:W,W,... (whole weights)",
     .section = "network"},
    {.name = "eject-after",
     .value = "N",
     .help = "eject a node after N calls in a row without an answer (3)",
     .apply = &common::SetCount<1, 1'000'000, &WorkloadDraft::options, &Options::eject_after>,
     .need = "a count from 1 to 1000000"},
    {.name = "eject-silence",
     .value = "D",
     .help = "or when it answered nothing for D while calls were out (2s)",
     .apply = &common::SetDuration<1, &WorkloadDraft::options, &Options::eject_silence>,
     .need = "a positive duration such as 2s"},
    {.name = "probe-every",
     .value = "D",
     .help = "send an ejected node one call every D until one is answered (1s)",
     .apply = &common::SetDuration<1, &WorkloadDraft::options, &Options::probe_every>,
     .need = "a positive duration such as 1s"},
    {.name = "commits",
     .value = "on|off|auto",
     .help = "follow the node's blocks (auto: when it has them)",
     .apply = &internal::SetCommits,
     .need = "on, off or auto",
     .section = "commits"},
    {.name = "commit-timeout",
     .value = "D",
     .help = "wait after the last arrival for commits (30s)",
     .apply = &common::SetDuration<0, &WorkloadDraft::options, &Options::commit_timeout>,
     .need = "a duration such as 30s"},
    {.name = "commit-quorum",
     .value = "K",
     .help = "over several nodes: also commit_k, a write's sight on the K-th\n"
             "node (commit: the first node's; commit_all: every node healthy)",
     .apply = &common::SetCount<1, 64, &WorkloadDraft::options, &Options::commit_quorum>,
     .need = "a count of nodes from 1 to the nodes listed"},
    {.name = "progress",
     .value = "D",
     .help = "a progress line on standard error every D (5s, 0: none)",
     .apply = &common::SetDuration<0, &WorkloadDraft::options, &Options::progress>,
     .need = "a duration such as 5s, or 0 for none",
     .section = "output"},
});

inline constexpr auto kWorkloadFlags =
    common::JoinFlags(kWorkloadOwnFlags, kRefusedKeyFlags<WorkloadDraft>);

// --seed, which the arrival times, the mix, the keys and the values are drawn from; a row of
// its own, for its place in the help.
inline constexpr auto kSeedFlag = std::to_array<common::Flag<WorkloadDraft>>({
    {.name = "seed",
     .value = "S",
     .help = "the seed of Poisson arrivals and of each arrival's workload, key\n"
             "and value, the same in every shard: a run again with the same seed,\n"
             "key and flags sends the same calls (the nonces aside) (1)",
     .apply =
         &common::SetCount<0, INT64_MAX, &WorkloadDraft::options, &Options::timing, &Timing::seed>,
     .need = "a non-negative integer"},
});

}  // namespace bench

#endif  // CHAINPERF_BENCH_FLAGS_H_
