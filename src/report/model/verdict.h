// Whether an open-loop run measured the node or the tool: the tool's own limits, measured in
// the run, against fixed bounds. A run is tool-bound when any of them was reached:
//   - arrivals not sent: the sender had not reached them when the schedule ended;
//   - more than 1% of sends over 1 ms late, waiting for signing or not (signing not ready is
//     named as such when it alone passes the bound);
//   - the in-flight cap reached (arrivals dropped);
//   - the commit watcher more than 100 ms behind the node's tip at p99 (commit latencies are
//     then as coarse as that);
//   - the tool's CPU time over the arrival phase at 90% or more of the cores it could use.
// Otherwise it is node-bound: the figures describe the node (and the network to it).
//
// Over several nodes the verdict also names the node that stands out (StandoutNode), tool-bound
// or not: its figures are its own whatever bound the run.
//
// Pure; thread-safe.
#ifndef CHAINPERF_REPORT_MODEL_VERDICT_H_
#define CHAINPERF_REPORT_MODEL_VERDICT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/model/run.h"

namespace report {

inline constexpr double kLateShareLimit = 0.01;
inline constexpr int64_t kWatchLagLimitNs = 100'000'000;
inline constexpr double kCpuShareLimit = 0.9;

// One limit of the tool: its name and how it is found in a run (the measured sentence when the
// run reached it, nothing otherwise).
struct ToolLimitCheck {
  ToolLimit limit;
  std::string_view name;
  std::optional<std::string> (*reached)(const Run& run);
};
// Every limit JudgeTool checks, in the order a verdict lists them.
extern const ToolLimitCheck kToolLimits[6];

// A node stands out among the others (each with at least kStandoutMinCalls answered calls) by
//  - its share of failed calls: at least kStandoutFailedShare, and kStandoutRatio times the
//    highest share of the others;
//  - or else its response p99: kStandoutRatio times the highest of the others' and at least
//    kStandoutGapNs above it;
//  - or else (with commits followed on every node, each with at least kStandoutMinCalls
//    sights) its propagation lag p99: kStandoutRatio times the others' highest and at least
//    kStandoutPropagationGapNs above it: the watchers poll every 10 ms, so sights of one block
//    on healthy nodes differ by a few polls.
inline constexpr uint64_t kStandoutMinCalls = 20;
inline constexpr double kStandoutRatio = 3;
inline constexpr double kStandoutFailedShare = 0.05;
inline constexpr int64_t kStandoutGapNs = 5'000'000;
inline constexpr int64_t kStandoutPropagationGapNs = 50'000'000;
// The node of `run.nodes` that stands out, in a sentence that starts with its key ("127.0.0.3:
// response p99 45.0 ms, the others' at most 1.20 ms"); nothing when none does (or fewer than
// two nodes have the calls to judge).
std::optional<std::string> StandoutNode(const Run& run);

// The name of a limit ("not_sent", "late", ...; "unnamed").
std::string_view ToolLimitName(ToolLimit limit);

// The verdict of an open-loop run from its counters, its watcher's lag and the tool's CPU
// (Run::tool_cpu_s over Run::active_s on Run::cores): every limit of kToolLimits it reached.
Verdict JudgeTool(const Run& run);

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_VERDICT_H_
