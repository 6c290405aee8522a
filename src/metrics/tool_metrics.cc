#include "metrics/tool_metrics.h"

#include <utility>

#include "metrics/family.h"
#include "report/model/catalogue.h"
#include "report/model/run.h"

namespace metrics {

using prometheus::MetricFamily;
using prometheus::MetricType;

namespace {

// The calls of `c` by outcome and gRPC status into `calls`, each series with `labels` first.
void AddCalls(MetricFamily& calls, const Labels& labels, const report::Counters& c) {
  const auto with = [&](std::string outcome, std::string code) {
    Labels out = labels;
    out.push_back({"outcome", std::move(outcome)});
    out.push_back({"code", std::move(code)});
    return out;
  };
  AddCounter(calls, with("accepted", "OK"), static_cast<double>(c.accepted));
  AddCounter(calls, with("refused", "OK"), static_cast<double>(c.refused));
  for (int code = 0; code < report::kStatusSlots; ++code) {
    if (c.failed_by_code[code] == 0) continue;
    AddCounter(calls, with("failed", std::string(report::StatusCodeName(code))),
               static_cast<double>(c.failed_by_code[code]));
  }
}

// Over several nodes, each node's figures again in families of their own, labelled by node: a
// sum over a family is then the network's, never counted twice.
void NodeFamilies(const std::string& cmd, const report::Run& run,
                  std::vector<MetricFamily>* out) {
  if (run.nodes.empty()) return;
  MetricFamily calls = NewFamily("chainperf_node_calls_total",
                                 "Calls answered by one node, by outcome and gRPC status.",
                                 MetricType::Counter);
  MetricFamily sent = NewFamily("chainperf_node_sent_total",
                                "Calls sent to one node first.", MetricType::Counter);
  MetricFamily rerouted =
      NewFamily("chainperf_node_rerouted_total",
                "Calls that never left one node and went to another.", MetricType::Counter);
  // A node's commits and propagation lag when a watcher followed every node.
  bool node_commits = run.commit_tracking;
  for (const report::KeyedFigures& k : run.nodes) {
    node_commits &= k.figures.counters.height_lag_polls > 0;
  }
  const auto per_node = [node_commits](const report::LatencyField& l) {
    if (l.latency == report::Latency::kCommit || l.latency == report::Latency::kPropagation) {
      return node_commits;
    }
    return l.service_level;
  };
  std::vector<MetricFamily> latencies;
  for (const report::LatencyField& l : report::kLatencies) {
    if (!per_node(l)) continue;
    latencies.push_back(NewFamily("chainperf_node_" + std::string(l.name) + "_seconds",
                                  std::string(l.description) + " On one node.",
                                  MetricType::Histogram));
  }
  for (const report::KeyedFigures& k : run.nodes) {
    const report::Counters& c = k.figures.counters;
    const Labels node = {{"command", cmd}, {"node", k.key}};
    AddCalls(calls, node, c);
    AddCounter(sent, node, static_cast<double>(c.sent));
    AddCounter(rerouted, node, static_cast<double>(c.rerouted));
    size_t i = 0;
    for (const report::LatencyField& l : report::kLatencies) {
      if (!per_node(l)) continue;
      AddHistogram(latencies[i++], node, k.figures.*l.member);
    }
  }
  out->push_back(std::move(calls));
  out->push_back(std::move(sent));
  out->push_back(std::move(rerouted));
  for (MetricFamily& f : latencies) out->push_back(std::move(f));
}

}  // namespace

std::vector<MetricFamily> ToolFamilies(std::string_view command, const ToolState& state) {
  const std::string cmd(command);
  std::vector<MetricFamily> out;

  MetricFamily calls = NewFamily(
      "chainperf_calls_total", "Calls answered, by outcome and gRPC status.", MetricType::Counter);
  const report::Run& run = state.run;
  const report::Counters& c = run.counters;
  AddCalls(calls, {{"command", cmd}}, c);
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

  // The latencies of the service level, in seconds; commits only when they were followed.
  for (const report::LatencyField& l : report::kLatencies) {
    if (!l.service_level || (l.latency == report::Latency::kCommit && !run.commit_tracking)) {
      continue;
    }
    out.push_back(NewFamily("chainperf_" + std::string(l.name) + "_seconds",
                            std::string(l.description), MetricType::Histogram));
    AddHistogram(out.back(), {{"command", cmd}}, run.*l.member);
  }
  NodeFamilies(cmd, run, &out);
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
