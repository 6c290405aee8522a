/*
 * Turns the figures of a finished Run into sentences: which limits the tool hit and which node
 * differs from the rest. One small function per limit returns its sentence or nothing, and
 * kToolLimits ties each to its enum value and name, so JudgeTool only walks that table.
 * StandoutNode then compares the nodes with each other by failed share, response p99 and
 * propagation p99, and the first test that some node meets decides.
 */
#include "report/model/verdict.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/model/format.h"

namespace report {
namespace {

std::string Percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", share * 100);
  return buf;
}

using Reached = std::optional<std::string>;

Reached NotSent(const Run& run) {
  const Counters& c = run.counters;
  if (c.not_sent == 0) return std::nullopt;
  return std::to_string(c.not_sent) +
         " arrivals not sent: the sender was behind when the schedule ended";
}

Reached SigningNotReady(const Run& run) {
  const Counters& c = run.counters;
  const double sent = static_cast<double>(c.sent);
  // The test on sent comes first so that a run without sends never divides by zero. The bound is
  // strict: 100 of 10,000 is exactly 1% and passes as within it.
  if (!(sent > 0 && c.late_due_to_signing / sent > kLateShareLimit)) return std::nullopt;
  return "signing not ready: " + Percent(c.late_due_to_signing / sent) +
         " of sends waited for their signed write";
}

Reached Late(const Run& run) {
  const Counters& c = run.counters;
  const double sent = static_cast<double>(c.sent);
  // c.late includes the sends that waited for signing, so they are subtracted and not reported
  // twice: 500 late, all 500 for signing, leaves 0 here.
  if (!(sent > 0 && (c.late - c.late_due_to_signing) / sent > kLateShareLimit)) return std::nullopt;
  return Percent((c.late - c.late_due_to_signing) / sent) +
         " of sends more than 1 ms late: the sender could not keep the schedule";
}

Reached Dropped(const Run& run) {
  const Counters& c = run.counters;
  if (c.dropped == 0) return std::nullopt;
  return "the in-flight cap of " + std::to_string(run.max_inflight) +
         " was reached: " + std::to_string(c.dropped) + " arrivals dropped";
}

Reached WatcherBehind(const Run& run) {
  // Percentile is asked only once the histogram is known to hold samples.
  if (!(run.commit_tracking && run.watch.lag.count() > 0 &&
        run.watch.lag.Percentile(0.99) > kWatchLagLimitNs)) {
    return std::nullopt;
  }
  return "the commit watcher was " + FormatDuration(run.watch.lag.Percentile(0.99)) +
         " behind the node's tip (p99)";
}

Reached Cpu(const Run& run) {
  // Without a core count or an active time there is no share to compute, so nothing is reported.
  if (!(run.cores > 0 && run.active_s > 0)) return std::nullopt;
  const double share = run.tool_cpu_s / (run.active_s * run.cores);
  // 19 CPU seconds over 10 s on 2 cores is 19 / 20 = 95%. Unlike the late and lag limits, reaching
  // the bound exactly counts.
  if (share < kCpuShareLimit) return std::nullopt;
  return "the tool used " + Percent(share) + " of its " + std::to_string(run.cores) +
         (run.cores == 1 ? " core" : " cores");
}

}  // namespace

// The order here is the order of Verdict::limits. The size is fixed here and in the header, so a
// new limit changes both; an entry short would leave a null reached for JudgeTool to call.
const ToolLimitCheck kToolLimits[6] = {
    {ToolLimit::kNotSent, "not_sent", NotSent},
    {ToolLimit::kSigningNotReady, "signing_not_ready", SigningNotReady},
    {ToolLimit::kLate, "late", Late},
    {ToolLimit::kDropped, "dropped", Dropped},
    {ToolLimit::kWatcher, "watcher", WatcherBehind},
    {ToolLimit::kCpu, "cpu", Cpu},
};

std::string_view ToolLimitName(ToolLimit limit) {
  for (const ToolLimitCheck& l : kToolLimits) {
    if (l.limit == limit) return l.name;
  }
  return "unnamed";
}

Verdict JudgeTool(const Run& run) {
  Verdict v;
  for (const ToolLimitCheck& l : kToolLimits) {
    if (std::optional<std::string> measured = l.reached(run)) {
      v.tool_bound = true;
      v.limits.push_back({l.limit, std::move(*measured)});
    }
  }
  // Filled in whether or not a limit was reached; an empty string means that no node stands out.
  v.standout = StandoutNode(run).value_or("");
  return v;
}

namespace {

// The node whose writes reached it last, by far (kStandoutPropagationGapNs).
std::optional<std::string> StandoutByPropagation(const Run& run) {
  std::vector<std::pair<const KeyedFigures*, int64_t>> judged;  // (node, propagation p99)
  for (const KeyedFigures& k : run.nodes) {
    if (k.figures.propagation.count() < kStandoutMinCalls) continue;
    judged.emplace_back(&k, k.figures.propagation.Percentile(0.99));
  }
  // With one node left, the others' highest would stay 0 and the ratio test would hold for
  // whatever it measured.
  if (judged.size() < 2) return std::nullopt;
  for (size_t i = 0; i < judged.size(); ++i) {
    int64_t others = 0;
    for (size_t j = 0; j < judged.size(); ++j) {
      if (j != i) others = std::max(others, judged[j].second);
    }
    const int64_t p99 = judged[i].second;
    // The gap matters when the others are near 0, where the ratio alone is met by tiny lags. Lags
    // of 0, 12 and 210 ms name the last: 210 >= 36 and 198 >= 50.
    if (p99 >= kStandoutRatio * others && p99 - others >= kStandoutPropagationGapNs) {
      return judged[i].first->key + ": propagation lag p99 " + FormatDuration(p99) +
             ", the others' at most " + FormatDuration(others);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> StandoutNode(const Run& run) {
  struct Judged {
    const KeyedFigures* node;
    double failed_share;
    int64_t p99_ns;
  };
  std::vector<Judged> judged;
  for (const KeyedFigures& k : run.nodes) {
    const uint64_t answered = k.figures.counters.calls();
    // Nodes under the minimum are dropped as candidates and as yardsticks alike; it also keeps the
    // division below from a zero divisor.
    if (answered < kStandoutMinCalls) continue;
    judged.push_back({&k, static_cast<double>(k.figures.counters.failed) / answered,
                      k.figures.response.Percentile(0.99)});
  }
  if (judged.size() < 2) return std::nullopt;
  // The others' highest figure, for each node.
  const auto others_max = [&](size_t i, auto figure) {
    double out = 0;
    for (size_t j = 0; j < judged.size(); ++j) {
      if (j != i) out = std::max(out, static_cast<double>(figure(judged[j])));
    }
    return out;
  };
  for (size_t i = 0; i < judged.size(); ++i) {
    const double share = judged[i].failed_share;
    const double others = others_max(i, [](const Judged& j) { return j.failed_share; });
    // The floor keeps a few stray failures from counting when the others have none: 4 of 100
    // against 0 meets the ratio but not the 5%.
    if (share >= kStandoutFailedShare && share >= kStandoutRatio * others) {
      return judged[i].node->key + ": " + Percent(share) +
             " of its calls failed, the others' at most " + Percent(others);
    }
  }
  // A separate pass, so a node with failures is named before a slower node, even one earlier in
  // the list.
  for (size_t i = 0; i < judged.size(); ++i) {
    const double p99 = static_cast<double>(judged[i].p99_ns);
    const double others = others_max(i, [](const Judged& j) { return j.p99_ns; });
    if (p99 >= kStandoutRatio * others && p99 - others >= kStandoutGapNs) {
      return judged[i].node->key + ": response p99 " +
             FormatDuration(judged[i].p99_ns) + ", the others' at most " +
             FormatDuration(static_cast<int64_t>(others));
    }
  }
  return StandoutByPropagation(run);
}

}  // namespace report
