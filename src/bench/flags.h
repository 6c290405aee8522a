// The command line of `chainperf <ip> bench <workload> [--flag value ...]`.
//
// Flags take the form --name value or --name=value (common/flags.h); a flag given twice keeps
// its last value, except --threshold, which adds a check each time.
// No flag takes a private key: keys come from --key-file or the environment variable
// CHAINPERF_PRIVKEY, so that they never show in the process list.
//
// Pure functions, thread-safe.
#ifndef CHAINPERF_BENCH_FLAGS_H_
#define CHAINPERF_BENCH_FLAGS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/schedule.h"
#include "common/error.h"
#include "report/model/run.h"

namespace bench {

enum class Workload { kNorm, kTransfer, kGet };
enum class CommitMode { kAuto, kOn, kOff };
// How the calls reach the node (bench/transport.h).
enum class TransportKind { kLean, kGrpc };

struct Options {
  Workload workload = Workload::kNorm;
  std::string workload_name;
  report::RatePlan plan;
  uint64_t max_inflight = 20000;
  int connections = 0;  // 0: one per processor
  TransportKind transport = TransportKind::kLean;
  // How long the dispatcher busy-waits before each arrival instead of sleeping; unset: the
  // sender's own default.
  std::optional<std::chrono::nanoseconds> spin;
  int signers = 0;      // 0: the processors the sender does not need, at least one
  std::string key_file;
  int keys = 1;
  int64_t size = 20;  // value letters of a norm write
  std::string pool_path;  // --pool: send the pre-signed writes of this file
  std::string from;   // transfer
  std::string to;
  int64_t amount = 0;  // units
  std::string keys_file;  // get: the keys to read, one a line
  int64_t get_keys = 100;  // get without --keys-file: keys written before the run
  CommitMode commits = CommitMode::kAuto;
  std::chrono::nanoseconds commit_timeout = std::chrono::seconds(30);
  std::chrono::nanoseconds progress = std::chrono::seconds(5);  // 0: none
  std::string report_path;
  std::string metrics_address;  // --metrics: a Prometheus endpoint; empty: none
  ShardSpec shard;
  bool shard_auto = false;  // the index comes from the environment (kShardIndexVariables)
  std::optional<std::chrono::system_clock::time_point> start_at;
  uint64_t seed = 1;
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
// line feed, starting "bench: ") naming the flag and what is wrong with it. `now` is the current
// time, for --start-at; `env` gives kShardIndexVariables, for --shard auto/N: the first one
// set gives the index, and another one set to a different value is an error (a job of one engine
// submitted from a task of the other carries both).
[[nodiscard]] common::Result<Options> ParseFlags(std::span<const std::string_view> args,
                                                 std::chrono::system_clock::time_point now,
                                                 const Getenv& env);

// "30s", "5m", "250ms", "1h", "1.5s"; a bare number is seconds. Nothing for anything else,
// a negative value or one beyond a year.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// "10s:1000,60s:5000,10s:0": stages of a ramp that starts from 0. Nothing when malformed.
std::optional<std::vector<report::RateStage>> ParseStages(std::string_view text);

// An RFC 3339 time ("2024-05-01T12:00:00Z", "2024-05-01T12:00:00.250+02:00") or Unix
// milliseconds ("1714564800250"). Nothing for a date that is not in the calendar (2024-02-30,
// 2023-02-29), a time or offset out of range (24:00:00, 12:60:00, +24:00); second 60 is taken
// as a leap second.
std::optional<std::chrono::system_clock::time_point> ParseTime(std::string_view text);

// The help text, several lines, each ending in a line feed; its flag lines come from the table
// that ParseFlags reads.
std::string Help();

// Whether `name` (without the leading "--") is a flag of ParseFlags that takes a value, for a
// command that passes bench's flags on among its own.
bool FlagTakesValue(std::string_view name);

}  // namespace bench

#endif  // CHAINPERF_BENCH_FLAGS_H_
