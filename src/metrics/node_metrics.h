// The development node's metrics: the calls it served, and its chain as a scrape finds it.
//
// Exported:
//   chainperf_devnode_calls_total{method, code}     calls answered, by method
//                                                   ("SendTransaction") and gRPC status name
//   chainperf_devnode_mempool_transactions          transactions waiting for a block
//   chainperf_devnode_height                        height of the last block
//   chainperf_devnode_committed_transactions_total  transactions in blocks
//   chainperf_devnode_block_production_seconds      histogram: time to make one block
//
// Thread-safe.
#ifndef CHAINPERF_METRICS_NODE_METRICS_H_
#define CHAINPERF_METRICS_NODE_METRICS_H_

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/histogram.h"
#include "report/model/run.h"

namespace metrics {

// The chain at one moment. Plain value.
struct NodeState {
  uint64_t mempool = 0;
  uint64_t height = 0;
  uint64_t committed = 0;
};

class NodeMetrics : public prometheus::Collectable {
 public:
  // `state` is asked at every scrape, from the exposer's threads; it must stay callable for
  // the life of this object.
  explicit NodeMetrics(std::function<NodeState()> state);

  // One call of `method` (the last part of the full name is kept: "/types.grpcservice/Version"
  // counts as "Version") answered with gRPC status `code`.
  void RecordCall(std::string_view method, int code);

  // One block made in `ns` nanoseconds.
  void RecordBlock(int64_t ns);

  std::vector<prometheus::MetricFamily> Collect() const override;

 private:
  const std::function<NodeState()> state_;
  mutable std::mutex mu_;
  // Calls by method, then by status code.
  std::map<std::string, std::array<uint64_t, report::kStatusSlots>, std::less<>>
      calls_;                           // guarded by mu_
  report::Histogram block_production_;  // guarded by mu_
};

}  // namespace metrics

#endif  // CHAINPERF_METRICS_NODE_METRICS_H_
