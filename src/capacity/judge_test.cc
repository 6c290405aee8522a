// A trial's judgement from the run bench recorded: its measured window, SLOs, backlogs and the
// tool's verdict.
#include "capacity/judge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "capacity/flags.h"
#include "report/model/format.h"
#include "report/model/verdict.h"

namespace capacity {
namespace {

using TrialRun = report::Run;
using report::Second;

constexpr int64_t kStartS = 1714564800;  // the run starts half a second after it
constexpr int kSeconds = 12;             // of arrivals: 2 of warm-up, then 10 measured
constexpr int64_t kWarmupNs = 2'000'000'000;
constexpr double kRate = 500;
constexpr double kPrecision = 0.05;

report::SparseHistogram Values(uint64_t n, int64_t ns) {
  report::Histogram h;
  for (uint64_t i = 0; i < n; ++i) h.Record(ns);
  return report::SparseHistogram::Of(h);
}

// A node that kept up with 500/s: every arrival sent, accepted in 1 ms and committed in 100 ms
// within its second, 5 calls in flight, blocks every 100 ms, the tool node-bound.
TrialRun KeptUp() {
  TrialRun r;
  r.command = "bench";
  r.loop = report::Loop::kOpen;
  r.plan = report::RatePlan::Constant(kRate, kSeconds * 1'000'000'000LL);
  r.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(kStartS * 1000 + 500));
  r.active_s = kSeconds;
  r.wall_s = kSeconds + 0.3;
  r.end = r.start + std::chrono::milliseconds(12'300);
  r.commit_tracking = true;
  r.max_inflight = 20000;
  r.cores = 2;
  r.tool_cpu_s = 3;
  r.watch.blocks_read = 123;
  for (int i = 0; i <= kSeconds; ++i) {
    Second s;
    s.unix_s = kStartS + i;
    const uint64_t n = i == 0 || i == kSeconds ? 250 : 500;  // half seconds at both ends
    s.offered = s.sent = s.accepted = s.committed = n;
    s.in_flight = 5;
    s.response = Values(n, 1'000'000);
    s.service = Values(n, 900'000);
    s.commit = Values(n, 100'000'000);
    r.series.push_back(s);
  }
  for (const Second& s : r.series) {
    r.counters.offered += s.offered;
    r.counters.sent += s.sent;
    r.counters.accepted += s.accepted;
    r.counters.committed += s.committed;
  }
  return r;
}

Second& At(TrialRun& r, int i) { return r.series[static_cast<size_t>(i)]; }

std::vector<report::Threshold> Slos(std::vector<std::string> texts) {
  std::vector<report::Threshold> out;
  for (const std::string& t : texts) out.push_back(report::ParseThreshold(t).value);
  return out;
}

struct Case {
  std::string name;
  std::function<void(TrialRun&)> change;
  TrialOutcome outcome;
  std::string reason;  // a part of the first reason; empty for a pass
  std::vector<std::string> slos = {"response_p99 < 500ms", "commit_p99 < 1s"};
};

TEST(JudgeTest, Trials) {
  const std::vector<Case> cases = {
      {"a node that kept up", [](TrialRun&) {}, TrialOutcome::kPass, ""},
      {"a slow warm-up is not measured",
       [](TrialRun& r) {
         for (int i = 0; i <= 2; ++i) At(r, i).response = Values(500, 3'000'000'000);
       },
       TrialOutcome::kPass, ""},
      {"a slow second after the warm-up is",
       [](TrialRun& r) { At(r, 6).response = Values(500, 3'000'000'000); }, TrialOutcome::kFail,
       "response_p99 < 500ms (measured 3."},
      {"commits without tracking have no data", [](TrialRun& r) { r.commit_tracking = false; },
       TrialOutcome::kFail, "commit_p99 < 1s (measured no data)"},
      {"errors are counted in the window",
       [](TrialRun& r) {
         At(r, 8).accepted -= 10;
         At(r, 8).refused += 10;
       },
       TrialOutcome::kFail,
       "error_rate < 0.1% (measured 0.21%)",
       {"error_rate < 0.1%"}},
      {"uncommitted calls pile up",
       [](TrialRun& r) {
         for (int i = 3; i <= kSeconds; ++i) At(r, i).committed = 450;
       },
       TrialOutcome::kFail, "uncommitted grows by at most"},
      {"a mix's reads are accepted and commit nothing",
       [](TrialRun& r) {
         r.mix = "norm=9,get=1";
         for (int i = 3; i <= kSeconds; ++i) At(r, i).committed = 450;
       },
       TrialOutcome::kPass, ""},
      {"a mix's writes pile up uncommitted",
       [](TrialRun& r) {
         r.mix = "norm=9,transfer=1";
         for (int i = 3; i <= kSeconds; ++i) At(r, i).committed = 450;
       },
       TrialOutcome::kFail, "uncommitted grows by at most"},
      {"uncommitted calls come and go with the blocks",
       [](TrialRun& r) {
         for (int i = 3; i < kSeconds; ++i) At(r, i).committed = i % 2 ? 420 : 580;
       },
       TrialOutcome::kPass, ""},
      {"calls in flight pile up",
       [](TrialRun& r) {
         for (int i = 0; i <= kSeconds; ++i) At(r, i).in_flight = 5 + 40 * i;
       },
       TrialOutcome::kFail, "in_flight grows by at most"},
      {"fewer than 99% sent", [](TrialRun& r) { r.counters.sent = r.counters.offered * 98 / 100; },
       TrialOutcome::kFail, "of the arrivals sent (measured 98.0%)"},
      {"the tool's CPU at its limit and a slow second",
       [](TrialRun& r) {
         At(r, 6).response = Values(500, 3'000'000'000);
         r.tool_cpu_s = 23;  // of 12 s on 2 cores
       },
       TrialOutcome::kToolBound, "the tool used 95.8% of its 2 cores"},
      {"errors are the node's whatever the tool's CPU",
       [](TrialRun& r) {
         r.tool_cpu_s = 23;
         At(r, 8).accepted -= 10;
         At(r, 8).refused += 10;
       },
       TrialOutcome::kFail,
       "error_rate < 0.1%",
       {"error_rate < 0.1%"}},
      {"late sends while the node held",
       [](TrialRun& r) { r.counters.late = r.counters.sent / 10; }, TrialOutcome::kPass, ""},
      {"late sends and a slow second",
       [](TrialRun& r) {
         r.counters.late = r.counters.sent / 10;
         At(r, 6).response = Values(500, 3'000'000'000);
       },
       TrialOutcome::kToolBound, "of sends more than 1 ms late"},
      {"late sends and uncommitted calls piling up",
       [](TrialRun& r) {
         r.counters.late = r.counters.sent / 10;
         for (int i = 3; i <= kSeconds; ++i) At(r, i).committed = 450;
       },
       TrialOutcome::kFail, "uncommitted grows by at most"},
      {"the watcher behind and uncommitted calls piling up",
       [](TrialRun& r) {
         r.watch.lag.Record(300'000'000);
         for (int i = 3; i <= kSeconds; ++i) At(r, i).committed = 450;
       },
       TrialOutcome::kToolBound, "the commit watcher was"},
      {"a few arrivals not sent while the node held",
       [](TrialRun& r) {
         r.counters.not_sent = 10;
         r.counters.sent -= 10;
       },
       TrialOutcome::kPass, ""},
      {"more than 1% not sent: the node did not get the rate",
       [](TrialRun& r) {
         r.counters.not_sent = 120;
         r.counters.sent -= 120;
       },
       TrialOutcome::kToolBound, "120 arrivals not sent"},
      {"the in-flight cap reached by a node that fell behind is the node's failure",
       [](TrialRun& r) {
         for (int i = 0; i <= kSeconds; ++i) At(r, i).in_flight = 5 + 2000 * i;
         r.counters.dropped = 100;
       },
       TrialOutcome::kFail, "in_flight grows by at most"},
      {"the in-flight cap reached with nothing piling up is the tool's",
       [](TrialRun& r) {
         r.counters.dropped = 100;
         r.counters.sent -= 100;
       },
       TrialOutcome::kToolBound, "the in-flight cap of 20000 was reached"},
      {"arrivals unsent, and the node fell behind with the rest",
       [](TrialRun& r) {
         for (int i = 0; i <= kSeconds; ++i) At(r, i).in_flight = 5 + 2000 * i;
         r.counters.not_sent = 100;
         r.counters.sent -= 100;
       },
       TrialOutcome::kFail, "in_flight grows by at most"},
      {"a signal", [](TrialRun& r) { r.interrupted = true; }, TrialOutcome::kStopped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrialRun run = KeptUp();
    c.change(run);
    run.verdict = report::JudgeTool(run);  // as bench's record has it
    const Judgement j = Judge(run, kRate, kWarmupNs, kPrecision, Slos(c.slos));
    EXPECT_EQ(OutcomeName(j.outcome), OutcomeName(c.outcome));
    std::string reasons;
    for (const Reason& r : j.reasons) reasons += r.Text() + "\n";
    if (c.reason.empty()) {
      EXPECT_TRUE(j.reasons.empty()) << reasons;
    } else {
      EXPECT_NE(reasons.find(c.reason), std::string::npos) << reasons;
    }
  }
}

// The window: the first whole second after the warm-up to the end of the last whole second of
// arrivals; the backlogs' tolerances; the figures shown on the trial's line.
TEST(JudgeTest, WindowAndTolerances) {
  const Judgement j = Judge(KeptUp(), kRate, kWarmupNs, kPrecision, Slos({"response_p99 < 500ms"}));
  EXPECT_EQ(j.from_unix_s, kStartS + 3);  // the warm-up ends at +2.5 s
  EXPECT_EQ(j.to_unix_s, kStartS + 12);   // the arrivals end at +12.5 s
  ASSERT_EQ(j.backlogs.size(), 2u);
  EXPECT_EQ(j.backlogs[0].name, "in_flight");
  EXPECT_EQ(j.backlogs[0].samples, 9);   // the seconds 3 to 11
  EXPECT_EQ(j.backlogs[1].samples, 10);  // the ends of the seconds 2 to 11
  EXPECT_DOUBLE_EQ(j.backlogs[0].start, 5);
  EXPECT_DOUBLE_EQ(j.backlogs[0].tolerance, 125);  // a quarter second at 500/s
  // Blocks about every 100 ms: two blocks' worth (100) is less than a quarter second.
  EXPECT_DOUBLE_EQ(j.backlogs[1].tolerance, 125);
  EXPECT_EQ(j.response_p99_ns, 1'000'000);
  EXPECT_GT(j.commit_p99_ns, 99'000'000);

  // Blocks every second: a level sampled between them may hold a second of arrivals more.
  TrialRun slow_blocks = KeptUp();
  slow_blocks.watch.blocks_read = 12;
  EXPECT_NEAR(Judge(slow_blocks, kRate, kWarmupNs, kPrecision, {}).backlogs[1].tolerance, 1025, 1);
  // No warm-up: the first whole second.
  EXPECT_EQ(Judge(KeptUp(), kRate, 0, kPrecision, {}).from_unix_s, kStartS + 1);
}

// Each limit of the verdict is found on its own and together with the others.
TEST(JudgeTest, ToolLimitsAreFoundOneByOne) {
  const auto limits_of = [](const std::function<void(TrialRun&)>& change) {
    TrialRun r = KeptUp();
    change(r);
    r.verdict = report::JudgeTool(r);
    return ToolLimits(r);
  };
  using report::ToolLimit;
  const auto bit = [](ToolLimit l) { return 1u << static_cast<unsigned>(l); };
  EXPECT_EQ(limits_of([](TrialRun&) {}), 0u);
  EXPECT_EQ(limits_of([](TrialRun& r) { r.counters.not_sent = 1; }), bit(ToolLimit::kNotSent));
  EXPECT_EQ(limits_of([](TrialRun& r) { r.counters.late = r.counters.late_due_to_signing = 100; }),
            bit(ToolLimit::kSigningNotReady));
  EXPECT_EQ(limits_of([](TrialRun& r) { r.counters.late = 100; }), bit(ToolLimit::kLate));
  EXPECT_EQ(limits_of([](TrialRun& r) { r.counters.dropped = 1; }), bit(ToolLimit::kDropped));
  EXPECT_EQ(limits_of([](TrialRun& r) { r.watch.lag.Record(500'000'000); }),
            bit(ToolLimit::kWatcher));
  EXPECT_EQ(limits_of([](TrialRun& r) {
              r.tool_cpu_s = 24;
              r.counters.dropped = 1;
            }),
            bit(ToolLimit::kCpu) | bit(ToolLimit::kDropped));
  // A verdict the limits do not explain: any of them may be at work.
  TrialRun unexplained = KeptUp();
  unexplained.verdict = {true, {{report::ToolLimit::kUnnamed, "a limit read from a report"}}, ""};
  EXPECT_EQ(ToolLimits(unexplained), kAllToolLimits);
  unexplained.verdict = {true, {}, ""};
  EXPECT_EQ(ToolLimits(unexplained), kAllToolLimits);
}

// A trial at `rate` started on a whole second, warmed up for a second and measured for
// `measured_s`, as a node that commits blocks every 100 ms: each arrival accepted at once and
// committed `commit_s` later (whole seconds), `committed_share` of them. Commits the node could
// not keep up with are never seen.
TrialRun Steady(int measured_s, double rate, double committed_share, int commit_s = 0) {
  TrialRun r;
  r.command = "bench";
  r.loop = report::Loop::kOpen;
  const int seconds = 1 + measured_s;
  r.plan = report::RatePlan::Constant(rate, seconds * 1'000'000'000LL);
  r.start = std::chrono::system_clock::time_point(std::chrono::seconds(kStartS));
  r.active_s = seconds;
  r.wall_s = seconds + commit_s + 0.2;
  r.end = r.start + std::chrono::milliseconds(static_cast<int64_t>(r.wall_s * 1000));
  r.commit_tracking = true;
  r.max_inflight = 20000;
  r.cores = 2;
  r.tool_cpu_s = 1;
  r.watch.blocks_read = static_cast<uint64_t>(r.wall_s * 10);
  const auto n = static_cast<uint64_t>(rate);
  const auto done = static_cast<uint64_t>(std::llround(rate * committed_share));
  for (int i = 0; i < seconds + commit_s; ++i) {
    Second s;
    s.unix_s = kStartS + i;
    if (i < seconds) {
      s.offered = s.sent = s.accepted = n;
      s.response = Values(n, 1'000'000);
      s.service = Values(n, 900'000);
      s.in_flight = 1;
    }
    if (i >= commit_s) {
      s.committed = done;
      s.commit = Values(done, commit_s * 1'000'000'000LL + 100'000'000);
    }
    r.series.push_back(s);
    r.counters.offered += s.offered;
    r.counters.sent += s.sent;
    r.counters.accepted += s.accepted;
    r.counters.committed += s.committed;
  }
  r.counters.not_committed = r.counters.accepted - r.counters.committed;
  r.verdict = report::JudgeTool(r);
  return r;
}

// The throughput rule at every trial length the search allows: a node whose committed rate
// trails the offered by more than half the precision fails, with both rates in its reason and
// what it committed as the bound; one that keeps up passes, also when its commits come seconds
// after their arrivals; without commit tracking the accepted rate is judged.
TEST(JudgeTest, ACommittedRateThatTrailsTheOfferedFails) {
  struct Row {
    double precision;
    double rate;
    std::string least;  // the limit as the reason names it
  };
  for (const Row& row : {Row{0.05, 100, "97.5%"}, Row{0.05, 2000, "97.5%"}, Row{0.2, 150, "90.0%"},
                         Row{0.01, 1000, "99.5%"}}) {
    const int shortest = static_cast<int>(ShortestTrial(row.precision, row.rate).count());
    for (int measured = shortest; measured <= shortest + 25; measured += 5) {
      SCOPED_TRACE(std::to_string(row.precision) + " at " + std::to_string(row.rate) + "/s, " +
                   std::to_string(measured) + " s");
      const auto judge = [&](double share, int commit_s = 0) {
        return Judge(Steady(measured, row.rate, share, commit_s), row.rate, 1'000'000'000,
                     row.precision, {});
      };
      const Judgement kept = judge(1);
      EXPECT_EQ(kept.outcome, TrialOutcome::kPass)
          << (kept.reasons.empty() ? "" : kept.reasons[0].Text());
      EXPECT_EQ(kept.bound, 0);
      EXPECT_EQ(kept.throughput.offered, static_cast<uint64_t>(row.rate) * measured);
      EXPECT_LE(kept.throughput.overload_seen, row.precision) << "a trial the search allows";
      // Commits 3 s after their arrivals, past a warm-up of 1 s: counted 3 s on, they keep up
      // (the uncommitted backlog, still filling in the window, is another matter).
      EXPECT_TRUE(judge(1, 3).throughput.KeptUp());
      EXPECT_EQ(judge(1, 3).throughput.shift_s, 3);
      // Overloaded by one precision step: it commits 1 / (1 + p) of the offered.
      for (const double share : {1 - row.precision / 2 - 0.01, 1 / (1 + row.precision), 0.5}) {
        const Judgement j = judge(share);
        EXPECT_EQ(j.outcome, TrialOutcome::kFail) << share;
        ASSERT_FALSE(j.reasons.empty());
        EXPECT_EQ(j.reasons[0].limit, "committed >= " + row.least + " of offered");
        EXPECT_NE(j.reasons[0].measured.find(" committed of " + report::FormatRate(row.rate) +
                                             " offered"),
                  std::string::npos)
            << j.reasons[0].measured;
        EXPECT_NEAR(j.bound, row.rate * share, 1);
      }
    }
  }
  // Without commit tracking: what was accepted.
  TrialRun accepted = Steady(10, 500, 1);
  accepted.commit_tracking = false;
  for (Second& s : accepted.series) s.accepted = s.accepted * 9 / 10;
  const Judgement j = Judge(accepted, 500, 1'000'000'000, 0.05, {});
  EXPECT_EQ(j.throughput.basis, "accepted");
  EXPECT_EQ(j.outcome, TrialOutcome::kFail);
  EXPECT_NEAR(j.bound, 450, 1);
  // Late sends: the node's shortfall when it fell short of what was sent, too; the tool's when
  // the sender fell behind and the node committed what it was given.
  TrialRun late = Steady(10, 500, 0.8);
  late.counters.late = late.counters.sent / 10;
  late.verdict = report::JudgeTool(late);
  EXPECT_EQ(Judge(late, 500, 1'000'000'000, 0.05, {}).bound, 400);
  TrialRun behind = late;
  for (Second& s : behind.series) s.sent = s.committed;
  EXPECT_EQ(Judge(behind, 500, 1'000'000'000, 0.05, {}).bound, 0);
  // A shortfall the tool's watcher may have caused is no bound on the node.
  TrialRun lagging = Steady(10, 500, 0.8);
  lagging.watch.lag.Record(500'000'000);
  lagging.verdict = report::JudgeTool(lagging);
  EXPECT_EQ(Judge(lagging, 500, 1'000'000'000, 0.05, {}).bound, 0);
}

// The shortest trial: in its window an overload of one precision step is sure to fail, in a
// second less it is not; at low rates the count's least slack (10 calls) makes it longer.
TEST(JudgeTest, TheShortestTrialSeesOnePrecisionStep) {
  struct Row {
    double precision;
    double rate;
    int64_t seconds;
  };
  const Row rows[] = {
      {0.05, 100, 5}, {0.05, 2000, 5}, {0.05, 1e6, 5},   {0.05, 50, 9},
      {0.2, 150, 2},  {0.5, 100, 2},   {0.01, 1000, 21}, {0.001, 1000, 201},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.precision) + " at " + std::to_string(row.rate));
    EXPECT_EQ(ShortestTrial(row.precision, row.rate).count(), row.seconds);
    const double slack = CountSlack(row.rate, 0);
    const auto seen = [&](double s) { return OverloadSeen(row.precision, row.rate, s, slack); };
    EXPECT_LE(seen(static_cast<double>(row.seconds)), row.precision + 1e-12);
    if (row.seconds > 1) {
      EXPECT_GT(seen(static_cast<double>(row.seconds - 1)), row.precision);
    }
  }
  // A block's worth of slack, when blocks are a second apart, needs a longer window.
  EXPECT_GT(OverloadSeen(0.05, 1000, 5, CountSlack(1000, 1)), 0.05);
  EXPECT_FALSE(std::isfinite(OverloadSeen(0.05, 1000, 0, 10)));
}

TEST(JudgeTest, UncommittedLevelsCountEverySecond) {
  TrialRun r;
  const auto second = [](int64_t s, uint64_t accepted, uint64_t committed) {
    Second x;
    x.unix_s = s;
    x.accepted = accepted;
    x.committed = committed;
    return x;
  };
  r.series = {second(10, 5, 0), second(11, 3, 4), second(14, 0, 6), second(15, 4, 0)};
  // At 14 two commits were seen before their answers (at 15).
  const std::vector<std::pair<int64_t, int64_t>> want = {{10, 5}, {11, 4}, {12, 4},
                                                         {13, 4}, {14, 0}, {15, 2}};
  EXPECT_EQ(UncommittedLevels(r), want);
  EXPECT_TRUE(UncommittedLevels(TrialRun{}).empty());
}

}  // namespace
}  // namespace capacity
