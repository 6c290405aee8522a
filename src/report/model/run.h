// What a run measured, as plain values: the one model of every run of the tool, written by the
// recorder, read back from report files, merged, summed up, judged by thresholds and exported
// as metrics.
//
// Two kinds of run share it. An open-loop run (`bench`) makes its arrivals on a schedule
// whatever the node does: each is offered at its intended time, then sent or dropped. A
// closed-loop run (the perf commands and the single calls) waits for each call before its
// worker's next one: every arrival is sent, nothing is dropped, and a call is due at its
// hand-over less the lateness of its cycle's start (when a worker's cycle began late, its calls
// were late by as much), so its response time counts the wait for the cycle as well as the
// call.
//
// Everything is mergeable exactly: counters add up, histograms add up bucket by bucket, the
// per-second series is keyed by the wall-clock Unix second (the same second in every process),
// and its per-second histograms are sparse, so an hour-long series stays small while a merge
// still gives exact per-second percentiles.
//
// What was run, the counters, the per-second fields and the watcher's figures are each listed
// once, in the tables below, and the latencies in catalogue.h; the writer, the reader, the
// merge, the summary and the metrics walk those tables.
//
// Plain values, not thread-safe.
#ifndef CHAINPERF_REPORT_MODEL_RUN_H_
#define CHAINPERF_REPORT_MODEL_RUN_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/status_code.h"
#include "report/model/histogram.h"
#include "report/model/sparse_histogram.h"

namespace report {

// gRPC status codes are 0 (OK) to 16 (Unauthenticated); anything else is counted in one more
// slot.
inline constexpr int kStatusCodes = common::kStatusCodeCount;
inline constexpr int kStatusSlots = kStatusCodes + 1;

// The status slot of a code: the code itself for 0..16, kStatusCodes for anything else.
inline int StatusSlot(int code) { return code >= 0 && code < kStatusCodes ? code : kStatusCodes; }

// The name of a status code as the tool's error lines spell it (common::StatusCodeName:
// "Canceled", "Unavailable"); "(other)", the name of the shared slot, outside 0..16.
std::string_view StatusCodeName(int code);

struct RefusalCount {
  std::string text;
  uint64_t count = 0;

  friend bool operator==(const RefusalCount&, const RefusalCount&) = default;
};

// The text under which refusals are counted once the distinct texts are too many.
inline constexpr std::string_view kOtherText = "(other)";
// Distinct refusal texts a run keeps apart; later new texts count under kOtherText.
inline constexpr size_t kMaxRefusalTexts = 32;
// Longer refusal texts are cut to this many bytes (at a UTF-8 character boundary).
inline constexpr size_t kMaxRefusalLength = 200;

// `text` cut to at most `max` bytes without splitting a UTF-8 character.
std::string_view CutText(std::string_view text, size_t max);

// Orders refusal counts as a run keeps them: most frequent first (a stable sort, so ties keep
// their order), kOtherText last; beyond kMaxRefusalTexts texts, the least frequent are counted
// under kOtherText.
void SortRefusals(std::vector<RefusalCount>* refusals);

struct FailureCount {
  int code = 0;  // kStatusCodes for codes outside 0..16
  std::string_view name;
  uint64_t count = 0;
};

// One stage of a rate plan: the target rate moves linearly from the previous stage's target
// (or RatePlan::start_rate) to `target` over `duration_ns`; a stage of duration 0 is a step
// to `target`.
struct RateStage {
  int64_t duration_ns = 0;
  double target = 0;  // arrivals a second, of the whole run (all shards together)

  friend bool operator==(const RateStage&, const RateStage&) = default;
};

// The arrivals a run aims at. A constant rate R for D is {start_rate R, stages {{D, R}}};
// --stages ramps start from 0. A closed-loop run without end has one stage of duration 0; a
// single call has no stage at all.
struct RatePlan {
  double start_rate = 0;
  std::vector<RateStage> stages;
  std::string arrivals = "uniform";  // "uniform" or "poisson"

  static RatePlan Constant(double rate, int64_t duration_ns) {
    return RatePlan{rate, {{duration_ns, rate}}, "uniform"};
  }
  int64_t DurationNs() const {
    int64_t d = 0;
    for (const RateStage& s : stages) d += s.duration_ns;
    return d;
  }
  // The arrivals the whole plan offers (the area under the rate), all shards together.
  double ExpectedArrivals() const;

  friend bool operator==(const RatePlan&, const RatePlan&) = default;
};

// The counters of a run. Every arrival is offered, then either dropped (the in-flight cap was
// reached), not sent (the sender had not reached it when the schedule ended) or sent; every
// sent call is accepted, refused (the node answered isOk false),
// failed (a gRPC status) or, when the run ended first, unanswered.
struct Counters {
  uint64_t offered = 0;
  uint64_t sent = 0;
  uint64_t dropped = 0;
  uint64_t not_sent = 0;  // offered, and not started by the end of the schedule: the tool behind
  uint64_t accepted = 0;
  uint64_t refused = 0;
  uint64_t failed = 0;
  uint64_t unanswered = 0;           // sent, and no answer when the run ended
  uint64_t late = 0;                 // sent more than kLateThresholdNs after the intended time
  uint64_t late_due_to_signing = 0;  // of those, late because the signed write was not ready
  uint64_t committed = 0;            // accepted and seen in a block
  uint64_t not_committed = 0;        // accepted and not seen in a block by the end
  // A mix's reads of its key space answered with an older value than the last write to their
  // key seen committed before they were sent (bench/staleness.h).
  uint64_t stale_reads = 0;
  // Over several nodes: sent calls that never left the node they went to first and went to
  // another (each counted once however often it moved; still one sent call).
  uint64_t rerouted = 0;
  // Over several nodes: writes that left a node and got no answer (a subset of failed), never
  // sent again, and how many of them a block showed by the end (the rest: not committed).
  uint64_t in_doubt = 0;
  uint64_t in_doubt_committed = 0;
  // Over several nodes, per node: the polls of its watcher that got its tip, and the blocks it
  // was behind the highest tip of all nodes then, summed (their ratio: the mean height lag).
  uint64_t height_lag_polls = 0;
  uint64_t height_lag_blocks = 0;
  std::array<uint64_t, kStatusSlots> failed_by_code{};  // by StatusSlot

  // The calls that ended with an answer or a status.
  uint64_t calls() const { return accepted + refused + failed; }

  friend bool operator==(const Counters&, const Counters&) = default;
};

struct CounterField {
  std::string_view name;  // the key in the report
  uint64_t Counters::*member;
  // Kept by runs over several nodes only: a report writes it only when it is not 0, so the
  // report of a run against one node is what it was before such counters.
  bool sparse = false;
};
// Every counter but failed_by_code, in report order.
inline constexpr CounterField kCounterFields[] = {
    {"offered", &Counters::offered},
    {"sent", &Counters::sent},
    {"dropped", &Counters::dropped},
    {"not_sent", &Counters::not_sent},
    {"accepted", &Counters::accepted},
    {"refused", &Counters::refused},
    {"failed", &Counters::failed},
    {"unanswered", &Counters::unanswered},
    {"late", &Counters::late},
    {"late_due_to_signing", &Counters::late_due_to_signing},
    {"committed", &Counters::committed},
    {"not_committed", &Counters::not_committed},
    {"stale_reads", &Counters::stale_reads},
    {"rerouted", &Counters::rerouted},
    {"in_doubt", &Counters::in_doubt},
    {"in_doubt_committed", &Counters::in_doubt_committed},
    {"height_lag_polls", &Counters::height_lag_polls, true},
    {"height_lag_blocks", &Counters::height_lag_blocks, true},
};
// Counters reports of earlier versions do not have.
inline constexpr std::string_view kLaterCounters[] = {
    "not_sent",           "stale_reads",      "rerouted",         "in_doubt",
    "in_doubt_committed", "height_lag_polls", "height_lag_blocks"};

// Adds every counter of `c` to `to`.
void AddCounts(Counters* to, const Counters& c);

// The non-zero failure counts by status code, most frequent first (ties by code).
std::vector<FailureCount> Failures(const Counters& counters);

// After a stop (a signal, a failed threshold with --abort-on-fail), what is in flight and the
// commit watcher get this long at most before the run's figures are taken.
inline constexpr int64_t kStopGraceNs = 1'000'000'000;

// A send later than this after its intended time counts as late.
inline constexpr int64_t kLateThresholdNs = 1'000'000;

// One wall-clock second of a run. Arrivals count in the second of their intended time
// (offered, dropped) or of their send (sent); answers and their response times in the second
// the answer came; commits and their latencies in the second the block was seen.
struct Second {
  int64_t unix_s = 0;  // the second [unix_s, unix_s + 1)
  uint64_t offered = 0;
  uint64_t sent = 0;
  uint64_t dropped = 0;
  uint64_t accepted = 0;
  uint64_t refused = 0;
  uint64_t failed = 0;
  uint64_t committed = 0;
  uint64_t in_flight = 0;    // calls sent and not answered at the end of the second
  SparseHistogram response;  // response times of the answers of this second
  SparseHistogram service;   // service times of the answers of this second
  SparseHistogram commit;    // commit latencies (from the intended time) of this second

  bool Empty() const;

  friend bool operator==(const Second&, const Second&) = default;
};

struct SecondCountField {
  std::string_view name;
  uint64_t Second::*member;
};
// The counts of a second, in report order. in_flight is a level, not a count: it is last, and
// the counts that add up are the ones before it (kSecondCountsAdded).
inline constexpr SecondCountField kSecondCountFields[] = {
    {"offered", &Second::offered},     {"sent", &Second::sent},
    {"dropped", &Second::dropped},     {"accepted", &Second::accepted},
    {"refused", &Second::refused},     {"failed", &Second::failed},
    {"committed", &Second::committed}, {"in_flight", &Second::in_flight},
};
inline constexpr size_t kSecondCountsAdded = std::size(kSecondCountFields) - 1;

struct SecondHistogramField {
  std::string_view name;
  SparseHistogram Second::*member;
};
inline constexpr SecondHistogramField kSecondHistogramFields[] = {
    {"response", &Second::response},
    {"service", &Second::service},
    {"commit", &Second::commit},
};

// Adds the counts of `s` that add up (offered to committed) to `to`. Leaves in_flight and the
// histograms alone: whether two levels add up depends on where they come from.
void AddCounts(Second* to, const Second& s);
// Adds the counts of `s` that add up to the counters of the same name in `to`.
void AddCounts(Counters* to, const Second& s);
// Adds all of `s` into `to`, in_flight included (the seconds of two processes of one run).
void Merge(Second* to, const Second& s);

// The verdict of one --threshold on a run.
struct ThresholdResult {
  std::string threshold;  // Threshold::text
  bool has_data = false;
  double measured = 0;        // in the threshold's unit; 0 without data
  std::string measured_text;  // "312 ms", "2.50%", "950/s", "no data"
  bool passed = false;

  friend bool operator==(const ThresholdResult&, const ThresholdResult&) = default;
};

enum class Loop { kOpen, kClosed };

// What was run: the settings a command ran with, made by the command and copied whole into its
// record. Every field is listed once in kSetupFields, which the report's writer and reader and
// the merge walk: a field added here and there round-trips through a report and a merge.
struct RunSetup {
  std::string command;   // "bench", "normperf", "transferperf", "normput", ...
  std::string workload;  // what is sent: "norm", "transfer", "get" or "mix"
  // The mix workload's weights ("norm=70,get=25,transfer=5"); else empty. Its figures are the
  // mixed run's totals.
  std::string mix;
  Loop loop = Loop::kOpen;
  std::string node;                    // the node's address as given
  std::vector<std::string> arguments;  // the words after the command, no private key
  RatePlan plan;
  // A plan made of a rate curve file: "FILE, speed K, scale X"; else empty.
  std::string rate_curve;
  int shard_index = 0;  // this process offers the arrivals k with k % shard_count == index
  int shard_count = 1;
  uint64_t seed = 0;  // of the arrival times (the same in every shard)
  uint64_t max_inflight = 0;
  int connections = 0;
  int keys = 0;  // signing keys (norm writes); a run with keys signs what it sends
  int signer_threads = 0;
  std::string pool;  // a run that sent writes signed before it: the pool's words; else empty
  // The key space its writes and reads used ("zipf:0.99 over 1000 keys"); empty: fresh keys.
  std::string key_choice;
  int64_t commit_timeout_ns = 0;
  bool commit_tracking = false;  // whether the node's blocks were followed
  // The version of the tool that ran it (common::ToolVersion()), and the node's own version
  // where the node tells it (its Version call; bench asks, the five commands send nothing
  // more); empty in reports that do not say.
  std::string tool_version;
  std::string node_version;
  // A run over several nodes (`node` lists them, comma-separated): how arrivals were routed
  // ("round-robin", "sticky", "weighted:2,1,1"); empty for one node.
  std::string route;
  // Over several nodes with commits followed: --commit-quorum, the count of nodes whose sight of
  // a write is its commit_k; 0 when not asked.
  int commit_quorum = 0;

  friend bool operator==(const RunSetup&, const RunSetup&) = default;
};

// How the settings of two reports combine in a merge (the shards of an open-loop run, or
// closed-loop runs side by side).
enum class MergeRule {
  kSame,      // equal, or the reports are of other runs
  kSameOpen,  // equal in the shards of an open-loop run; side by side, the first one's
  kFirst,     // the first report's (arguments: the merge drops the shard flags)
  kList,      // every distinct value, first seen first, joined by the field's separator
  kSum,
  kMax,
  kAll,    // true when true in every report
  kMixed,  // the value they share; "mixed" when they differ (empty counts as none)
  kPlan,   // open loop: equal; side by side: the same stages, their rates added up
  kShard,  // open loop: the same count, each index once; side by side: ignored
};

// The two numbers of "shard": {"index": I, "count": N}.
struct ShardMembers {
  int RunSetup::*index;
  int RunSetup::*count;
};

struct SetupField {
  std::string_view name;  // the key in the report
  std::variant<std::string RunSetup::*, Loop RunSetup::*, std::vector<std::string> RunSetup::*,
               RatePlan RunSetup::*, ShardMembers, uint64_t RunSetup::*, int RunSetup::*,
               int64_t RunSetup::*, bool RunSetup::*>
      member;
  MergeRule merge;
  // May be missing on reading (a field reports of earlier versions do not have); a text is
  // written only when not empty, a number only when not 0.
  bool optional = false;
  std::string_view separator = "";  // for MergeRule::kList
};
// Every field of RunSetup, in report order. Reports of earlier versions have no "loop" (a run
// is open-loop when its command is bench), no "mix", "rate_curve", "pool", "key_choice",
// "route" or versions.
inline constexpr SetupField kSetupFields[] = {
    {"command", &RunSetup::command, MergeRule::kSame},
    {"workload", &RunSetup::workload, MergeRule::kSame},
    {"mix", &RunSetup::mix, MergeRule::kSame, true},
    {"loop", &RunSetup::loop, MergeRule::kSame, true},
    {"node", &RunSetup::node, MergeRule::kList, false, ","},
    {"arguments", &RunSetup::arguments, MergeRule::kFirst},
    {"plan", &RunSetup::plan, MergeRule::kPlan},
    {"rate_curve", &RunSetup::rate_curve, MergeRule::kSame, true},
    {"shard", ShardMembers{&RunSetup::shard_index, &RunSetup::shard_count}, MergeRule::kShard},
    {"seed", &RunSetup::seed, MergeRule::kSameOpen},
    {"max_inflight", &RunSetup::max_inflight, MergeRule::kSum},
    {"connections", &RunSetup::connections, MergeRule::kSum},
    {"keys", &RunSetup::keys, MergeRule::kSum},
    {"signer_threads", &RunSetup::signer_threads, MergeRule::kSum},
    {"pool", &RunSetup::pool, MergeRule::kList, true, "; "},
    {"key_choice", &RunSetup::key_choice, MergeRule::kSame, true},
    {"commit_timeout_ns", &RunSetup::commit_timeout_ns, MergeRule::kMax},
    {"commit_tracking", &RunSetup::commit_tracking, MergeRule::kAll},
    // Shards or side-by-side runs made by several versions keep each of them.
    {"tool_version", &RunSetup::tool_version, MergeRule::kList, true, ", "},
    {"node_version", &RunSetup::node_version, MergeRule::kList, true, ", "},
    {"route", &RunSetup::route, MergeRule::kSame, true},
    {"commit_quorum", &RunSetup::commit_quorum, MergeRule::kSame, true},
};

// What the commit watcher measured of itself. A commit latency is read when the watcher reads
// the block: it is as fine as the watcher's poll interval plus its lag.
struct Watch {
  std::string mode;  // how blocks were read: "ranges" or "single blocks"
  int64_t poll_ns = 0;
  uint64_t blocks_read = 0;
  int64_t max_blocks_behind = 0;  // the most blocks the node's tip was ahead of the reads
  uint64_t chain_changes = 0;     // forks and restarts: the chain read was left for another
  uint64_t commits_returned = 0;  // commits taken back because their block left the chain
  Histogram lag;                  // a block's first sight at the tip to its read, every block

  friend bool operator==(const Watch&, const Watch&) = default;
};

struct WatchField {
  std::string_view name;  // the key in the report's "watcher"
  std::variant<std::string Watch::*, int64_t Watch::*, uint64_t Watch::*, Histogram Watch::*>
      member;
  // In a merge: kSum, kMax or kMixed; histograms add up (kSum).
  MergeRule merge;
};
inline constexpr WatchField kWatchFields[] = {
    {"mode", &Watch::mode, MergeRule::kMixed},
    {"poll_ns", &Watch::poll_ns, MergeRule::kMax},
    {"blocks_read", &Watch::blocks_read, MergeRule::kSum},
    {"max_blocks_behind", &Watch::max_blocks_behind, MergeRule::kMax},
    {"chain_changes", &Watch::chain_changes, MergeRule::kSum},
    {"commits_returned", &Watch::commits_returned, MergeRule::kSum},
    {"lag", &Watch::lag, MergeRule::kSum},
};

// The tool's own limits an open-loop run can reach (verdict.h has their bounds, in
// kToolLimits). kUnnamed is a limit read back from a report, which writes only its text.
enum class ToolLimit { kNotSent, kSigningNotReady, kLate, kDropped, kWatcher, kCpu, kUnnamed };

// A limit of the tool the run reached, and what was measured of it, as one short sentence
// ("3 arrivals not sent: the sender was behind when the schedule ended").
struct LimitReached {
  ToolLimit limit = ToolLimit::kUnnamed;
  std::string measured;

  friend bool operator==(const LimitReached&, const LimitReached&) = default;
};

// Whether the figures describe the node: "tool-bound" when the tool was measured to be a limit
// of the run (the limits say which and by how much), else "node-bound".
struct Verdict {
  bool tool_bound = false;
  std::vector<LimitReached> limits;
  // Over several nodes: the node that stands out and how (StandoutNode, verdict.h), as one
  // sentence that starts with its key; empty when none does.
  std::string standout;

  friend bool operator==(const Verdict&, const Verdict&) = default;
};
inline constexpr std::string_view kNodeBound = "node-bound";
inline constexpr std::string_view kToolBound = "tool-bound";

// What a run measured that is kept again under a key (KeyedFigures): the counters and the
// latencies. kCounterFields and kLatencies walk these, so whatever walks a run's figures walks
// a keyed one's the same way.
struct Figures {
  Counters counters;
  Histogram response;      // answer - intended time, every answered call
  Histogram service;       // answer - send, every answered call
  Histogram lateness;      // send - intended time, every sent call
  Histogram signing;       // building, encoding and signing one write
  Histogram commit;        // block seen - intended time, every committed call
  Histogram commit_block;  // the block's blockTime - send, every committed call (whole seconds)
  Histogram staleness;     // a stale read: its newer value seen committed - the read taken
  // Over several nodes (bench/network_commits.h). The run's: the K-th node's sight of a write
  // (--commit-quorum) and the last healthy node's, each - intended time. A node's: its
  // commit is its own sight - intended time, its propagation its sight - the first node's.
  Histogram commit_k;
  Histogram commit_all;
  Histogram propagation;

  friend bool operator==(const Figures&, const Figures&) = default;
};

// A run's figures again under a key: a node of a network (the key its address as listed). A
// run holds a list of them per dimension (Run::nodes); the report's writer and reader, the
// merge (by key: shards add up per key) and the summary treat each as they treat the run's own.
struct KeyedFigures {
  std::string key;
  Figures figures;

  friend bool operator==(const KeyedFigures&, const KeyedFigures&) = default;
};

// Adds `from`'s figures to `to`'s, key by key; a key `to` lacks is appended in `from`'s order.
void MergeKeyed(std::vector<KeyedFigures>* to, const std::vector<KeyedFigures>& from);

struct Run : RunSetup, Figures {
  // What was run, as one value.
  RunSetup& setup() { return *this; }
  const RunSetup& setup() const { return *this; }

  // When. `start` is the instant of the schedule's time 0 (the same in every shard of a run
  // started with --start-at); `end` is when measuring stopped.
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  double wall_s = 0;    // from start to end, the wait for answers and commits included
  double active_s = 0;  // the arrival phase (open loop) or the seconds of schedule the
                        // workers went through (closed loop); 0 for single calls
  bool interrupted = false;  // ended early by a signal
  int signal = 0;            // the signal that ended it, 0 when none or unknown

  // Measured: the counters and latencies (Figures), and
  std::vector<RefusalCount> refusals;  // as SortRefusals orders them
  std::vector<Second> series;          // ascending unix_s, seconds without events left out

  std::vector<ThresholdResult> thresholds;  // the verdicts of --threshold, in order
  // Over several nodes: the figures of each node, in the list's order. A call counts as sent
  // (and rerouted) on the node it went to first, as answered on the node that answered it.
  std::vector<KeyedFigures> nodes;
  // A mix: the figures of each of its workloads, in the mix's order (KeyedDimension below).
  std::vector<KeyedFigures> workloads;

  // Open-loop runs: the tool's own limits.
  Watch watch;                // when commit_tracking
  double tool_cpu_s = 0;      // the process's CPU time over the run, user and system
  int cores = 0;              // the cores the process could run on
  Verdict verdict;

  // The rate the plan aims at: its start rate for a closed-loop run, 0 without a plan.
  double TargetRate() const { return plan.stages.empty() ? 0 : plan.start_rate; }
  // Sent calls a second over the active time; over the wall time for a run without one.
  double SentRate() const {
    if (active_s > 0) return counters.sent / active_s;
    return loop == Loop::kClosed && wall_s > 0 ? counters.sent / wall_s : 0;
  }
  // Committed calls a second over the wall time.
  double CommittedRate() const { return wall_s > 0 ? counters.committed / wall_s : 0; }
  // sent / offered; 1 when nothing was offered.
  double AchievedRatio() const {
    return counters.offered > 0 ? static_cast<double>(counters.sent) / counters.offered : 1;
  }
};

// A list of keyed figures of a run, and what its keys are. The JSON writer and reader, the
// merge, the summary, the page, the thresholds, the metrics and compare walk this table, so a
// dimension is walked everywhere the same way.
struct KeyedDimension {
  std::string_view name;    // what a key is: "node"; its member in the JSON's elements
  std::string_view plural;  // the list's member in the JSON: "nodes"
  std::vector<KeyedFigures> Run::*member;
  // Whether commits are kept per key: a workload's calls are tracked with their workload; a
  // node's commits are its own sights only when a watcher followed every node (KeepsCommits).
  bool commits;
  // Whether its keys see the writes themselves (a watcher per node): the summary and the page
  // show each key's propagation and height lag beside its commits.
  bool sights;
  // The counters of the summary's table, by name (kCounterFields).
  std::span<const std::string_view> columns;
};
inline constexpr std::string_view kNodeColumns[] = {"sent",   "accepted", "refused",
                                                    "failed", "rerouted", "in_doubt"};
inline constexpr std::string_view kWorkloadColumns[] = {
    "offered", "sent", "dropped", "accepted", "refused", "failed", "committed", "stale_reads"};
inline constexpr KeyedDimension kKeyedDimensions[] = {
    {"node", "nodes", &Run::nodes, false, true, kNodeColumns},
    {"workload", "workloads", &Run::workloads, true, false, kWorkloadColumns},
};

// Whether `keyed`, a key of `dimension`, kept its commits: always for a dimension that keeps
// them, for a node when its own watcher polled it (reports of earlier versions followed the
// first node only and kept none per node).
inline bool KeepsCommits(const KeyedDimension& dimension, const KeyedFigures& keyed) {
  return dimension.commits || (dimension.sights && keyed.figures.counters.height_lag_polls > 0);
}

// "open" or "closed".
std::string_view LoopName(Loop loop);

// `run` as `keyed`'s figures alone, for what draws or judges runs (a page's tables, compare):
// the run's setup and times with the key's counters and latencies; no series, refusals or
// verdict, and commits (commit_tracking) only when the key keeps them (KeepsCommits).
Run KeyedRun(const Run& run, const KeyedFigures& keyed,
             const KeyedDimension& dimension = kKeyedDimensions[0]);

// Returns `args` with args[index], a private key, replaced by what public_key_of makes of it,
// or by "(private key)" when that gives nothing: the key itself never leaves. An index past
// the end changes nothing.
std::vector<std::string> RedactPrivateKey(
    std::vector<std::string> args, size_t index,
    const std::function<std::optional<std::string>(std::string_view priv)>& public_key_of);

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_RUN_H_
