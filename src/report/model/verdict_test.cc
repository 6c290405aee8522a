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
    std::vector<std::string> reasons;  // a part of each reason, in order
  };
  const std::vector<Case> cases = {
      {"kept its schedule", [](report::Run&) {}, {}},
      {"not sent", [](report::Run& r) { r.counters.not_sent = 7; }, {"7 arrivals not sent"}},
      {"late for signing",
       [](report::Run& r) { r.counters.late = r.counters.late_due_to_signing = 500; },
       {"signing not ready: 5.0% of sends"}},
      {"late, 1% is still within",
       [](report::Run& r) { r.counters.late = 100; },
       {}},
      {"late without signing",
       [](report::Run& r) { r.counters.late = 300; },
       {"3.0% of sends more than 1 ms late"}},
      {"in-flight cap", [](report::Run& r) { r.counters.dropped = 12; },
       {"the in-flight cap of 20000 was reached: 12 arrivals dropped"}},
      {"watcher behind",
       [](report::Run& r) {
         for (int i = 0; i < 10; ++i) r.watch.lag.Record(2'000'000'000);
       },
       {"the commit watcher was"}},
      {"a lagging watcher of an untracked run says nothing",
       [](report::Run& r) {
         for (int i = 0; i < 10; ++i) r.watch.lag.Record(2'000'000'000);
         r.commit_tracking = false;
       },
       {}},
      {"cpu", [](report::Run& r) { r.tool_cpu_s = 19; }, {"the tool used 95.0% of its 2 cores"}},
      {"several",
       [](report::Run& r) {
         r.counters.not_sent = 1;
         r.tool_cpu_s = 20;
       },
       {"1 arrivals not sent", "of its 2 cores"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report::Run r = Kept();
    c.change(r);
    const Verdict v = JudgeTool(r);
    EXPECT_EQ(v.tool_bound, !c.reasons.empty());
    ASSERT_EQ(v.reasons.size(), c.reasons.size());
    for (size_t i = 0; i < c.reasons.size(); ++i) EXPECT_THAT(v.reasons[i], HasSubstr(c.reasons[i]));
  }
}

// A commit taken back (its block left the chain) leaves no trace in the counts, the histogram
// or its second; min and max stay within the buckets left.
TEST(HistogramRemoveTest, TakesBackOneValue) {
  Histogram h;
  for (int64_t v : {int64_t{1'000}, int64_t{2'000'000}, int64_t{3'000'000'000}}) h.Record(v);
  Histogram without = h;
  without.Remove(3'000'000'000);
  Histogram want;
  for (int64_t v : {int64_t{1'000}, int64_t{2'000'000}}) want.Record(v);
  EXPECT_EQ(without.count(), 2u);
  EXPECT_EQ(without.sum(), want.sum());
  EXPECT_EQ(Histogram::BucketOf(without.Percentile(0.99)), Histogram::BucketOf(want.Percentile(0.99)));
  EXPECT_LT(without.max(), 2'100'000);
  without.Remove(777);  // never recorded: its bucket is empty
  EXPECT_EQ(without.count(), 2u);
  without.Remove(1'000);
  without.Remove(2'000'000);
  EXPECT_EQ(without, Histogram());
}

}  // namespace
}  // namespace report
