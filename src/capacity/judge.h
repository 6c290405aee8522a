// Whether one trial of the capacity search held its rate, from the run bench recorded.
//
// A trial offers its rate for a warm-up and then for its measured time. What counts is the
// measured window: the whole wall-clock seconds from the end of the warm-up on (to the end of
// the run for answers and commits, which trail the arrivals; to the end of the arrivals for the
// backlog). The trial holds when
//   - every SLO (a report::Threshold) holds on the window's figures; not_sent and not_committed
//     are the whole trial's, since they are counted only at its end;
//   - at least kMinSentShare of the trial's arrivals were sent;
//   - no backlog grew: the calls in flight and the accepted calls not yet committed, each a
//     level sampled once a second, are on average no higher over the window's last
//     kEdgeSeconds seconds than over its first kEdgeSeconds, give or take a tolerance: the
//     arrivals of kBacklogSlackNs at the trial's rate (for the uncommitted, at least those of
//     two block intervals, since a block's worth comes and goes with every block), and never
//     less than kMinBacklogSlack calls. A rate the node only absorbs into a queue fails, even
//     while its latencies are still within their limits;
//   - the run's verdict is node-bound. A tool-bound trial says nothing about the node, except
//     when the tool's only limit was the in-flight cap and the calls in flight grew: then the
//     node answered slower than the calls came, and that is the node failing.
// A trial of T measured seconds so notices an overload of about kBacklogSlackNs / T (2.5% for
// 10 s) by its backlog alone; its SLOs may notice less.
//
// Pure; thread-safe.
#ifndef CHAINPERF_CAPACITY_JUDGE_H_
#define CHAINPERF_CAPACITY_JUDGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "capacity/search.h"
#include "report/histogram.h"
#include "report/run.h"
#include "report/threshold.h"

namespace capacity {

inline constexpr double kMinSentShare = 0.99;
inline constexpr int kEdgeSeconds = 2;
inline constexpr int64_t kBacklogSlackNs = 250'000'000;
inline constexpr double kMinBacklogSlack = 10;

// One backlog of a trial: its level at the start and the end of the window.
struct Backlog {
  std::string name;  // "in_flight" or "uncommitted"
  int seconds = 0;   // whole seconds sampled in the window
  double start = 0;  // mean over the first kEdgeSeconds of them
  double end = 0;    // mean over the last kEdgeSeconds
  double tolerance = 0;

  // Fewer than two seconds say nothing of a trend.
  bool Grew() const { return seconds >= 2 && end - start > tolerance; }
};

// The figures of the measured window.
struct Window {
  int64_t from_unix_s = 0;  // the first whole second after the warm-up
  int64_t to_unix_s = 0;    // the end of the last whole second of arrivals (exclusive)
  report::ThresholdInput input;  // its histograms point into this Window
  report::Histogram response;
  report::Histogram service;
  report::Histogram commit;

  Window() = default;
  Window(const Window&) = delete;  // `input` points into it
  Window& operator=(const Window&) = delete;
};

struct Judgement {
  TrialOutcome outcome = TrialOutcome::kPass;
  std::vector<std::string> reasons;  // why it did not pass, one short phrase each
  std::vector<report::ThresholdResult> slos;
  std::vector<Backlog> backlogs;
  double sent_share = 1;  // sent / offered over the whole trial
  int64_t from_unix_s = 0;
  int64_t to_unix_s = 0;
  int64_t response_p99_ns = 0;  // of the window, for the trial's line; 0 without answers
  int64_t commit_p99_ns = 0;    // 0 without commits
};

// Fills `out` with the figures of `run`'s seconds after `warmup_ns` of its schedule.
void MeasureWindow(const report::Run& run, int64_t warmup_ns, Window* out);

// The accepted calls not yet committed at the end of each whole second of `run`, from its
// series: every accepted answer counted up to then less every commit seen up to then. Pairs of
// (unix second, level), ascending, from the series' first second to its last.
std::vector<std::pair<int64_t, int64_t>> UncommittedLevels(const report::Run& run);

// The judgement of a trial at `rate` whose run is `run`, warmed up for `warmup_ns`.
// REQUIRES: `run` is an open-loop run as bench::OpenLoopRun::Record makes it.
Judgement Judge(const report::Run& run, double rate, int64_t warmup_ns,
                const std::vector<report::Threshold>& slos);

}  // namespace capacity

#endif  // CHAINPERF_CAPACITY_JUDGE_H_
