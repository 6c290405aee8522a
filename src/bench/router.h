// Router: which node of a network each arrival goes to, which nodes are healthy, and when an
// ejected node is tried again. Pure logic over a clock the caller passes in (nanoseconds,
// any origin), so its rules are tested as tables over a fake clock.
//
//  - Routing (RoutePlan): round-robin over the healthy nodes; sticky, each signing key on one
//    node (its home, key mod nodes) so that its writes arrive in order, moved to the next
//    healthy node only while its home is ejected; weighted, the healthy nodes in proportion to
//    their weights (smooth weighted round-robin: over any window of sum-of-weights arrivals
//    each node gets its weight's share, spread out, not in bursts).
//  - Ejection: a node is ejected after Health::eject_after calls in a row that got no answer
//    from it (Outcome::kNoAnswer: refused or reset connections, Unavailable), or when it
//    answered nothing for Health::silence_ns while calls to it were out. Its arrivals go to the
//    healthy nodes from the next one on.
//  - Probe: an ejected node gets one arrival Health::probe_every_ns after its ejection (and
//    after each probe that got no answer); an answer (any status but no answer) makes it
//    healthy again, and it gets its share from the next arrival. In sticky routing the probe is
//    an arrival of a key whose home is that node; that key, and every key of its home, goes
//    back there when it is healthy again.
//  - When every node is ejected, Route answers nothing: the arrival is not sent (and a probe
//    is still made when one is due).
//
// Not thread-safe: one thread (the sender's) routes and reports the answers.
#ifndef CHAINPERF_BENCH_ROUTER_H_
#define CHAINPERF_BENCH_ROUTER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace bench {

enum class RouteKind { kRoundRobin, kSticky, kWeighted };

struct RoutePlan {
  RouteKind kind = RouteKind::kRoundRobin;
  std::vector<int64_t> weights;  // kWeighted: one positive weight per node
};

// `round-robin`, `sticky` or `weighted:W,W,...` (whole positive weights, one per node: the
// count is checked against the nodes by CheckRoutePlan).
common::Result<RoutePlan> ParseRoutePlan(std::string_view text);
// The plan's text as ParseRoutePlan reads it.
std::string RoutePlanText(const RoutePlan& plan);
// An error when `plan` does not fit `nodes` nodes (weights of another count).
common::Error CheckRoutePlan(const RoutePlan& plan, int nodes);

struct Health {
  int eject_after = 3;                     // calls in a row without an answer
  int64_t silence_ns = 2'000'000'000;      // no answer while calls were out
  int64_t probe_every_ns = 1'000'000'000;  // from an ejection to its probe
};

enum class Outcome {
  kAnswer,    // the node answered: accepted, refused, or any status but Unavailable
  kNoAnswer,  // refused or reset connection, Unavailable: the node did not answer
};

class Router {
 public:
  Router(int nodes, RoutePlan plan, Health health);

  // The node for the arrival of signing key `key` at `now_ns`, or nothing when every node is
  // ejected and no probe is due. Counts the call as out on that node.
  std::optional<int> Route(uint64_t key, int64_t now_ns);
  // Another node for a call that never left `from` (its key `key`): the node Route would pick
  // with `from` left out, or nothing. Counts the call as out on it.
  std::optional<int> Reroute(int from, uint64_t key, int64_t now_ns);
  // The end of a call that went to `node`.
  void Ended(int node, Outcome outcome, int64_t now_ns);
  // A call routed to `node` and then not sent (the arrival was dropped or the run stopped).
  void Withdrawn(int node);

  bool healthy(int node) const { return !nodes_[node].ejected; }
  int nodes() const { return static_cast<int>(nodes_.size()); }
  // How often `node` was ejected.
  int64_t ejections(int node) const { return nodes_[node].ejections; }

 private:
  struct Node {
    bool ejected = false;
    int64_t ejections = 0;
    int failures_in_a_row = 0;
    int64_t out = 0;             // calls routed and not yet ended
    int64_t quiet_since_ns = 0;  // the last answer, or the first call out after it
    bool probing = false;        // its probe is out
    int64_t probe_at_ns = 0;     // when an ejected node's next probe is due
    int64_t current_weight = 0;  // smooth weighted round-robin
  };

  void Eject(int node, int64_t now_ns);
  // Ejects the nodes that were silent too long.
  void CheckSilence(int64_t now_ns);
  // A node whose probe is due for `key`'s arrival, or nothing.
  std::optional<int> DueProbe(uint64_t key, int64_t now_ns);
  // The healthy node for `key` by the plan, `skip` left out.
  std::optional<int> Choose(uint64_t key, std::optional<int> skip);
  void Out(int node, int64_t now_ns);

  const RoutePlan plan_;
  const Health health_;
  std::vector<Node> nodes_;
  uint64_t cursor_ = 0;  // round-robin's next node
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_ROUTER_H_
