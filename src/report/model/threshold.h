// Pass/fail thresholds on a benchmark run: "METRIC OP VALUE", such as "response_p99 < 250ms",
// "error_rate <= 1%" or "committed_tps >= 900".
//
// Metrics:
//   response_p50|p90|p99|p999|max, service_*, commit_*   durations: 250ms, 2s, 1.5s, 800us, 1m
//   error_rate          (refused + failed) / calls that ended          fraction (0.01) or 1%
//   drop_rate           dropped / offered                              fraction or percentage
//   not_committed_rate  not committed / accepted                       fraction or percentage
//   achieved_ratio      sent / offered                                 fraction or percentage
//   not_sent_rate       not sent (tool behind) / offered               fraction or percentage
//   committed_tps       committed / wall seconds                       number, "/s" allowed
//   tool_bound          1 when the run's verdict is tool-bound, else 0  0 or 1 ("tool_bound < 1":
//                       the figures must describe the node)
// Operators: < <= > >= (the threshold passes when "measured OP value" holds).
//
// A threshold whose metric has nothing to measure (no commits, nothing offered) has no data:
// that fails the verdict at the end of a run, and is skipped while the run is going on.
//
// Pure functions over plain values; thread-safe.
#ifndef CHAINPERF_REPORT_MODEL_THRESHOLD_H_
#define CHAINPERF_REPORT_MODEL_THRESHOLD_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "report/model/histogram.h"

namespace report {

enum class ThresholdOp { kLess, kLessEqual, kGreater, kGreaterEqual };

struct Threshold {
  std::string text;    // as written, spaces normalised: "response_p99 < 250ms"
  std::string metric;  // "response_p99"
  ThresholdOp op = ThresholdOp::kLess;
  double value = 0;  // ns for durations, a fraction for rates and ratios, per second for tps
};

// Parses one expression. The error is one line that names the expression and what is wrong.
[[nodiscard]] common::Result<Threshold> ParseThreshold(std::string_view expr);

// What thresholds are measured on: the totals of a run, or of the run so far.
// REQUIRES: the histograms outlive the call that reads them (null reads as empty).
struct ThresholdInput {
  uint64_t offered = 0;
  uint64_t sent = 0;
  uint64_t dropped = 0;
  uint64_t accepted = 0;
  uint64_t refused = 0;
  uint64_t failed = 0;
  uint64_t committed = 0;
  uint64_t not_committed = 0;
  uint64_t not_sent = 0;
  std::optional<bool> tool_bound;  // open-loop runs, once judged
  double wall_s = 0;
  const Histogram* response = nullptr;
  const Histogram* service = nullptr;
  const Histogram* commit = nullptr;
};

// Whether the run is over (every figure final) or still going on.
enum class RunPhase { kFinal, kRunning };

struct ThresholdResult {
  std::string threshold;  // Threshold::text
  bool has_data = false;
  double measured = 0;        // in the threshold's unit; 0 without data
  std::string measured_text;  // "312 ms", "2.50%", "950/s", "no data"
  bool passed = false;

  friend bool operator==(const ThresholdResult&, const ThresholdResult&) = default;
};

// Checks every threshold against `in`, in order. While kRunning, thresholds without data and
// those known only at the end (committed_tps, not_committed_rate: commits trail the sends and
// the uncommitted are counted after the commit timeout) are left out of the result.
std::vector<ThresholdResult> EvaluateThresholds(const std::vector<Threshold>& thresholds,
                                                const ThresholdInput& in,
                                                RunPhase phase = RunPhase::kFinal);

// True when every result passed.
bool AllPassed(const std::vector<ThresholdResult>& results);

// "threshold failed: response_p99 < 250ms (measured 312 ms)" for each failed result, one line
// each, ending in a line feed; empty when all passed.
std::string ThresholdFailures(const std::vector<ThresholdResult>& results);

// The results as a JSON array of {threshold, measured, measured_text, passed}; measured is
// null without data.
nlohmann::ordered_json ThresholdsJson(const std::vector<ThresholdResult>& results);

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_THRESHOLD_H_
