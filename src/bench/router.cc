/*
 * Turns a route text into a plan and picks a node for each call from that plan and from how
 * earlier calls ended. Route and Reroute count a call as out on its node; Ended or Withdrawn must
 * later take it off again. There is no timer or lock: silence and due probes are noticed only when
 * a call is routed, by the caller's clock, and callers must not overlap.
 */
#include "bench/router.h"

#include <utility>

#include "common/values.h"

namespace bench {

common::Result<RoutePlan> ParseRoutePlan(std::string_view text) {
  const auto bad = [&] {
    return common::Result<RoutePlan>{
        {}, common::Error::New("want round-robin, sticky or weighted:W,W,... (whole weights)")};
  };
  if (text == "round-robin") return {RoutePlan{RouteKind::kRoundRobin, {}}, {}};
  if (text == "sticky") return {RoutePlan{RouteKind::kSticky, {}}, {}};
  constexpr std::string_view kWeighted = "weighted:";
  if (!text.starts_with(kWeighted)) return bad();
  RoutePlan plan{RouteKind::kWeighted, {}};
  std::string_view rest = text.substr(kWeighted.size());
  while (true) {
    const size_t comma = rest.find(',');
    // Without a comma, substr(0, npos) takes the whole tail, so the last weight is read before the
    // loop ends.
    const auto weight = common::ParseCount(rest.substr(0, comma), 1, 1'000'000);
    if (!weight) return bad();
    plan.weights.push_back(*weight);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return {std::move(plan), {}};
}

std::string RoutePlanText(const RoutePlan& plan) {
  switch (plan.kind) {
    case RouteKind::kRoundRobin:
      return "round-robin";
    case RouteKind::kSticky:
      return "sticky";
    case RouteKind::kWeighted:
      break;
  }
  std::string out = "weighted:";
  for (size_t i = 0; i < plan.weights.size(); ++i) {
    if (i > 0) out += ",";
    out += std::to_string(plan.weights[i]);
  }
  return out;
}

// Choose reads weights[i] by node index, so a weighted plan must pass here before a Router gets
// it; a shorter list would be read past its end.
common::Error CheckRoutePlan(const RoutePlan& plan, int nodes) {
  if (plan.kind == RouteKind::kWeighted && static_cast<int>(plan.weights.size()) != nodes) {
    return common::Error::New("--route " + RoutePlanText(plan) + " gives " +
                              std::to_string(plan.weights.size()) + " weights for " +
                              std::to_string(nodes) + " nodes");
  }
  return {};
}

Router::Router(int nodes, RoutePlan plan, Health health)
    : plan_(std::move(plan)), health_(health), nodes_(static_cast<size_t>(nodes)) {}

std::optional<int> Router::Route(uint64_t key, int64_t now_ns) {
  // Runs before the choice, so a node just found silent is not picked for this arrival.
  CheckSilence(now_ns);
  std::optional<int> node = DueProbe(key, now_ns);
  if (!node) node = Choose(key, std::nullopt);
  if (node) Out(*node, now_ns);
  return node;
}

// Makes no probe: the call has already failed once, so it goes only to a node not ejected.
std::optional<int> Router::Reroute(int from, uint64_t key, int64_t now_ns) {
  CheckSilence(now_ns);
  std::optional<int> node = Choose(key, from);
  if (node) Out(*node, now_ns);
  return node;
}

void Router::Out(int node, int64_t now_ns) {
  Node& n = nodes_[node];
  // Idle time is not silence: without this, a first call after 10 s of rest would count as 10 s
  // without an answer.
  if (n.out == 0) n.quiet_since_ns = now_ns;
  ++n.out;
}

void Router::Ended(int node, Outcome outcome, int64_t now_ns) {
  Node& n = nodes_[node];
  if (n.out > 0) --n.out;
  const bool probe = n.probing;
  n.probing = false;
  if (outcome == Outcome::kAnswer) {
    n.failures_in_a_row = 0;
    n.quiet_since_ns = now_ns;
    n.ejected = false;  // a probe's answer lets it back
    return;
  }
  // Late failures of calls sent before the ejection neither count as a new ejection nor start a
  // new run of failures.
  if (n.ejected) {
    if (probe) n.probe_at_ns = now_ns + health_.probe_every_ns;
    return;
  }
  if (++n.failures_in_a_row >= health_.eject_after) Eject(node, now_ns);
}

void Router::Withdrawn(int node) {
  Node& n = nodes_[node];
  if (n.out > 0) --n.out;
  n.probing = false;  // a withdrawn probe is made again at the next arrival
}

// Leaves `out` alone, since calls still out are ended later through Ended.
void Router::Eject(int node, int64_t now_ns) {
  Node& n = nodes_[node];
  n.ejected = true;
  ++n.ejections;
  n.failures_in_a_row = 0;
  n.probing = false;
  n.probe_at_ns = now_ns + health_.probe_every_ns;
}

void Router::CheckSilence(int64_t now_ns) {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    // Skipping ejected nodes keeps probe_at_ns from being pushed back at every arrival.
    if (!n.ejected && n.out > 0 && now_ns - n.quiet_since_ns >= health_.silence_ns) {
      Eject(static_cast<int>(i), now_ns);
    }
  }
}

std::optional<int> Router::DueProbe(uint64_t key, int64_t now_ns) {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    if (!n.ejected || n.probing || now_ns < n.probe_at_ns) continue;
    if (plan_.kind == RouteKind::kSticky && key % nodes_.size() != i) continue;
    n.probing = true;
    return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<int> Router::Choose(uint64_t key, std::optional<int> skip) {
  const size_t count = nodes_.size();
  const auto usable = [&](size_t i) { return !nodes_[i].ejected && skip != static_cast<int>(i); };
  switch (plan_.kind) {
    case RouteKind::kSticky: {
      const size_t home = key % count;
      // With 3 nodes, key 7 has home 1; if that is ejected, 2 is tried, then 0.
      for (size_t step = 0; step < count; ++step) {
        if (usable((home + step) % count)) return static_cast<int>((home + step) % count);
      }
      return std::nullopt;
    }
    case RouteKind::kRoundRobin:
      for (size_t step = 0; step < count; ++step) {
        // The cursor also moves past unusable nodes, so the next call starts after the node
        // returned here.
        const size_t i = cursor_++ % count;
        if (usable(i)) return static_cast<int>(i);
      }
      return std::nullopt;
    case RouteKind::kWeighted: {
      int64_t total = 0;
      std::optional<size_t> best;
      for (size_t i = 0; i < count; ++i) {
        if (!usable(i)) continue;
        // Weights 2,1 from zero: 2,1 picks node 0 and leaves -1,1; then 1,2 picks node 1 and
        // leaves 1,-1; then 3,0 picks node 0 and leaves 0,0. Unusable nodes keep their value and
        // stay out of the total.
        nodes_[i].current_weight += plan_.weights[i];
        total += plan_.weights[i];
        if (!best || nodes_[i].current_weight > nodes_[*best].current_weight) best = i;
      }
      if (!best) return std::nullopt;
      nodes_[*best].current_weight -= total;
      return static_cast<int>(*best);
    }
  }
  return std::nullopt;
}

}  // namespace bench
