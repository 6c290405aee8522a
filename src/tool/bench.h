// `chainperf <ip> bench <workload> [--flag value ...]`: an open-loop run at a target rate.
//
// Arrivals follow the schedule of the flags whatever the node does; each is sent at its
// intended time (or dropped at the in-flight cap), its answer is measured from the intended
// time (response) and from the send (service), and accepted calls are followed into blocks
// (commit latency). Progress lines and the summary go to standard error, one JSON object with
// the run's figures to standard output, and the full report to --report PATH, all through
// common/console.h. SIGINT or SIGTERM ends the run early with the same output.
#ifndef CHAINPERF_TOOL_BENCH_H_
#define CHAINPERF_TOOL_BENCH_H_

#include <span>
#include <string_view>

namespace tool {

// Runs the command with the words after "bench" against the node at `ip` (dialled as
// client::DialTarget(ip), like the other commands) and returns the exit status
// (tool/command.h): kExitOk, kExitUsage for unusable arguments or key, kExitFailed when a
// --threshold failed or --abort-on-fail stopped the run, kExitReportFailed when only the report
// could not be written. Past its inputs, catches SIGINT and SIGTERM itself (CatchStop: the
// first ends the run early, a second the process): call it before any other thread exists,
// once per process.
int Bench(std::string_view ip, std::span<const std::string_view> args);

}  // namespace tool

#endif  // CHAINPERF_TOOL_BENCH_H_
