#include "capacity/judge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "bench/mix.h"
#include "report/model/format.h"

namespace capacity {
namespace {

double UnixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The backlog `name` from its samples over the window, in time order.
Backlog Trend(std::string name, const std::vector<double>& v, double tolerance) {
  Backlog b;
  b.name = std::move(name);
  b.tolerance = tolerance;
  b.samples = static_cast<int>(v.size());
  if (v.empty()) return b;
  const size_t edge = std::min<size_t>(kEdgeSeconds, std::max<size_t>(1, v.size() / 2));
  for (size_t i = 0; i < edge; ++i) {
    b.start += v[i] / edge;
    b.end += v[v.size() - 1 - i] / edge;
  }
  return b;
}

std::string Percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", share * 100);
  return buf;
}

}  // namespace

void MeasureWindow(const report::Run& run, int64_t warmup_ns, Window* out) {
  const double start_s = UnixSeconds(run.start);
  out->from_unix_s = static_cast<int64_t>(std::ceil(start_s + warmup_ns / 1e9));
  out->to_unix_s =
      std::max(out->from_unix_s, static_cast<int64_t>(std::floor(start_s + run.active_s)));
  report::ThresholdInput& in = out->input;
  in = {};
  for (const report::Second& s : run.series) {
    if (s.unix_s < out->from_unix_s) continue;
    report::AddCounts(&in.counters, s);
    out->response.Merge(s.response.ToHistogram());
    out->service.Merge(s.service.ToHistogram());
    out->commit.Merge(s.commit.ToHistogram());
  }
  in.counters.not_sent = run.counters.not_sent;
  in.counters.not_committed = run.counters.not_committed;
  in.tool_bound = run.verdict.tool_bound;
  in.wall_s = std::max(0.0, UnixSeconds(run.end) - static_cast<double>(out->from_unix_s));
  in.response = &out->response;
  in.service = &out->service;
  in.commit = run.commit_tracking ? &out->commit : nullptr;
}

std::vector<std::pair<int64_t, int64_t>> UncommittedLevels(const report::Run& run) {
  std::vector<std::pair<int64_t, int64_t>> levels;
  if (run.series.empty()) return levels;
  int64_t level = 0;
  auto it = run.series.begin();
  for (int64_t s = run.series.front().unix_s; s <= run.series.back().unix_s; ++s) {
    if (it != run.series.end() && it->unix_s == s) {
      level += static_cast<int64_t>(it->accepted) - static_cast<int64_t>(it->committed);
      ++it;
    }
    // A commit seen before its answer (a block made before the answer left) counts as
    // committed a moment before it counts as accepted.
    levels.emplace_back(s, std::max<int64_t>(0, level));
  }
  return levels;
}

namespace {

using report::MetricKind;
using report::ToolLimit;

constexpr unsigned Bit(ToolLimit l) { return 1u << static_cast<unsigned>(l); }
constexpr unsigned kLate = Bit(ToolLimit::kLate) | Bit(ToolLimit::kSigningNotReady);
constexpr unsigned kUnsent = Bit(ToolLimit::kNotSent) | Bit(ToolLimit::kDropped);
constexpr unsigned kCpu = Bit(ToolLimit::kCpu), kWatcher = Bit(ToolLimit::kWatcher);

// The tool's limits that could have made the service level `t` fail.
unsigned CausesOf(const report::Threshold& t) {
  switch (t.kind) {
    case MetricKind::kLatency:
      switch (t.latency) {
        case report::Latency::kResponse:
          return kLate | kCpu;
        case report::Latency::kService:
          return kCpu;
        case report::Latency::kCommit:
          return kLate | kWatcher | kCpu;
        default:
          break;
      }
      break;
    case MetricKind::kNotCommittedRate:
      return kWatcher | kCpu;
    case MetricKind::kCommittedTps:
      return kWatcher | kCpu | kUnsent;
    case MetricKind::kAchievedRatio:
    case MetricKind::kNotSentRate:
      return kUnsent;
    case MetricKind::kDropRate:
      return Bit(ToolLimit::kDropped);
    case MetricKind::kErrorRate:
      return 0;
    case MetricKind::kToolBound:
      break;
  }
  return kAllToolLimits;
}

}  // namespace

unsigned ToolLimits(const report::Run& run) {
  if (!run.verdict.tool_bound) return 0;
  unsigned limits = 0;
  for (const report::LimitReached& l : run.verdict.limits) {
    // A limit read back from a report is not named: any of them may be at work.
    if (l.limit == ToolLimit::kUnnamed) return kAllToolLimits;
    limits |= Bit(l.limit);
  }
  return limits != 0 ? limits : kAllToolLimits;
}

Judgement Judge(const report::Run& run, double rate, int64_t warmup_ns,
                const std::vector<report::Threshold>& slos) {
  Judgement j;
  Window w;
  MeasureWindow(run, warmup_ns, &w);
  j.from_unix_s = w.from_unix_s;
  j.to_unix_s = w.to_unix_s;
  j.slos = report::EvaluateThresholds(slos, w.input);
  if (w.response.count() > 0) j.response_p99_ns = w.response.Percentile(0.99);
  if (run.commit_tracking && w.commit.count() > 0) j.commit_p99_ns = w.commit.Percentile(0.99);
  const report::Counters& c = run.counters;
  j.sent_share = c.offered > 0 ? static_cast<double>(c.sent) / c.offered : 1;

  const double slack = rate * (kBacklogSlackNs / 1e9);
  // The calls in flight as sampled in each whole second of the window (a second left out of
  // the series had none).
  std::map<int64_t, double> in_flight;
  for (const report::Second& s : run.series) in_flight[s.unix_s] = static_cast<double>(s.in_flight);
  std::vector<double> samples;
  for (int64_t s = w.from_unix_s; s < w.to_unix_s; ++s) {
    auto it = in_flight.find(s);
    samples.push_back(it == in_flight.end() ? 0 : it->second);
  }
  j.backlogs.push_back(Trend("in_flight", samples, std::max(kMinBacklogSlack, slack)));
  // A mix with reads: an accepted read commits nothing, so accepted less committed grows with
  // the reads. Until the run keeps figures per workload, such a mix is judged on the calls in
  // flight alone.
  const std::optional<bench::Mix> mix = bench::ParseMix(run.mix);
  const bool mix_reads = mix && mix->Find("get").has_value();
  if (run.commit_tracking && !mix_reads) {
    // The uncommitted at each whole second's end from the window's start to its end.
    const std::vector<std::pair<int64_t, int64_t>> levels = UncommittedLevels(run);
    samples.clear();
    for (int64_t end = w.from_unix_s; end <= w.to_unix_s && !levels.empty(); ++end) {
      const int64_t s = end - 1;  // the level after second s
      if (s < levels.front().first) {
        samples.push_back(0);
      } else {
        const size_t i =
            std::min<size_t>(levels.size() - 1, static_cast<size_t>(s - levels.front().first));
        samples.push_back(static_cast<double>(levels[i].second));
      }
    }
    // A level sampled between blocks holds up to a block's worth more or less.
    const double block_s =
        run.watch.blocks_read > 0 ? run.wall_s / static_cast<double>(run.watch.blocks_read) : 0;
    j.backlogs.push_back(
        Trend("uncommitted", samples, std::max({kMinBacklogSlack, slack, 2 * block_s * rate})));
  }

  // What failed, each with the tool's limits that could have made it fail.
  std::vector<std::pair<std::string, unsigned>> failures;
  for (size_t i = 0; i < j.slos.size(); ++i) {
    if (!j.slos[i].passed) {
      failures.emplace_back(slos[i].text + " (measured " + j.slos[i].measured_text + ")",
                            CausesOf(slos[i]));
    }
  }
  if (j.sent_share < kMinSentShare) {
    failures.emplace_back("sent " + Percent(j.sent_share) + " of the arrivals (at least " +
                              Percent(kMinSentShare) + ")",
                          kUnsent);
  }
  for (const Backlog& b : j.backlogs) {
    if (!b.Grew()) continue;
    const unsigned causes = b.name == "in_flight" ? kCpu : kWatcher | kCpu;
    failures.emplace_back(b.name + " grew from " + report::FormatWhole(b.start) + " to " +
                              report::FormatWhole(b.end) + " (tolerance " +
                              report::FormatWhole(b.tolerance) + ")",
                          causes);
  }

  const unsigned limits = ToolLimits(run);
  bool node_failed = false;
  for (const auto& [text, causes] : failures) node_failed |= (causes & limits) == 0;
  if (!failures.empty() && !node_failed) {
    // What failed may be the tool's doing.
    j.outcome = TrialOutcome::kToolBound;
    for (const report::LimitReached& l : run.verdict.limits) j.reasons.push_back(l.measured);
  } else {
    j.outcome = failures.empty() ? TrialOutcome::kPass : TrialOutcome::kFail;
  }
  for (const auto& [text, causes] : failures) j.reasons.push_back(text);
  if (run.interrupted) j.outcome = TrialOutcome::kStopped;
  return j;
}

}  // namespace capacity
