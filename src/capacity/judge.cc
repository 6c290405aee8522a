#include "capacity/judge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "report/verdict.h"

namespace capacity {
namespace {

double UnixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The backlog `name` from its level in each second of [from, to); a second without a level
// had nothing in it (an empty second: nothing in flight).
Backlog Trend(std::string name, const std::map<int64_t, double>& levels, int64_t from,
              int64_t to, double tolerance) {
  Backlog b;
  b.name = std::move(name);
  b.tolerance = tolerance;
  std::vector<double> v;
  for (int64_t s = from; s < to; ++s) {
    auto it = levels.find(s);
    v.push_back(it == levels.end() ? 0 : it->second);
  }
  b.seconds = static_cast<int>(v.size());
  if (v.empty()) return b;
  const size_t edge = std::min<size_t>(kEdgeSeconds, std::max<size_t>(1, v.size() / 2));
  for (size_t i = 0; i < edge; ++i) {
    b.start += v[i] / edge;
    b.end += v[v.size() - 1 - i] / edge;
  }
  return b;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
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
    in.offered += s.offered;
    in.sent += s.sent;
    in.dropped += s.dropped;
    in.accepted += s.accepted;
    in.refused += s.refused;
    in.failed += s.failed;
    in.committed += s.committed;
    out->response.Merge(s.response.ToHistogram());
    out->service.Merge(s.service.ToHistogram());
    out->commit.Merge(s.commit.ToHistogram());
  }
  in.not_sent = run.counters.not_sent;
  in.not_committed = run.counters.not_committed;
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
    levels.emplace_back(s, level);
  }
  return levels;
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
  std::map<int64_t, double> in_flight;
  for (const report::Second& s : run.series) in_flight[s.unix_s] = static_cast<double>(s.in_flight);
  j.backlogs.push_back(Trend("in_flight", in_flight, w.from_unix_s, w.to_unix_s,
                             std::max(kMinBacklogSlack, slack)));
  if (run.commit_tracking) {
    std::map<int64_t, double> uncommitted;
    for (const auto& [s, level] : UncommittedLevels(run)) {
      uncommitted[s] = static_cast<double>(level);
    }
    // A level sampled between blocks holds up to a block's worth more or less.
    const double block_s =
        run.watch.blocks_read > 0 ? run.wall_s / static_cast<double>(run.watch.blocks_read) : 0;
    j.backlogs.push_back(Trend("uncommitted", uncommitted, w.from_unix_s, w.to_unix_s,
                               std::max({kMinBacklogSlack, slack, 2 * block_s * rate})));
  }
  const bool in_flight_grew = j.backlogs.front().Grew();

  if (run.verdict.tool_bound) {
    // The in-flight cap alone, reached because the node's answers fell behind: the node's
    // failure, not the tool's.
    bool cap_only = false;
    if (c.dropped > 0 && in_flight_grew) {
      report::Run without_drops = run;
      without_drops.counters.dropped = 0;
      cap_only = !report::JudgeTool(without_drops).tool_bound;
    }
    if (!cap_only) {
      j.outcome = TrialOutcome::kToolBound;
      j.reasons = run.verdict.reasons;
    } else {
      j.reasons.push_back("the calls in flight reached the cap of " +
                          std::to_string(run.max_inflight) +
                          ": the node answered slower than the calls came");
    }
  }
  if (j.outcome != TrialOutcome::kToolBound) {
    for (const report::ThresholdResult& r : j.slos) {
      if (!r.passed) j.reasons.push_back(r.threshold + " (measured " + r.measured_text + ")");
    }
    if (j.sent_share < kMinSentShare) {
      j.reasons.push_back("sent " + Percent(j.sent_share) + " of the arrivals (at least " +
                          Percent(kMinSentShare) + ")");
    }
    for (const Backlog& b : j.backlogs) {
      if (b.Grew()) {
        j.reasons.push_back(b.name + " grew from " + Number(b.start) + " to " + Number(b.end) +
                            " (tolerance " + Number(b.tolerance) + ")");
      }
    }
    j.outcome = j.reasons.empty() ? TrialOutcome::kPass : TrialOutcome::kFail;
  }
  if (run.interrupted) j.outcome = TrialOutcome::kStopped;
  return j;
}

}  // namespace capacity
