// NodeFigures: the figures of each node of a run over several nodes, keyed by the nodes'
// addresses as listed: sent and rerouted on the node a call went to first, its outcome and its
// response and service times on the node that answered it; with commits followed on every node
// (bench/network_commits.h), each node's sights of the writes, their propagation lags and its
// height lag; stale reads on the node that answered them.
#ifndef CHAINPERF_BENCH_NODE_FIGURES_H_
#define CHAINPERF_BENCH_NODE_FIGURES_H_

#include "bench/keyed_recorder.h"

namespace bench {

using NodeFigures = KeyedRecorder;

}  // namespace bench

#endif  // CHAINPERF_BENCH_NODE_FIGURES_H_
