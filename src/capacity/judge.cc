#include "capacity/judge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>

#include "bench/mix.h"
#include "report/model/format.h"
#include "report/model/verdict.h"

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

// An overload as the share above capacity; "none" when no overload is sure to fail.
std::string OverloadText(double o) { return std::isfinite(o) ? Percent(o) : "none"; }

// The overload o of which a share `y` of the offered is left undone: y = o / (1 + o).
double OverloadOfShortfall(double y) {
  return y >= 1 ? std::numeric_limits<double>::infinity() : y / (1 - y);
}

// The window's counts of `s` from second `from` to `to` (exclusive).
uint64_t Count(const report::Run& run, uint64_t report::Second::*member, int64_t from, int64_t to) {
  uint64_t n = 0;
  for (const report::Second& s : run.series) {
    if (s.unix_s >= from && s.unix_s < to) n += s.*member;
  }
  return n;
}

// The seconds between the blocks the watcher read; 0 when it read none (or did not watch).
double BlockSeconds(const report::Run& run) {
  return run.commit_tracking && run.watch.blocks_read > 0
             ? run.wall_s / static_cast<double>(run.watch.blocks_read)
             : 0;
}

// The throughput rule over the window `w` of `run` at `precision`: on what the node committed
// when `by_commits`, else on what it accepted.
Throughput Measure(const report::Run& run, const Window& w, double precision, double rate,
                   bool by_commits) {
  Throughput t;
  const bool commits = by_commits;
  t.basis = commits ? "committed" : "accepted";
  const report::Histogram& latency = commits ? w.commit : w.response;
  if (latency.count() > 0) {
    t.shift_s = static_cast<int>(std::llround(static_cast<double>(latency.Percentile(0.5)) / 1e9));
  }
  t.offered = Count(run, &report::Second::offered, w.from_unix_s, w.to_unix_s);
  t.done = Count(run, commits ? &report::Second::committed : &report::Second::accepted,
                 w.from_unix_s + t.shift_s, w.to_unix_s + t.shift_s);
  const double seconds = static_cast<double>(w.to_unix_s - w.from_unix_s);
  if (seconds > 0) {
    t.offered_rate = static_cast<double>(t.offered) / seconds;
    t.rate = static_cast<double>(t.done) / seconds;
  }
  t.least_share = 1 - precision / 2;
  t.slack = CountSlack(rate, BlockSeconds(run));
  t.overload_seen = OverloadSeen(precision, rate, seconds, t.slack);
  return t;
}

// The smallest overload the backlog `b` of a trial at `rate` is sure to see grow.
double BacklogSees(const Backlog& b, double rate) {
  if (b.samples < 2 || rate <= 0) return std::numeric_limits<double>::infinity();
  const int edge = std::min(kEdgeSeconds, std::max(1, b.samples / 2));
  const double span_s = b.samples - edge;  // between the means of the two edges
  return OverloadOfShortfall(b.tolerance / (rate * span_s));
}

}  // namespace

double CountSlack(double rate, double block_s) {
  return std::max({kMinBacklogSlack, rate * (kCountSlackNs / 1e9), rate * block_s});
}

double OverloadSeen(double precision, double rate, double window_s, double slack) {
  if (window_s <= 0 || rate <= 0) return std::numeric_limits<double>::infinity();
  return OverloadOfShortfall(precision / 2 + slack / (rate * window_s));
}

double ShortestWindowS(double precision, double rate) {
  // One step over: p / (1 + p) left undone must exceed p / 2 by the slack.
  const double margin = precision / (1 + precision) - precision / 2;
  return CountSlack(rate, 0) / (rate * margin);
}

std::string Reason::Text() const { return limit + " (measured " + measured + ")"; }

const ThroughputField kThroughputFields[4] = {
    {"offered_rate", "offered", [](const Throughput& t) { return t.offered_rate; },
     [](double v) { return report::FormatRate(v); }},
    {"done_rate", "kept up", [](const Throughput& t) { return t.rate; },
     [](double v) { return report::FormatRate(v); }},
    {"least_share", "at least", [](const Throughput& t) { return t.least_share; },
     [](double v) { return Percent(v); }},
    {"overload_seen", "sees overloads of", [](const Throughput& t) { return t.overload_seen; },
     [](double v) { return OverloadText(v); }},
};

void MeasureWindow(const report::Run& run, int64_t warmup_ns, Window* out) {
  // In whole nanoseconds, and a millisecond either way taken as on the second: a trial started
  // so that its warm-up ends on a whole second measures from that second.
  constexpr int64_t kSecondNs = 1'000'000'000, kOnTheSecondNs = 1'000'000;
  const int64_t start_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(run.start.time_since_epoch()).count();
  const int64_t from_ns = start_ns + warmup_ns - kOnTheSecondNs;
  out->from_unix_s = from_ns / kSecondNs + (from_ns % kSecondNs > 0 ? 1 : 0);
  // The arrivals end with the plan, unless a signal ended them (active_s is the last one's
  // time, a fraction of an interval before the plan's end).
  const int64_t active_ns =
      run.interrupted ? std::llround(run.active_s * 1e9)
                      : std::max<int64_t>(std::llround(run.active_s * 1e9), run.plan.DurationNs());
  const int64_t to_ns = start_ns + active_ns + kOnTheSecondNs;
  out->to_unix_s = std::max(out->from_unix_s, to_ns / kSecondNs);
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

Judgement Judge(const report::Run& run, double rate, int64_t warmup_ns, double precision,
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
  // the reads and the committed rate trails the offered by the reads' share. Until the run
  // keeps figures per workload, such a mix is judged on the calls in flight and on what the
  // node accepted.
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
    const double block_s = BlockSeconds(run);
    j.backlogs.push_back(
        Trend("uncommitted", samples, std::max({kMinBacklogSlack, slack, 2 * block_s * rate})));
  }

  j.throughput = Measure(run, w, precision, rate, run.commit_tracking && !mix_reads);
  Throughput& t = j.throughput;
  // The backlog that an overload fills: the uncommitted with commit tracking, else in flight.
  t.overload_seen = std::min(t.overload_seen, BacklogSees(j.backlogs.back(), rate));

  // What failed, each with the tool's limits that could have made it fail.
  std::vector<std::pair<Reason, unsigned>> failures;
  for (size_t i = 0; i < j.slos.size(); ++i) {
    if (!j.slos[i].passed) {
      failures.push_back({{slos[i].text, j.slos[i].measured_text}, CausesOf(slos[i])});
    }
  }
  if (j.sent_share < kMinSentShare) {
    failures.push_back(
        {{"at least " + Percent(kMinSentShare) + " of the arrivals sent", Percent(j.sent_share)},
         kUnsent});
  }
  // Late sends explain a shortfall only when the node kept up with what was sent in the window
  // (the sender fell behind); sends a few milliseconds late are still the window's arrivals.
  const uint64_t sent = Count(run, &report::Second::sent, w.from_unix_s, w.to_unix_s);
  const bool kept_up_with_sent = static_cast<double>(t.done) >= t.least_share * sent;
  const unsigned throughput_causes =
      kUnsent | kCpu | (run.commit_tracking ? kWatcher : 0) | (kept_up_with_sent ? kLate : 0);
  if (!t.KeptUp()) {
    failures.push_back({{t.basis + " >= " + Percent(t.least_share) + " of offered",
                         report::FormatRate(t.rate) + " " + t.basis + " of " +
                             report::FormatRate(t.offered_rate) + " offered"},
                        throughput_causes});
  }
  for (const Backlog& b : j.backlogs) {
    if (!b.Grew()) continue;
    const unsigned causes = b.name == "in_flight" ? kCpu : kWatcher | kCpu;
    failures.push_back(
        {{b.name + " grows by at most " + report::FormatWhole(b.tolerance),
          "grew from " + report::FormatWhole(b.start) + " to " + report::FormatWhole(b.end)},
         causes});
  }

  const unsigned limits = ToolLimits(run);
  bool node_failed = false;
  for (const auto& [reason, causes] : failures) node_failed |= (causes & limits) == 0;
  if (!failures.empty() && !node_failed) {
    // What failed may be the tool's doing.
    j.outcome = TrialOutcome::kToolBound;
    for (const report::LimitReached& l : run.verdict.limits) {
      j.reasons.push_back({std::string(report::ToolLimitName(l.limit)), l.measured});
    }
  } else {
    j.outcome = failures.empty() ? TrialOutcome::kPass : TrialOutcome::kFail;
  }
  for (const auto& [reason, causes] : failures) j.reasons.push_back(reason);
  // Only a shortfall no limit of the tool explains says what the node commits.
  if (j.outcome == TrialOutcome::kFail && !t.KeptUp() && (throughput_causes & limits) == 0) {
    j.bound = t.rate;
  }
  if (run.interrupted) j.outcome = TrialOutcome::kStopped;
  return j;
}

}  // namespace capacity
