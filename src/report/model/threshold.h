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
// Over several nodes, METRIC@NODE is measured on that node's figures alone (Run::nodes, NODE
// its address as listed: "response_p99@127.0.0.2 < 50ms", "error_rate@[::1] < 1%"); a node the
// run did not have, or a figure not kept per node (commits, arrivals), has no data.
//
// In a mix, METRIC@workload:NAME is measured on that workload's figures alone (Run::workloads,
// NAME as the mix names it: "response_p99@workload:get < 50ms", "drop_rate@workload:norm < 1%",
// "commit_p99@workload:norm < 2s"); a workload the run did not have has no data. The
// "workload:" before the name keeps it apart from METRIC@NODE.
//
// A threshold whose metric has nothing to measure (no commits, nothing offered) has no data:
// that fails the verdict at the end of a run, and is skipped while the run is going on.
//
// Pure functions over plain values; thread-safe.
#ifndef CHAINPERF_REPORT_MODEL_THRESHOLD_H_
#define CHAINPERF_REPORT_MODEL_THRESHOLD_H_

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "report/model/catalogue.h"
#include "report/model/histogram.h"
#include "report/model/run.h"

namespace report {

enum class ThresholdOp { kLess, kLessEqual, kGreater, kGreaterEqual };

// What a metric measures: a latency at a percentile or its maximum, or one figure of the
// counters. Readers of a threshold (capacity's judge, the pages) switch on it and on the
// latency, never on the metric's name.
enum class MetricKind {
  kLatency,
  kErrorRate,
  kDropRate,
  kNotCommittedRate,
  kAchievedRatio,
  kNotSentRate,
  kCommittedTps,
  kToolBound,
};

struct Threshold {
  std::string text;    // as written, spaces normalised: "response_p99 < 250ms"
  std::string metric;  // "response_p99"
  MetricKind kind = MetricKind::kLatency;
  Latency latency = Latency::kResponse;  // kind kLatency: which one (LatencyField::thresholds)
  double quantile = 0;                   // kind kLatency: a kPercentiles q, 1 for the maximum
  ThresholdOp op = ThresholdOp::kLess;
  double value = 0;  // ns for durations, a fraction for rates and ratios, per second for tps
  // METRIC@NODE or METRIC@workload:NAME: measured on that key's figures in kKeyedDimensions[
  // dimension]; an empty key: on the run's.
  std::string key;
  size_t dimension = 0;
};

// Parses one expression. The error is one line that names the expression and what is wrong.
[[nodiscard]] common::Result<Threshold> ParseThreshold(std::string_view expr);

// Whether `t` is measured on commits, so that it needs the node's blocks followed.
bool NeedsCommits(const Threshold& t);

// What thresholds are measured on: the totals of a run, or of the run so far.
// REQUIRES: the histograms outlive the call that reads them (null reads as empty).
struct ThresholdInput {
  Counters counters;
  std::optional<bool> tool_bound;  // open-loop runs, once judged
  double wall_s = 0;
  const Histogram* response = nullptr;
  const Histogram* service = nullptr;
  const Histogram* commit = nullptr;
  // Each keyed dimension's figures (kKeyedDimensions' order), for METRIC@KEY; null: none.
  std::array<const std::vector<KeyedFigures>*, std::size(kKeyedDimensions)> keyed{};
};

// The figures of `run` that thresholds are checked against. The record must outlive the
// result, which points at its histograms.
ThresholdInput ThresholdInputOf(const Run& run);

// Whether the run is over (every figure final) or still going on.
enum class RunPhase { kFinal, kRunning };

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
