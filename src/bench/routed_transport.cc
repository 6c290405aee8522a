// Several nodes' transports behind one: the router picks each call's node, the answers tell
// the router who is healthy, and a call that never left its node goes to another.
#include <mutex>
#include <utility>
#include <vector>

#include "bench/transport.h"
#include "report/model/recorder.h"

namespace bench {
namespace {

constexpr int kNoNode = -1;
constexpr int kUnavailable = 14;

// A call prepared when no node was healthy: answered Unavailable when started.
struct NoNodeCall final : TransportCall {};

class RoutedTransport final : public Transport {
 public:
  RoutedTransport(int nodes, const NodeTransportMaker& make, Router router, AnswerFn answered,
                  RouteCounts* counts)
      : router_(std::move(router)),
        told_(static_cast<size_t>(nodes), false),
        answered_(std::move(answered)),
        counts_(counts) {
    for (int i = 0; i < nodes; ++i) {
      nodes_.push_back(make(i, [this, i](TransportCall& call, const TransportAnswer& answer) {
        Answered(i, call, answer);
      }));
    }
  }

  ~RoutedTransport() override {
    nodes_.clear();  // their threads end before the rest goes
  }

  TransportCall* Prepare(uint32_t method, std::string_view request, uint64_t seq) override {
    return Prepare(method, request, seq, seq);
  }

  TransportCall* Prepare(uint32_t method, std::string_view request, uint64_t seq,
                         uint64_t key) override {
    std::optional<int> node;
    {
      std::lock_guard<std::mutex> lock(mu_);
      node = router_.Route(key, report::NowNs());
      TellEjections();
    }
    if (!node) {
      auto* call = new NoNodeCall;
      call->node = kNoNode;
      call->key = key;
      return call;
    }
    TransportCall* call = nodes_[*node]->Prepare(method, request, seq);
    call->route = method;
    call->node = *node;
    call->key = key;
    call->request.assign(request);
    return call;
  }

  void Discard(TransportCall* call) override {
    if (call->node != kNoNode) {
      std::lock_guard<std::mutex> lock(mu_);
      router_.Withdrawn(call->node);
    }
    delete call;
  }

  void Start(TransportCall* call) override {
    StartRerouted();
    if (call->node == kNoNode) {
      answered_(*call,
                TransportAnswer{kUnavailable, "no node of the network is healthy", {}, true});
      delete call;
      return;
    }
    nodes_[call->node]->Start(call);
  }

  void Flush() override {
    StartRerouted();
    for (auto& node : nodes_) node->Flush();
  }

  bool Wait(int64_t until_ns) override {
    StartRerouted();
    // Nodes on one loop turn it for all in one Wait; nodes on threads of their own decline.
    for (auto& node : nodes_) {
      if (node->Wait(until_ns)) return true;
    }
    return false;
  }

 private:
  struct Reroute {
    int node;
    TransportCall* call;  // prepared on `node`
  };

  void Answered(int node, TransportCall& call, const TransportAnswer& answer) {
    const int64_t now = report::NowNs();
    const bool no_answer = answer.code == kUnavailable;
    std::optional<int> other;
    {
      std::lock_guard<std::mutex> lock(mu_);
      router_.Ended(node, no_answer ? Outcome::kNoAnswer : Outcome::kAnswer, now);
      TellEjections();
      if (answer.unsent) other = router_.Reroute(node, call.key, now);
      if (other) {
        // The same call again on another node; the failed one is freed by its transport.
        TransportCall* again = nodes_[*other]->Prepare(call.route, call.request, 0);
        again->route = call.route;
        again->check = call.check;
        again->due_ns = call.due_ns;
        again->sent_ns = call.sent_ns;
        again->hash = call.hash;
        again->node = *other;
        again->key = call.key;
        again->request = call.request;
        rerouted_.push_back(Reroute{*other, again});
      }
    }
    if (other) {
      if (counts_ != nullptr) {
        counts_->rerouted.fetch_add(1, std::memory_order_relaxed);
        if (counts_->nodes != nullptr) counts_->nodes->Rerouted(node);
      }
      return;
    }
    answered_(call, answer);
  }

  // Tells RouteCounts::ejected of the nodes ejected for the first time. REQUIRES: mu_ held.
  void TellEjections() {
    if (counts_ == nullptr || !counts_->ejected) return;
    for (int i = 0; i < router_.nodes(); ++i) {
      if (router_.ejections(i) > 0 && !told_[i]) {
        told_[i] = true;
        counts_->ejected(i);
      }
    }
  }

  // The rerouted calls, started on the sender's thread.
  void StartRerouted() {
    std::vector<Reroute> now;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (rerouted_.empty()) return;
      now.swap(rerouted_);
    }
    for (const Reroute& r : now) nodes_[r.node]->Start(r.call);
  }

  std::mutex mu_;
  Router router_;                  // guarded by mu_
  std::vector<Reroute> rerouted_;  // guarded by mu_
  std::vector<bool> told_;         // ejections told, per node; guarded by mu_
  const AnswerFn answered_;
  RouteCounts* const counts_;
  std::vector<std::unique_ptr<Transport>> nodes_;  // last: their threads end first
};

}  // namespace

std::unique_ptr<Transport> NewRoutedTransport(int nodes, const NodeTransportMaker& make,
                                              Router router, AnswerFn answered,
                                              RouteCounts* counts) {
  return std::make_unique<RoutedTransport>(nodes, make, std::move(router), std::move(answered),
                                           counts);
}

}  // namespace bench
