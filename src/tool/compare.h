// chainperf compare BASE.json... -- NEW.json... [--metric response|service|commit]...
//                   [--min-change PCT] [--report OUT.json|OUT.html] [--force]
//
// Did the new runs get slower than the base runs? Reads the JSON reports of both sides (runs
// of one workload, several a side; see report/compare_stats.h for the statistics), prints the
// summary on standard error (each figure's change with its 95% interval and verdict, the
// distance between the latency distributions, the verdict line) and the comparison as one line
// of JSON on standard output; --report writes it as JSON or as a page. The command dials no
// node.
#ifndef CHAINPERF_TOOL_COMPARE_H_
#define CHAINPERF_TOOL_COMPARE_H_

#include <span>
#include <string_view>

namespace tool {

// A figure worse by at least the minimum change: the comparison's exit status, apart from a
// failed threshold's (report::kThresholdExitStatus) and unusable input's (2).
inline constexpr int kCompareWorseExitStatus = 98;

// Runs the command on the words after "compare" and returns the process's exit status: 0, 2
// for unusable arguments or reports (one error line, nothing compared; reports of different
// workloads or of a shard are unusable unless --force), kCompareWorseExitStatus when a judged
// figure is worse.
int Compare(std::span<const std::string_view> args);

}  // namespace tool

#endif  // CHAINPERF_TOOL_COMPARE_H_
