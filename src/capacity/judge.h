// Whether one trial of the capacity search held its rate, from the run bench recorded.
//
// A trial offers its rate for a warm-up and then for its measured time. What counts is the
// measured window: the whole wall-clock seconds from the end of the warm-up on (to the end of
// the run for answers and commits, which trail the arrivals; to the end of the arrivals for the
// backlog). The trial holds when
//   - every SLO (a report::Threshold) holds on the window's figures; not_sent and not_committed
//     are the whole trial's, since they are counted only at its end;
//   - at least kMinSentShare of the trial's arrivals were sent (the node was given the rate);
//   - no backlog grew: the calls in flight (as sampled in each whole second of the window) and
//     the accepted calls not yet committed (at the end of each whole second, from the window's
//     start to the arrivals' end) are on average no higher over the last kEdgeSeconds samples
//     than over the first kEdgeSeconds (over one each when there are fewer than four), give or
//     take a tolerance: the
//     arrivals of kBacklogSlackNs at the trial's rate (for the uncommitted, at least those of
//     two block intervals, since a block's worth comes and goes with every block), and never
//     less than kMinBacklogSlack calls. A rate the node only absorbs into a queue fails, even
//     while its latencies are still within their limits;
// A trial that held despite one of the tool's limits in bench's verdict holds: late sends, the
// commit watcher's lag and the tool's CPU only make what is measured worse (later responses and
// commits, bunched arrivals), and arrivals left unsent or dropped by the tool are held to
// 1 - kMinSentShare by the rule above. A trial that failed while the tool was at a limit is the
// node's failure only when something failed that none of the tool's limits could have caused:
//   response_* SLOs      late sends, the tool's CPU
//   service_* SLOs       the tool's CPU
//   commit_* SLOs        late sends, the watcher, the tool's CPU
//   not_committed_rate   the watcher, the tool's CPU
//   committed_tps        the watcher, the tool's CPU, arrivals not sent or dropped
//   achieved_ratio, not_sent_rate, sent share      arrivals not sent or dropped
//   drop_rate            arrivals dropped
//   error_rate           nothing (the node's answers)
//   in_flight grew       the tool's CPU (its pollers take the answers)
//   uncommitted grew     the watcher, the tool's CPU
//   tool_bound           any limit
// otherwise the trial is tool-bound: it says nothing of the node at its rate. (So a node that
// answers slower than the calls come, filling the in-flight cap, fails; the cap alone with
// nothing piling up is the tool's.) Which limits a run reached is asked of report::JudgeTool
// itself, one limit at a time, so their bounds stay in one place.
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
#include "report/model/histogram.h"
#include "report/model/run.h"
#include "report/model/threshold.h"

namespace capacity {

inline constexpr double kMinSentShare = 0.99;
inline constexpr int kEdgeSeconds = 2;
inline constexpr int64_t kBacklogSlackNs = 250'000'000;
inline constexpr double kMinBacklogSlack = 10;

// One backlog of a trial: its level at the start and the end of the window.
struct Backlog {
  std::string name;  // "in_flight" or "uncommitted"
  int samples = 0;   // levels taken in the window, one a second
  double start = 0;  // mean over the first kEdgeSeconds of them
  double end = 0;    // mean over the last kEdgeSeconds
  double tolerance = 0;

  // One level says nothing of a trend.
  bool Grew() const { return samples >= 2 && end - start > tolerance; }
};

// The figures of the measured window.
struct Window {
  int64_t from_unix_s = 0;       // the first whole second after the warm-up
  int64_t to_unix_s = 0;         // the end of the last whole second of arrivals (exclusive)
  report::ThresholdInput input;  // its histograms point into this Window
  report::Histogram response;
  report::Histogram service;
  report::Histogram commit;

  Window() = default;
  Window(const Window&) = delete;  // `input` points into it
  Window& operator=(const Window&) = delete;
};

// The limits of the tool that report::JudgeTool can find in a run.
enum class ToolLimit { kNotSent, kLate, kDropped, kWatcher, kCpu };
inline constexpr int kToolLimits = 5;

// The limits `run` reached, as a mask of 1 << ToolLimit; every bit when its verdict is
// tool-bound for a reason none of them explains.
unsigned ToolLimits(const report::Run& run);

struct Judgement {
  TrialOutcome outcome = TrialOutcome::kPass;
  // Why it did not pass, one short phrase each: for a tool-bound trial, the tool's limits
  // (report::Verdict::reasons) and then what failed.
  std::vector<std::string> reasons;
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
// series: every accepted answer counted up to then less every commit seen up to then, or 0
// when more commits than answers were seen (commits seen before their answers). Pairs of
// (unix second, level), ascending, from the series' first second to its last.
std::vector<std::pair<int64_t, int64_t>> UncommittedLevels(const report::Run& run);

// The judgement of a trial at `rate` whose run is `run`, warmed up for `warmup_ns`.
// REQUIRES: `run` is an open-loop run as bench::OpenLoopRun::Record makes it.
Judgement Judge(const report::Run& run, double rate, int64_t warmup_ns,
                const std::vector<report::Threshold>& slos);

}  // namespace capacity

#endif  // CHAINPERF_CAPACITY_JUDGE_H_
