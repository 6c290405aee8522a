// `chainperf <ip> bench <workload> [--flag value ...]`: an open-loop run at a target rate.
//
// Arrivals follow the schedule of the flags whatever the node does; each is sent at its
// intended time (or dropped at the in-flight cap), its answer is measured from the intended
// time (response) and from the send (service), and accepted calls are followed into blocks
// (commit latency). Progress lines and the summary go to standard error, one JSON object with
// the run's figures to standard output, and the full report to --report PATH. SIGINT or
// SIGTERM ends the run early with the same output.
#ifndef CHAINPERF_BENCH_RUN_H_
#define CHAINPERF_BENCH_RUN_H_

#include <functional>
#include <span>
#include <string_view>

namespace bench {

// Where the command's text goes; each call writes its text whole (thread-safe).
struct Console {
  std::function<void(std::string_view text)> out;
  std::function<void(std::string_view text)> err;
};

// Exit status of a run: 0, or 2 for unusable arguments or key.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;

// Runs the command with the words after "bench" against the node at `ip` (port 8802 is
// appended as the other commands do). Blocks SIGINT and SIGTERM in the calling thread and
// every thread it starts, and waits for them itself: call it before any other thread exists.
// Returns the exit status.
int Main(std::string_view ip, std::span<const std::string_view> args, const Console& console);

}  // namespace bench

#endif  // CHAINPERF_BENCH_RUN_H_
