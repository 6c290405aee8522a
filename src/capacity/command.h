// `chainperf <ip> capacity <workload> --slo EXPR [--flag value ...]`: the highest rate the node
// sustains within its service levels, found by trials of bench's open-loop run (search.h,
// judge.h, trial.h), with the evidence (output.h).
#ifndef CHAINPERF_CAPACITY_COMMAND_H_
#define CHAINPERF_CAPACITY_COMMAND_H_

#include <span>
#include <string_view>

namespace capacity {

// Runs the search with the words after "capacity" against the node at `ip` and returns the
// exit status: 0 with an answer (a capacity, at least --max-rate, or tool-bound above a rate
// that held); 2 for unusable arguments, key or report path; 99 when no rate held (even
// --min-rate failed, every confirming trial failed, or the tool was the limit at --min-rate);
// 1 when only the report could not be written. Catches SIGINT and SIGTERM itself: the first
// ends the trial under way and the search with what it found (then the process ends as the
// signal would), a second ends the process. Call before any other thread exists, once.
int Main(std::string_view ip, std::span<const std::string_view> args);

}  // namespace capacity

#endif  // CHAINPERF_CAPACITY_COMMAND_H_
