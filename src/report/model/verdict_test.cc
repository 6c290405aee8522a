/*
 * Checks the run verdict, the removal of values from a Histogram, and the choice of the node that
 * stands out. The verdict tests are tables of cases: each starts from the run Kept builds, which
 * reaches no limit, changes it or adds nodes made by Node, and matches part of the resulting text.
 * A failure therefore points at the one thing the case altered.
 */
#include "report/model/verdict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace report {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A run that kept its schedule: 10,000 sent on time over 10 s by a tool using a tenth of its
// two cores, its watcher a millisecond behind the tip.
report::Run Kept() {
  // The nodes stay empty here, so a test adds its own. The CPU share is 2 / (10 * 2) = 10%, far
  // below the 90% bound.
  report::Run r;
  r.loop = Loop::kOpen;
  r.max_inflight = 20000;
  r.counters.offered = r.counters.sent = 10000;
  r.active_s = 10;
  r.cores = 2;
  r.tool_cpu_s = 2;
  r.commit_tracking = true;
  for (int i = 0; i < 100; ++i) r.watch.lag.Record(1'000'000);
  return r;
}

TEST(VerdictTest, EachLimitOfTheToolIsNamed) {
  struct Case {
    const char* name;
    std::function<void(report::Run&)> change;
    // Listed in the order of kToolLimits, since the results are compared index by index.
    std::vector<std::pair<ToolLimit, std::string>> reasons;  // each limit, a part of its text
  };
  // The late cases sit on both sides of the bound: 100 of 10,000 sends is exactly 1% and reports
  // nothing, while 300 gives 3.0%. When all 500 late sends waited for signing, only the signing
  // limit is named, because the plain late check subtracts them.
  const std::vector<Case> cases = {
      {"kept its schedule", [](report::Run&) {}, {}},
      {"not sent",
       [](report::Run& r) { r.counters.not_sent = 7; },
       {{ToolLimit::kNotSent, "7 arrivals not sent"}}},
      {"late for signing",
       [](report::Run& r) { r.counters.late = r.counters.late_due_to_signing = 500; },
       {{ToolLimit::kSigningNotReady, "signing not ready: 5.0% of sends"}}},
      {"late, 1% is still within", [](report::Run& r) { r.counters.late = 100; }, {}},
      {"late without signing",
       [](report::Run& r) { r.counters.late = 300; },
       {{ToolLimit::kLate, "3.0% of sends more than 1 ms late"}}},
      {"in-flight cap",
       [](report::Run& r) { r.counters.dropped = 12; },
       {{ToolLimit::kDropped, "the in-flight cap of 20000 was reached: 12 arrivals dropped"}}},
      {"watcher behind",
       [](report::Run& r) {
         // Kept recorded 100 lags of 1 ms, so these 10 are about 9% of 110 samples, enough to move
         // p99 to the 2 s values.
         for (int i = 0; i < 10; ++i) r.watch.lag.Record(2'000'000'000);
       },
       {{ToolLimit::kWatcher, "the commit watcher was"}}},
      {"a lagging watcher of an untracked run says nothing",
       [](report::Run& r) {
         for (int i = 0; i < 10; ++i) r.watch.lag.Record(2'000'000'000);
         // The same lags as in the case before; only this flag silences the check.
         r.commit_tracking = false;
       },
       {}},
      {"cpu",
       [](report::Run& r) { r.tool_cpu_s = 19; },
       {{ToolLimit::kCpu, "the tool used 95.0% of its 2 cores"}}},
      {"several",
       [](report::Run& r) {
         r.counters.not_sent = 1;
         // 20 s over 10 s on 2 cores is a share of 100%.
         r.tool_cpu_s = 20;
       },
       {{ToolLimit::kNotSent, "1 arrivals not sent"}, {ToolLimit::kCpu, "of its 2 cores"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report::Run r = Kept();
    c.change(r);
    const Verdict v = JudgeTool(r);
    EXPECT_EQ(v.tool_bound, !c.reasons.empty());
    // Stops the test on a mismatch, as the loop below indexes v.limits by the expected count.
    ASSERT_EQ(v.limits.size(), c.reasons.size());
    for (size_t i = 0; i < c.reasons.size(); ++i) {
      EXPECT_EQ(v.limits[i].limit, c.reasons[i].first);
      EXPECT_THAT(v.limits[i].measured, HasSubstr(c.reasons[i].second));
    }
  }
}

// A commit taken back (its block left the chain) leaves no trace in the counts, the histogram
// or its second; min and max stay within the buckets left.
TEST(HistogramRemoveTest, TakesBackOneValue) {
  Histogram h;
  for (int64_t v : {int64_t{1'000}, int64_t{2'000'000}, int64_t{3'000'000'000}}) h.Record(v);
  Histogram without = h;
  // The largest value goes first, so that max has to come down from 3 s.
  without.Remove(3'000'000'000);
  Histogram want;
  for (int64_t v : {int64_t{1'000}, int64_t{2'000'000}}) want.Record(v);
  EXPECT_EQ(without.count(), 2u);
  EXPECT_EQ(without.sum(), want.sum());
  // Compares buckets and not exact values, because removal leaves min and max known only to within
  // a bucket.
  EXPECT_EQ(Histogram::BucketOf(without.Percentile(0.99)), Histogram::BucketOf(want.Percentile(0.99)));
  // For the same reason max may end slightly above the 2,000,000 that was recorded.
  EXPECT_LT(without.max(), 2'100'000);
  without.Remove(777);  // never recorded: its bucket is empty
  EXPECT_EQ(without.count(), 2u);
  without.Remove(1'000);
  without.Remove(2'000'000);
  // Taking out the last value has to leave nothing behind, so the result equals a histogram that
  // never recorded.
  EXPECT_EQ(without, Histogram());
}

// A node with `calls` answered calls, `failed` of them failed, all answered in `ms`
// milliseconds, and `sights` writes seen `lag_ms` after their first sight on any node.
struct NodeSpec {
  const char* key;
  uint64_t calls;
  uint64_t failed;
  double ms;
  // Zero sights keep a node out of the propagation test, so the shorter specs exercise only
  // failures and response times.
  uint64_t sights = 0;
  double lag_ms = 0;
};

KeyedFigures Node(const NodeSpec& n) {
  KeyedFigures k{n.key, {}};
  // failed must not exceed calls, or this unsigned subtraction wraps.
  k.figures.counters.accepted = n.calls - n.failed;
  k.figures.counters.failed = n.failed;
  for (uint64_t i = 0; i < n.calls; ++i) {
    // Milliseconds to nanoseconds: 2.2 becomes 2,200,000.
    k.figures.response.Record(static_cast<int64_t>(n.ms * 1e6));
  }
  for (uint64_t i = 0; i < n.sights; ++i) {
    k.figures.propagation.Record(static_cast<int64_t>(n.lag_ms * 1e6));
  }
  return k;
}

TEST(VerdictTest, TheNodeThatStandsOutIsNamedWithWhatMakesItStandOut) {
  struct Case {
    const char* name;
    std::vector<NodeSpec> nodes;
    const char* says;  // a part of the sentence; empty: no node stands out
  };
  // Near misses fail one condition each: 5.5 ms is under 3 * 2; 1.2 ms is four times 0.3 but only
  // 0.9 ms above it; 30% failed is under 3 * 20%; a lag of 40 ms is just 31 above 9; 250 ms is
  // under 3 * 100. With 19 calls or sights a node is not judged, which leaves one and so no
  // comparison. Expected figures stop early, so the test does not depend on their last digits.
  const std::vector<Case> cases = {
      {"alike", {{"a", 100, 0, 2}, {"b", 100, 0, 2.2}, {"c", 100, 0, 1.9}}, ""},
      {"p99 far above the others'",
       {{"a", 100, 0, 2}, {"b", 100, 0, 30}, {"c", 100, 0, 2}},
       "b: response p99 30."},
      {"three times the others' and 6 ms above them",
       {{"a", 100, 0, 3}, {"b", 100, 0, 9}},
       "b: response p99 9."},
      {"under three times the others'", {{"a", 100, 0, 2}, {"b", 100, 0, 5.5}}, ""},
      {"three times, but less than 5 ms above", {{"a", 100, 0, 0.3}, {"b", 100, 0, 1.2}}, ""},
      {"failures, before a slow p99 elsewhere",
       {{"a", 100, 20, 2}, {"b", 100, 0, 30}, {"c", 100, 0, 2}},
       "a: 20.0% of its calls failed, the others' at most 0.0%"},
      {"failures under 5%", {{"a", 100, 4, 2}, {"b", 100, 0, 2}}, ""},
      {"failures alike on every node", {{"a", 100, 30, 2}, {"b", 100, 20, 2}}, ""},
      {"too few calls to judge but on one node", {{"a", 19, 0, 50}, {"b", 100, 0, 2}}, ""},
      {"one node", {{"a", 100, 50, 90}}, ""},
      {"propagation far behind the others'",
       {{"a", 100, 0, 2, 100, 0}, {"b", 100, 0, 2, 100, 12}, {"c", 100, 0, 2, 100, 210}},
       "c: propagation lag p99 2"},
      {"propagation a few polls apart",
       {{"a", 100, 0, 2, 100, 0}, {"b", 100, 0, 2, 100, 9}, {"c", 100, 0, 2, 100, 40}},
       ""},
      {"propagation under three times the others'",
       {{"a", 100, 0, 2, 100, 100}, {"b", 100, 0, 2, 100, 250}},
       ""},
      {"a slow p99 before a lagging node",
       {{"a", 100, 0, 30, 100, 0}, {"b", 100, 0, 2, 100, 300}},
       "a: response p99 30."},
      {"too few sights to judge the lag",
       {{"a", 100, 0, 2, 100, 0}, {"b", 100, 0, 2, 19, 300}},
       ""},
  };
  for (const Case& c : cases) {
    report::Run run = Kept();
    for (const NodeSpec& n : c.nodes) run.nodes.push_back(Node(n));
    const std::string standout = JudgeTool(run).standout;
    if (*c.says == '\0') {
      EXPECT_EQ(standout, "") << c.name;
    } else {
      EXPECT_THAT(standout, HasSubstr(c.says)) << c.name;
      // A node that stands out must not make the run tool-bound.
      EXPECT_FALSE(JudgeTool(run).tool_bound) << c.name;
    }
  }
}

}  // namespace
}  // namespace report
