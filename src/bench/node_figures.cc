/*
 * Keeps a separate record for each node behind that node's own mutex, so threads reporting on
 * different nodes do not wait for one another. Callers name a node by its position in the list
 * given to the constructor, and that index must be within the list. Counters and histograms change
 * together under the lock, and Take copies them out while a run may still be recording.
 */
#include "bench/node_figures.h"

#include <algorithm>

namespace bench {

// A mutex cannot be moved, so the nodes sit behind pointers and the vector can grow.
NodeFigures::NodeFigures(const std::vector<std::string>& nodes) {
  for (const std::string& key : nodes) {
    nodes_.push_back(std::make_unique<Node>());
    nodes_.back()->figures.key = key;
  }
}

void NodeFigures::Sent(int node) {
  std::lock_guard<std::mutex> lock(nodes_[node]->mu);
  ++nodes_[node]->figures.figures.counters.sent;
}

void NodeFigures::Rerouted(int node) {
  std::lock_guard<std::mutex> lock(nodes_[node]->mu);
  ++nodes_[node]->figures.figures.counters.rerouted;
}

void NodeFigures::Answered(int node, report::Outcome outcome, int code, int64_t response_ns,
                           int64_t service_ns) {
  Node& n = *nodes_[node];
  std::lock_guard<std::mutex> lock(n.mu);
  report::Figures& f = n.figures.figures;
  switch (outcome) {
    case report::Outcome::kAccepted:
      ++f.counters.accepted;
      break;
    case report::Outcome::kRefused:
      ++f.counters.refused;
      break;
    case report::Outcome::kFailed:
      ++f.counters.failed;
      ++f.counters.failed_by_code[report::StatusSlot(code)];
      break;
  }
  f.response.Record(response_ns);
  f.service.Record(service_ns);
}

void NodeFigures::InDoubt(int node) {
  std::lock_guard<std::mutex> lock(nodes_[node]->mu);
  ++nodes_[node]->figures.figures.counters.in_doubt;
}

void NodeFigures::Committed(int node, int64_t commit_ns, std::optional<int64_t> propagation_ns) {
  Node& n = *nodes_[node];
  std::lock_guard<std::mutex> lock(n.mu);
  report::Figures& f = n.figures.figures;
  ++f.counters.committed;
  f.commit.Record(commit_ns);
  if (propagation_ns) f.propagation.Record(*propagation_ns);
}

void NodeFigures::Retracted(int node, int64_t commit_ns, std::optional<int64_t> propagation_ns) {
  Node& n = *nodes_[node];
  std::lock_guard<std::mutex> lock(n.mu);
  report::Figures& f = n.figures.figures;
  // With nothing counted the call changes nothing, which keeps the count from passing below zero.
  // Otherwise the caller passes the times it gave to Committed, since those are what leave the
  // histograms.
  if (f.counters.committed == 0) return;
  --f.counters.committed;
  f.commit.Remove(commit_ns);
  if (propagation_ns) f.propagation.Remove(*propagation_ns);
}

void NodeFigures::HeightLag(int node, int64_t blocks) {
  Node& n = *nodes_[node];
  std::lock_guard<std::mutex> lock(n.mu);
  ++n.figures.figures.counters.height_lag_polls;
  // A node ahead counts as 0, yet its poll counts: lags of 2, 0 and -1 add 3 polls and 2 blocks.
  n.figures.figures.counters.height_lag_blocks +=
      static_cast<uint64_t>(std::max<int64_t>(0, blocks));
}

void NodeFigures::StaleRead(int node, int64_t ns) {
  Node& n = *nodes_[node];
  std::lock_guard<std::mutex> lock(n.mu);
  ++n.figures.figures.counters.stale_reads;
  n.figures.figures.staleness.Record(ns);
}

// Nodes are copied one after another, so the copies may be from slightly different moments.
std::vector<report::KeyedFigures> NodeFigures::Take() const {
  std::vector<report::KeyedFigures> out;
  for (const auto& n : nodes_) {
    std::lock_guard<std::mutex> lock(n->mu);
    out.push_back(n->figures);
  }
  return out;
}

}  // namespace bench
