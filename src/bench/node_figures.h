// NodeFigures: the figures of each node of a run over several nodes (report::KeyedFigures),
// recorded as the calls are sent and answered: sent and rerouted on the node a call went to
// first, its outcome and its response and service times on the node that answered it; with
// commits followed on every node (bench/network_commits.h), each node's sights of the writes,
// their propagation lags and its height lag; stale reads on the node that answered them.
//
// Thread-safe: a lock per node (the sender's thread sends, the transports' threads answer).
#ifndef CHAINPERF_BENCH_NODE_FIGURES_H_
#define CHAINPERF_BENCH_NODE_FIGURES_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "report/model/recorder.h"
#include "report/model/run.h"

namespace bench {

class NodeFigures {
 public:
  // One entry per node, keyed by its address as listed.
  explicit NodeFigures(const std::vector<std::string>& nodes);

  void Sent(int node);
  void Rerouted(int node);
  // The answer of a call on `node` (response and service times in nanoseconds).
  void Answered(int node, report::Outcome outcome, int code, int64_t response_ns,
                int64_t service_ns);
  // A call on `node` that left it and got no answer (bench/sender.h's in doubt).
  void InDoubt(int node);
  // A write seen on `node` `commit_ns` after its intended time and `propagation_ns` after its
  // first sight on any node (none: not known), and such a sight taken back.
  void Committed(int node, int64_t commit_ns, std::optional<int64_t> propagation_ns);
  void Retracted(int node, int64_t commit_ns, std::optional<int64_t> propagation_ns);
  // A poll of `node`'s tip, `blocks` below the highest tip of the nodes.
  void HeightLag(int node, int64_t blocks);
  // A read answered by `node` that was stale by `ns` (bench/staleness.h).
  void StaleRead(int node, int64_t ns);
  // The figures so far, in the nodes' order.
  std::vector<report::KeyedFigures> Take() const;

 private:
  struct Node {
    mutable std::mutex mu;
    report::KeyedFigures figures;  // guarded by mu
  };
  std::vector<std::unique_ptr<Node>> nodes_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_NODE_FIGURES_H_
