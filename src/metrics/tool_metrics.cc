#include "metrics/tool_metrics.h"

#include <utility>

#include "metrics/family.h"
#include "report/model/run.h"

namespace metrics {

using prometheus::MetricFamily;
using prometheus::MetricType;

std::vector<MetricFamily> ToolFamilies(std::string_view command, const ToolState& state) {
  const std::string cmd(command);
  std::vector<MetricFamily> out;

  MetricFamily calls = NewFamily(
      "chainperf_calls_total", "Calls answered, by outcome and gRPC status.", MetricType::Counter);
  const report::Run& run = state.run;
  const report::Counters& c = run.counters;
  AddCounter(calls, {{"command", cmd}, {"outcome", "accepted"}, {"code", "OK"}},
             static_cast<double>(c.accepted));
  AddCounter(calls, {{"command", cmd}, {"outcome", "refused"}, {"code", "OK"}},
             static_cast<double>(c.refused));
  for (int code = 0; code < report::kStatusSlots; ++code) {
    if (c.failed_by_code[code] == 0) continue;
    AddCounter(calls,
               {{"command", cmd},
                {"outcome", "failed"},
                {"code", std::string(report::StatusCodeName(code))}},
               static_cast<double>(c.failed_by_code[code]));
  }
  out.push_back(std::move(calls));

  const bool open = run.loop == report::Loop::kOpen;
  auto counter = [&](bool shown, uint64_t v, const char* name, const char* help) {
    if (!shown) return;
    out.push_back(NewFamily(name, help, MetricType::Counter));
    AddCounter(out.back(), {{"command", cmd}}, static_cast<double>(v));
  };
  counter(open, c.offered, "chainperf_offered_total", "Arrivals the schedule made.");
  counter(open, c.sent, "chainperf_sent_total", "Calls handed to gRPC.");
  counter(open, c.dropped, "chainperf_dropped_total",
          "Arrivals not sent because the in-flight cap was reached.");
  counter(run.commit_tracking, c.committed, "chainperf_committed_total",
          "Accepted transactions seen in a block.");

  auto gauge = [&](std::optional<double> v, const char* name, const char* help) {
    if (!v) return;
    out.push_back(NewFamily(name, help, MetricType::Gauge));
    AddGauge(out.back(), {{"command", cmd}}, *v);
  };
  gauge(
      state.in_flight ? std::optional<double>(static_cast<double>(*state.in_flight)) : std::nullopt,
      "chainperf_in_flight", "Calls sent and not yet answered.");
  gauge(state.target_rate, "chainperf_target_arrivals_per_second",
        "The arrival rate the run aims at now.");

  auto histogram = [&](bool shown, const report::Histogram& h, const char* name,
                       const char* help) {
    if (!shown) return;
    out.push_back(NewFamily(name, help, MetricType::Histogram));
    AddHistogram(out.back(), {{"command", cmd}}, h);
  };
  histogram(true, run.response, "chainperf_response_seconds",
            "From a call's intended start to its answer.");
  histogram(true, run.service, "chainperf_service_seconds",
            "From handing a call to gRPC to its answer.");
  histogram(run.commit_tracking, run.commit, "chainperf_commit_seconds",
            "From a transaction's intended start to the block that holds it being seen.");
  return out;
}

ToolMetrics::ToolMetrics(std::string command, std::function<ToolState()> read)
    : command_(std::move(command)), read_(std::move(read)) {}

std::vector<MetricFamily> ToolMetrics::Collect() const {
  // Reading under the lock makes Freeze a barrier: once it returns, `read_` is not running.
  std::lock_guard<std::mutex> lock(mu_);
  return ToolFamilies(command_, final_ ? *final_ : read_());
}

void ToolMetrics::Freeze(ToolState final) {
  std::lock_guard<std::mutex> lock(mu_);
  final_ = std::move(final);
}

}  // namespace metrics
