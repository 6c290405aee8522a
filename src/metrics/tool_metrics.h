// The metrics of the tool's runs: what a command sent and how it ended, read from the run's
// recorder when a scrape asks, so that recording a call costs nothing more than the run's own
// measurement does.
//
// Exported (all with the label command="<command name>"):
//   chainperf_calls_total{outcome, code}   calls answered: outcome "accepted" or "refused" with
//                                          code "OK", or "failed" with the gRPC status name
//   chainperf_offered_total                arrivals the schedule made (open-loop runs)
//   chainperf_sent_total                   calls handed to gRPC (open-loop runs)
//   chainperf_dropped_total                arrivals not sent: the in-flight cap was reached
//                                          (open-loop runs)
//   chainperf_committed_total              accepted transactions seen in a block
//   chainperf_in_flight                    calls sent and not yet answered
//   chainperf_target_arrivals_per_second   the rate the run aims at now
//   chainperf_response_seconds             histogram: intended start to answer
//   chainperf_service_seconds              histogram: hand-over to gRPC to answer
//   chainperf_commit_seconds               histogram: intended start to commit seen (runs
//                                          that follow the node's blocks)
// A figure a run does not measure is left out rather than exported as 0.
#ifndef CHAINPERF_METRICS_TOOL_METRICS_H_
#define CHAINPERF_METRICS_TOOL_METRICS_H_

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/run.h"

namespace metrics {

// A run's figures at one moment: the run so far, and what the record does not hold. Plain
// value.
struct ToolState {
  report::Run run;  // counters and histograms; loop and commit_tracking say which count
  std::optional<int64_t> in_flight;
  std::optional<double> target_rate;
};

// The metric families of `state` for the command `command`.
std::vector<prometheus::MetricFamily> ToolFamilies(std::string_view command,
                                                   const ToolState& state);

// A source of the endpoint: asks `read` for the figures at every scrape until Freeze.
// Thread-safe.
class ToolMetrics : public prometheus::Collectable {
 public:
  ToolMetrics(std::string command, std::function<ToolState()> read);

  std::vector<prometheus::MetricFamily> Collect() const override;

  // From now on every scrape answers `final` (the figures of the run's report); once Freeze
  // returns, `read` is not running and is never called again.
  void Freeze(ToolState final);

 private:
  const std::string command_;
  const std::function<ToolState()> read_;
  mutable std::mutex mu_;
  std::optional<ToolState> final_;  // guarded by mu_
};

}  // namespace metrics

#endif  // CHAINPERF_METRICS_TOOL_METRICS_H_
