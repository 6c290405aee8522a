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
// Pure; thread-safe.
#ifndef CHAINPERF_REPORT_MODEL_VERDICT_H_
#define CHAINPERF_REPORT_MODEL_VERDICT_H_

#include <cstdint>

#include "report/model/run.h"

namespace report {

inline constexpr double kLateShareLimit = 0.01;
inline constexpr int64_t kWatchLagLimitNs = 100'000'000;
inline constexpr double kCpuShareLimit = 0.9;

// The verdict of an open-loop run from its counters, its watcher's lag and the tool's CPU
// (Run::tool_cpu_s over Run::active_s on Run::cores).
Verdict JudgeTool(const Run& run);

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_VERDICT_H_
