// The texts of a run for people: the summary for standard error when a run ends, and the
// progress lines while it goes on. One summary and one progress line for every command; their
// sections follow what the run holds (an open-loop run's arrivals, commits where they were
// followed, signing where the run signed).
#ifndef CHAINPERF_REPORT_MODEL_SUMMARY_H_
#define CHAINPERF_REPORT_MODEL_SUMMARY_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "report/model/recorder.h"
#include "report/model/run.h"
#include "report/model/ticker.h"

namespace report {

// Refusal texts the summary names; the rest are added up in one line.
inline constexpr size_t kSummaryRefusalTexts = 5;

// The "commit block" row (the block's blockTime less the send, in whole seconds) is shown only
// when the commit latency's p50 is at least this: below it whole seconds say nothing.
inline constexpr int64_t kCommitBlockRowNs = 10'000'000'000;

// The summary, one line per figure, each ending in a line feed, the thresholds' verdicts last.
// Pure.
std::string Summary(const Run& run);

// Whether to print the summary: CHAINPERF_SUMMARY=1 asks for it, =0 refuses it, otherwise
// (unset or anything else) it is printed when standard error is a terminal. `env` is the
// variable's value or null, as from getenv. For a value that is set, not empty and neither 1
// nor 0, `warning` (when given) gets one line saying it is ignored, and is left alone
// otherwise.
bool ShouldPrintSummary(bool stderr_is_terminal, const char* env, std::string* warning = nullptr);

// Progress lines come at most this often, whatever is asked for.
inline constexpr std::chrono::nanoseconds kMinProgressInterval = std::chrono::milliseconds(10);

// The interval CHAINPERF_PROGRESS asks for: a positive decimal number of seconds
// (common::ParseDecimal, after any leading blanks), at most 1000000, raised to
// kMinProgressInterval. Anything else (unset, empty, zero, negative, not a number, trailing
// text) turns progress off; for a value that is set, not empty and not such a number,
// `warning` (when given) gets one line saying it is ignored, and is left alone otherwise.
std::optional<std::chrono::nanoseconds> ProgressInterval(const char* env,
                                                         std::string* warning = nullptr);

// One progress line (no line feed) at `elapsed_s` into the run, from the run so far (`now`,
// whose loop and commit_tracking say which figures it has) and as it was `span_s` seconds
// before. A closed-loop run:
//   "progress 10.0 s: 10000 calls, 9990 accepted, 5 refused, 5 failed, 1000/s, p99 1.25 ms"
// (the service time's p99 over the span); an open-loop run:
//   "progress 10.0 s: offered 10000, sent 10000, dropped 0, accepted 9990, refused 5,
//    failed 5, committed 9000, in flight 12, 1000/s, response p99 1.25 ms"
std::string ProgressLine(double elapsed_s, const Run& now, const Run& before, double span_s,
                         uint64_t in_flight);

// Writes a progress line of `recorder` through `write_line` every interval, from a thread of
// its own, until stopped or destroyed; nothing before the run's time 0. `shape` gives the
// run's loop and whether it follows commits. write_line gets the line without a line feed and
// must be thread-safe with the rest of the output.
// REQUIRES: `recorder` outlives the Progress (stop it before the Recorder goes).
class Progress {
 public:
  Progress(const Recorder& recorder, std::chrono::nanoseconds interval, Loop loop,
           bool commit_tracking, std::function<void(std::string_view line)> write_line);
  ~Progress() { Stop(); }

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Returns once no line is being written and none will be. Idempotent.
  void Stop() { ticker_.reset(); }

 private:
  void Tick();

  const Recorder& recorder_;
  const Loop loop_;
  const bool commit_tracking_;
  const std::function<void(std::string_view)> write_line_;
  Run before_;             // used by the ticker thread only
  int64_t before_ns_ = 0;  // the run's clock at before_
  std::unique_ptr<Ticker> ticker_;
};

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_SUMMARY_H_
