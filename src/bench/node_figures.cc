#include "bench/node_figures.h"

namespace bench {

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

std::vector<report::KeyedFigures> NodeFigures::Take() const {
  std::vector<report::KeyedFigures> out;
  for (const auto& n : nodes_) {
    std::lock_guard<std::mutex> lock(n->mu);
    out.push_back(n->figures);
  }
  return out;
}

}  // namespace bench
