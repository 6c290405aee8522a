// Progress lines while a run goes on: with CHAINPERF_PROGRESS=<seconds>, one line every so
// many seconds with the totals so far, the rate and the p99 latency of the last interval.
#ifndef CHAINPERF_REPORT_PROGRESS_H_
#define CHAINPERF_REPORT_PROGRESS_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "report/recorder.h"
#include "report/ticker.h"

namespace report {

// Progress lines come at most this often, whatever is asked for.
inline constexpr std::chrono::nanoseconds kMinProgressInterval = std::chrono::milliseconds(10);

// The interval CHAINPERF_PROGRESS asks for: a positive decimal number of seconds
// (common::ParseDecimal, after any leading blanks), at most 1000000, raised to
// kMinProgressInterval. Anything else (unset, empty, zero, negative, not a
// number, trailing text) turns progress off.
std::optional<std::chrono::nanoseconds> ProgressInterval(const char* env);

// One progress line (no line feed) at `elapsed_s` into the run, from the totals now and those
// `span_s` seconds before:
//   "progress 10.0 s: 10000 calls, 9990 accepted, 5 refused, 5 failed, 1000/s, p99 1.25 ms"
std::string ProgressLine(double elapsed_s, const Totals& now, const Totals& before, double span_s);

// Writes a progress line of `recorder` through `write_line` every interval, from a thread
// of its own, until stopped or destroyed. write_line gets the line without a line feed and
// must be thread-safe with the rest of the output.
// REQUIRES: `recorder` outlives the Progress (stop it before the Recorder goes).
class Progress {
 public:
  Progress(const Recorder& recorder, std::chrono::nanoseconds interval,
           std::function<void(std::string_view line)> write_line);
  ~Progress() { Stop(); }

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Returns once no line is being written and none will be. Idempotent.
  void Stop() { ticker_.reset(); }

 private:
  void Tick();

  const Recorder& recorder_;
  const std::function<void(std::string_view)> write_line_;
  Totals before_;          // used by the ticker thread only
  int64_t before_ns_ = 0;  // elapsed at before_
  std::unique_ptr<Ticker> ticker_;
};

}  // namespace report

#endif  // CHAINPERF_REPORT_PROGRESS_H_
