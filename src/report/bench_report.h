// The texts of a bench run for people and files: the summary for standard error, the progress
// line, and the report file (JSON or HTML by the path's extension).
//
// Pure functions except WriteBenchReport; thread-safe.
#ifndef CHAINPERF_REPORT_BENCH_REPORT_H_
#define CHAINPERF_REPORT_BENCH_REPORT_H_

#include <string>

#include "common/error.h"
#include "report/bench_record.h"

namespace report {

// The summary, one line per figure, each ending in a line feed.
std::string BenchSummary(const BenchRecord& run);

// One progress line (no line feed) at `elapsed_s` into the run, from the totals now and the
// response histogram of the last `span_s` seconds:
//   "progress 10.0 s: offered 10000, sent 10000, dropped 0, accepted 9990, refused 5,
//    failed 5, committed 9000, in flight 12, 1000/s, response p99 1.25 ms"
std::string BenchProgressLine(double elapsed_s, const BenchRecord& now, uint64_t in_flight,
                              double sent_per_second, const Histogram& recent_response);

// Writes the JSON (a path ending in .json) or HTML (.html) report of `run` to `path`.
[[nodiscard]] common::Error WriteBenchReport(const BenchRecord& run, const std::string& path);

}  // namespace report

#endif  // CHAINPERF_REPORT_BENCH_REPORT_H_
