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

// Runs the command on the words after "compare" and returns the process's exit status
// (tool/command.h): kExitOk; kExitUsage for unusable arguments or reports (one error line,
// nothing compared; reports of different workloads or of a shard are unusable unless --force);
// kExitWorse when a judged figure is worse; else kExitReportFailed when only the --report file
// could not be written.
int Compare(std::span<const std::string_view> args);

}  // namespace tool

#endif  // CHAINPERF_TOOL_COMPARE_H_
