// `chainperf <ip> capacity <workload> --slo EXPR [--flag value ...]`: the highest rate the node
// sustains within its service levels, found by trials of bench's open-loop run
// (capacity/search.h, judge.h, trial.h), with the evidence (capacity/output.h).
#ifndef CHAINPERF_TOOL_CAPACITY_H_
#define CHAINPERF_TOOL_CAPACITY_H_

#include <span>
#include <string_view>

namespace tool {

// Runs the search with the words after "capacity" against the node at `ip` and returns the
// exit status (tool/command.h): kExitOk with an answer (a capacity, at least --max-rate, or
// tool-bound above a rate that held); kExitUsage for unusable arguments, key or report path;
// kExitFailed when no rate held (even --min-rate failed, every confirming trial failed, or the
// tool was the limit at --min-rate); kExitReportFailed when only the report could not be
// written. Catches SIGINT and SIGTERM itself: the first ends the trial under way and the search
// with what it found (then the process ends as the signal would), a second ends the process.
// Call before any other thread exists, once.
int Capacity(std::string_view ip, std::span<const std::string_view> args);

}  // namespace tool

#endif  // CHAINPERF_TOOL_CAPACITY_H_
