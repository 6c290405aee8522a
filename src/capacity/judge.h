// Whether one trial of the capacity search held its rate, from the run bench recorded.
//
// A trial offers its rate for a warm-up and then for its measured time. What counts is the
// measured window: the whole wall-clock seconds from the end of the warm-up on (to the end of
// the run for answers and commits, which trail the arrivals; to the end of the arrivals for the
// backlog). The trial holds when
//   - every SLO (a report::Threshold) holds on the window's figures; not_sent and not_committed
//     are the whole trial's, since they are counted only at its end;
//   - at least kMinSentShare of the trial's arrivals were sent (the node was given the rate);
//   - the node kept up (the throughput rule): over the window, the calls it committed (without
//     commit tracking: the calls it accepted) are at least 1 - precision / 2 of the arrivals
//     offered. Commits trail their arrivals: the commits are counted over the window moved on
//     by the window's median commit latency (the answers by the median response time), in
//     whole seconds, so that a node that takes seconds to commit is measured on what it
//     committed of the window's arrivals. The rate it committed is then, in an overloaded
//     trial, what it can commit: the search bounds the capacity by it;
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
//   throughput           the watcher, the tool's CPU, arrivals not sent or dropped; late
//                        sends when the node kept up with what was sent in the window
//   achieved_ratio, not_sent_rate, sent share      arrivals not sent or dropped
//   drop_rate            arrivals dropped
//   error_rate           nothing (the node's answers)
//   in_flight grew       the tool's CPU (its pollers take the answers)
//   uncommitted grew     the watcher, the tool's CPU
//   tool_bound           any limit
// otherwise the trial is tool-bound: it says nothing of the node at its rate. (So a node that
// answers slower than the calls come, filling the in-flight cap, fails; the cap alone with
// nothing piling up is the tool's.) Which limits a run reached is read from its verdict, which
// names each (report::LimitReached), so their bounds stay in report::kToolLimits.
// How short a trial may be: a count over the window may be off by CountSlack calls at its
// edges (a block's worth comes and goes with every block, and arrivals are grouped by
// whole seconds). A trial at `rate` with a window of T seconds is sure to fail an overload o
// (offered = capacity * (1 + o)) when the shortfall o / (1 + o) exceeds precision / 2 by the
// slack: o / (1 + o) >= precision / 2 + CountSlack / (rate * T). OverloadSeen is that o, and
// ShortestWindowS the T at which it is one precision step. On long trials the backlog rule may
// see a smaller overload: the smaller of the two is what the trial could see.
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
// What a count over a window may be off by at each edge, as arrivals at the trial's rate.
inline constexpr int64_t kCountSlackNs = 100'000'000;

// The calls a count over a window of a trial at `rate` may be off by: kCountSlackNs of
// arrivals, one block's worth (`block_s` apart; 0 when not known), never less than
// kMinBacklogSlack.
double CountSlack(double rate, double block_s);

// The smallest overload (offered / capacity - 1) that the throughput rule of `precision` is
// sure to fail in a window of `window_s` seconds at `rate`, with `slack` calls of uncertainty;
// infinity when none is.
double OverloadSeen(double precision, double rate, double window_s, double slack);

// The shortest window, seconds, in which a trial at `rate` is sure to fail an overload of one
// `precision` step (before any block is seen: CountSlack without blocks).
// REQUIRES: 0 < precision < 1, rate > 0.
double ShortestWindowS(double precision, double rate);

// A reason a trial did not pass, as a verdict names a limit: the limit ("commit_p99 < 2s",
// "committed >= 97.5% of offered") and what was measured ("7.15 s", "2003/s of 3200/s").
struct Reason {
  std::string limit;
  std::string measured;

  // "limit (measured ...)".
  std::string Text() const;
  friend bool operator==(const Reason&, const Reason&) = default;
};

// The throughput rule of a trial: what the node committed (or accepted) of what was offered.
struct Throughput {
  std::string basis = "committed";  // or "accepted", without commit tracking
  int shift_s = 0;                  // the seconds its count was moved on by (median latency)
  uint64_t offered = 0;             // arrivals offered in the window
  uint64_t done = 0;                // committed (or accepted) in the window moved on
  double offered_rate = 0;          // a second of the window
  double rate = 0;                  // committed (or accepted) a second
  double least_share = 0;           // 1 - precision / 2: done / offered must be at least it
  double slack = 0;                 // CountSlack of the trial
  double overload_seen = 0;         // the smallest overload the trial could see, both rules

  bool KeptUp() const { return offered == 0 || done >= least_share * offered; }
};

// The figures of the throughput rule as a trial's report gives them: one key each, in the
// order the JSON, the trial's line and the page's table list them.
struct ThroughputField {
  std::string_view key;    // the JSON key
  std::string_view title;  // the page's column
  double (*value)(const Throughput&);
  std::string (*text)(double);  // as the page and the line show it
};
extern const ThroughputField kThroughputFields[4];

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

// Every limit of the tool as a mask of 1 << report::ToolLimit.
inline constexpr unsigned kAllToolLimits =
    (1u << static_cast<unsigned>(report::ToolLimit::kUnnamed)) - 1;

// The limits `run`'s verdict names, as a mask of 1 << report::ToolLimit; kAllToolLimits when
// its verdict is tool-bound for a limit it does not name.
unsigned ToolLimits(const report::Run& run);

struct Judgement {
  TrialOutcome outcome = TrialOutcome::kPass;
  // Why it did not pass, one short phrase each: for a tool-bound trial, the tool's limits
  // (report::Verdict::limits, as measured) and then what failed.
  std::vector<Reason> reasons;
  std::vector<report::ThresholdResult> slos;
  std::vector<Backlog> backlogs;
  Throughput throughput;
  double sent_share = 1;  // sent / offered over the whole trial
  int64_t from_unix_s = 0;
  int64_t to_unix_s = 0;
  int64_t response_p99_ns = 0;  // of the window, for the trial's line; 0 without answers
  int64_t commit_p99_ns = 0;    // 0 without commits
  // A trial that failed because the node did not keep up (and no limit of the tool could have
  // made it so): the rate it committed (or accepted), above which it cannot be held; else 0.
  double bound = 0;
};

// Fills `out` with the figures of `run`'s seconds after `warmup_ns` of its schedule.
void MeasureWindow(const report::Run& run, int64_t warmup_ns, Window* out);

// The accepted calls not yet committed at the end of each whole second of `run`, from its
// series: every accepted answer counted up to then less every commit seen up to then, or 0
// when more commits than answers were seen (commits seen before their answers). Pairs of
// (unix second, level), ascending, from the series' first second to its last.
std::vector<std::pair<int64_t, int64_t>> UncommittedLevels(const report::Run& run);

// The judgement of a trial at `rate` whose run is `run`, warmed up for `warmup_ns`, in a
// search of `precision`.
// REQUIRES: `run` is an open-loop run as bench::OpenLoopRun::Record makes it; 0 < precision < 1.
Judgement Judge(const report::Run& run, double rate, int64_t warmup_ns, double precision,
                const std::vector<report::Threshold>& slos);

}  // namespace capacity

#endif  // CHAINPERF_CAPACITY_JUDGE_H_
