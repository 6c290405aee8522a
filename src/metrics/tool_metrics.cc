/*
 * Converts a snapshot of a run into Prometheus metric families, leaving out those the run did not
 * measure. ToolMetrics supplies the snapshot, from its callback until Freeze and from the frozen
 * copy afterwards. ToolFamilies builds the run-wide families from it and then has KeyedFamilies
 * append the breakdowns by key. The builders keep no state between scrapes; only ToolMetrics holds
 * any, behind its mutex.
 */
#include "metrics/tool_metrics.h"

#include <utility>

#include "metrics/family.h"
#include "report/model/catalogue.h"
#include "report/model/run.h"

namespace metrics {

using prometheus::MetricFamily;
using prometheus::MetricType;

namespace {

// The calls of `c` by outcome and gRPC status into `calls`, each series with `labels` first.
void AddCalls(MetricFamily& calls, const Labels& labels, const report::Counters& c) {
  // Copies the base labels on each call, so one series' outcome and code never leak into the next.
  const auto with = [&](std::string outcome, std::string code) {
    Labels out = labels;
    out.push_back({"outcome", std::move(outcome)});
    out.push_back({"code", std::move(code)});
    return out;
  };
  AddCounter(calls, with("accepted", "OK"), static_cast<double>(c.accepted));
  AddCounter(calls, with("refused", "OK"), static_cast<double>(c.refused));
  // Accepted and refused are exported even at 0, but a failure code appears only once it has been
  // counted, which keeps unused codes out of the scrape.
  for (int code = 0; code < report::kStatusSlots; ++code) {
    if (c.failed_by_code[code] == 0) continue;
    AddCounter(calls, with("failed", std::string(report::StatusCodeName(code))),
               static_cast<double>(c.failed_by_code[code]));
  }
}

// The counters kept again per key, with their help texts ("calls": by outcome and status).
struct KeyedCounter {
  std::string_view dimension;  // a KeyedDimension's name
  std::string_view counter;    // a kCounterFields name, or "calls"
  std::string_view help;
};
// Each row becomes one family per scrape when its dimension has keys: {"node", "sent"} gives
// chainperf_node_sent_total. The counter text is matched against kCounterFields by name, so a name
// found in neither place would yield a family without series.
constexpr KeyedCounter kKeyedCounters[] = {
    {"node", "calls", "Calls answered by one node, by outcome and gRPC status."},
    {"node", "sent", "Calls sent to one node first."},
    {"node", "rerouted", "Calls that never left one node and went to another."},
    {"workload", "calls", "Calls of one workload answered, by outcome and gRPC status."},
    {"workload", "offered", "Arrivals of one workload the schedule made."},
    {"workload", "sent", "Calls of one workload handed to gRPC."},
    {"workload", "dropped", "Arrivals of one workload not sent: the in-flight cap was reached."},
    {"workload", "stale_reads", "Reads of one workload answered with an older value."},
};

// Each keyed dimension's figures (the nodes of a network, the workloads of a mix) again in
// families of their own, labelled by key ("chainperf_node_calls_total{node=...}"): a sum over a
// family is then the run's, never counted twice.
void KeyedFamilies(const std::string& cmd, const report::Run& run, std::vector<MetricFamily>* out) {
  // A dimension is reached through a member pointer into the run, and one without keys adds no
  // families at all.
  for (const report::KeyedDimension& d : report::kKeyedDimensions) {
    const std::vector<report::KeyedFigures>& list = run.*d.member;
    if (list.empty()) continue;
    const std::string prefix = "chainperf_" + std::string(d.name) + "_";
    // Commits (and a node's propagation lag) when every key kept its own.
    bool commits = run.commit_tracking;
    // One key that did not keep its commits removes the commit family for the whole dimension, so
    // that a sum over the keys is not silently short.
    for (const report::KeyedFigures& k : list) commits = commits && report::KeepsCommits(d, k);
    // Decides both which latency families are created and which are filled. The two loops below
    // must get the same answers from it, because they pair up by position.
    const auto kept = [&](const report::LatencyField& l) {
      if (l.latency == report::Latency::kCommit) return commits;
      if (l.latency == report::Latency::kPropagation) return commits && d.sights;
      return l.service_level;
    };
    // Holds pointers into the constexpr table, which stay valid for the life of the program.
    std::vector<std::pair<const KeyedCounter*, MetricFamily>> families;
    for (const KeyedCounter& k : kKeyedCounters) {
      if (k.dimension != d.name) continue;
      families.emplace_back(&k, NewFamily(prefix + std::string(k.counter) + "_total",
                                          std::string(k.help), MetricType::Counter));
    }
    std::vector<MetricFamily> latencies;
    for (const report::LatencyField& l : report::kLatencies) {
      if (!kept(l)) continue;
      latencies.push_back(
          NewFamily(prefix + std::string(l.name) + "_seconds",
                    std::string(l.description) + " On one " + std::string(d.name) + ".",
                    MetricType::Histogram));
    }
    // Families are the outer structure and keys are added to them, so each family ends up with one
    // series per key instead of being repeated for each key.
    for (const report::KeyedFigures& k : list) {
      const report::Counters& c = k.figures.counters;
      const Labels labels = {{"command", cmd}, {std::string(d.name), k.key}};
      for (auto& [counter, family] : families) {
        if (counter->counter == "calls") {
          AddCalls(family, labels, c);
          continue;
        }
        for (const report::CounterField& f : report::kCounterFields) {
          if (f.name == counter->counter) {
            AddCounter(family, labels, static_cast<double>(c.*f.member));
          }
        }
      }
      // Counts only the kept latencies. If the first and third of three are kept, they use
      // latencies[0] and latencies[1]; advancing i for the skipped one would put the third past
      // the end.
      size_t i = 0;
      for (const report::LatencyField& l : report::kLatencies) {
        if (kept(l)) AddHistogram(latencies[i++], labels, k.figures.*l.member);
      }
    }
    // Moved out only after the last key has added its series; the counters come first, then the
    // histograms.
    for (auto& [counter, family] : families) out->push_back(std::move(family));
    for (MetricFamily& f : latencies) out->push_back(std::move(f));
  }
}

}  // namespace

// Depends on nothing but its arguments, so live and frozen figures are exported by the same path.
std::vector<MetricFamily> ToolFamilies(std::string_view command, const ToolState& state) {
  const std::string cmd(command);
  std::vector<MetricFamily> out;

  MetricFamily calls = NewFamily(
      "chainperf_calls_total", "Calls answered, by outcome and gRPC status.", MetricType::Counter);
  const report::Run& run = state.run;
  const report::Counters& c = run.counters;
  AddCalls(calls, {{"command", cmd}}, c);
  out.push_back(std::move(calls));

  const bool open = run.loop == report::Loop::kOpen;
  // A counter that does not apply is left out with its family, whereas one that applies and is
  // still 0 is exported as 0.
  auto counter = [&](bool shown, uint64_t v, const char* name, const char* help) {
    if (!shown) return;
    out.push_back(NewFamily(name, help, MetricType::Counter));
    AddCounter(out.back(), {{"command", cmd}}, static_cast<double>(v));
  };
  counter(open, c.offered, "chainperf_offered_total", "Arrivals the schedule made.");
  counter(open, c.sent, "chainperf_sent_total", "Calls handed to gRPC.");
  counter(open, c.dropped, "chainperf_dropped_total",
          "Arrivals not sent because the in-flight cap was reached.");
  counter(run.commit_tracking, c.committed, "chainperf_committed_total",
          "Accepted transactions seen in a block.");

  // The optional separates unknown from zero: an in_flight of 0 gives a gauge of 0, an empty one
  // gives no family.
  auto gauge = [&](std::optional<double> v, const char* name, const char* help) {
    if (!v) return;
    out.push_back(NewFamily(name, help, MetricType::Gauge));
    AddGauge(out.back(), {{"command", cmd}}, *v);
  };
  gauge(
      state.in_flight ? std::optional<double>(static_cast<double>(*state.in_flight)) : std::nullopt,
      "chainperf_in_flight", "Calls sent and not yet answered.");
  gauge(state.target_rate, "chainperf_target_arrivals_per_second",
        "The arrival rate the run aims at now.");

  // The latencies of the service level, in seconds; commits only when they were followed.
  for (const report::LatencyField& l : report::kLatencies) {
    // Commit latency needs both its service_level flag and commit tracking; without tracking its
    // histogram would be exported as if commits had been measured.
    if (!l.service_level || (l.latency == report::Latency::kCommit && !run.commit_tracking)) {
      continue;
    }
    out.push_back(NewFamily("chainperf_" + std::string(l.name) + "_seconds",
                            std::string(l.description), MetricType::Histogram));
    AddHistogram(out.back(), {{"command", cmd}}, run.*l.member);
  }
  KeyedFamilies(cmd, run, &out);
  return out;
}

ToolMetrics::ToolMetrics(std::string command, std::function<ToolState()> read)
    : command_(std::move(command)), read_(std::move(read)) {}

std::vector<MetricFamily> ToolMetrics::Collect() const {
  // Reading under the lock makes Freeze a barrier: once it returns, `read_` is not running.
  std::lock_guard<std::mutex> lock(mu_);
  // read_ runs with mu_ held, so it must not call Collect or Freeze on this object, which would
  // deadlock. A slow read_ also holds up Freeze and other scrapes. Once final_ is set, the
  // callback is no longer reached.
  return ToolFamilies(command_, final_ ? *final_ : read_());
}

// Waits for a Collect in progress, after which whatever read_ refers to may be destroyed. A second
// call replaces the frozen figures.
void ToolMetrics::Freeze(ToolState final) {
  std::lock_guard<std::mutex> lock(mu_);
  final_ = std::move(final);
}

}  // namespace metrics
