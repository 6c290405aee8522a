#include "metrics/node_metrics.h"

#include <utility>

#include "metrics/family.h"
#include "report/model/run.h"

namespace metrics {

using prometheus::MetricFamily;
using prometheus::MetricType;

NodeMetrics::NodeMetrics(std::function<NodeState()> state) : state_(std::move(state)) {}

void NodeMetrics::RecordCall(std::string_view method, int code) {
  if (size_t slash = method.rfind('/'); slash != std::string_view::npos) {
    method.remove_prefix(slash + 1);
  }
  std::lock_guard<std::mutex> lock(mu_);
  auto it = calls_.find(method);
  if (it == calls_.end()) it = calls_.emplace(std::string(method), decltype(it->second){}).first;
  ++it->second[code >= 0 && code < report::kStatusCodes ? code : report::kStatusCodes];
}

void NodeMetrics::RecordBlock(int64_t ns) {
  std::lock_guard<std::mutex> lock(mu_);
  block_production_.Record(ns);
}

std::vector<MetricFamily> NodeMetrics::Collect() const {
  const NodeState state = state_();
  std::vector<MetricFamily> out;
  out.push_back(NewFamily("chainperf_devnode_calls_total",
                          "Calls answered, by method and gRPC status.", MetricType::Counter));
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [method, by_code] : calls_) {
      for (int code = 0; code < report::kStatusSlots; ++code) {
        if (by_code[code] == 0) continue;
        AddCounter(out.back(),
                   {{"method", method}, {"code", std::string(report::StatusCodeName(code))}},
                   static_cast<double>(by_code[code]));
      }
    }
  }
  out.push_back(NewFamily("chainperf_devnode_mempool_transactions",
                          "Transactions waiting for a block.", MetricType::Gauge));
  AddGauge(out.back(), {}, static_cast<double>(state.mempool));
  out.push_back(
      NewFamily("chainperf_devnode_height", "Height of the last block.", MetricType::Gauge));
  AddGauge(out.back(), {}, static_cast<double>(state.height));
  out.push_back(NewFamily("chainperf_devnode_committed_transactions_total",
                          "Transactions in blocks.", MetricType::Counter));
  AddCounter(out.back(), {}, static_cast<double>(state.committed));
  out.push_back(NewFamily("chainperf_devnode_block_production_seconds",
                          "Time taken to make one block.", MetricType::Histogram));
  std::lock_guard<std::mutex> lock(mu_);
  AddHistogram(out.back(), {}, block_production_);
  return out;
}

}  // namespace metrics
