// Rate curves: the file's rows, the plan of steps with speed and scale, the arrivals a
// schedule of that plan makes second by second, its shards, and the plan through a report and
// a merge.
#include "bench/curve_file.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "bench/schedule.h"
#include "report/files/merge.h"
#include "report/files/run_json.h"

namespace bench {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

// A parse error is recorded as a failure but does not stop the test, which goes on with whatever
// value came back.
Curve Parsed(std::string_view text) {
  common::Result<Curve> c = ParseCurve(text);
  EXPECT_FALSE(c.err) << c.err.str();
  return c.value;
}

TEST(CurveFileTest, RowsCommentsAndTheMixLineAreRead) {
  // Covers a CRLF ending, a blank line, spaces around both numbers, a fractional time, a rate of 0
  // in the middle and a last line without a newline.
  const Curve c = Parsed(
      "# made by hand\r\n"
      "# mix: norm=80,transfer=20\n"
      "seconds,rate\n"
      "\n"
      "0,100\n"
      " 2 , 1000 \n"
      "3.5,0\n"
      "4,20\n"
      "6,0");
  EXPECT_EQ(c.mix, "norm=80,transfer=20");
  const std::vector<CurvePoint> want = {{0, 100}, {2, 1000}, {3.5, 0}, {4, 20}, {6, 0}};
  EXPECT_EQ(c.points, want);
  // The written comment line must be skipped on the way back, and the mix and each number must
  // return exactly.
  EXPECT_EQ(Parsed(CurveText(c, "again")), c);
  EXPECT_EQ(CurveText(Curve{{{0, 1.5}, {10, 0}}, ""}, ""), "seconds,rate\n0,1.5\n10,0\n");
}

TEST(CurveFileTest, AFileThatIsNoCurveGivesOneLineSayingWhere) {
  // `error` is a part of the message, not all of it. Line numbers count from 1. The rate 1e9 is a
  // valid number but above the maximum, and a repeated header is read as a row.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "fewer than two rows"},
      {"0,0\n", "fewer than two rows"},
      {"1,100\n5,0\n", "line 1: the first row must be at 0 seconds"},
      {"0,100\n5,10\n5,0\n", "line 3: the times must rise"},
      {"0,100\n5,10\n3,0\n", "line 3: the times must rise"},
      {"0,100\n5 10\n", "line 2: want seconds,rate"},
      {"0,100\nx,10\n", "line 2: the time is not"},
      {"0,100\n-1,10\n", "line 2: the time is not"},
      {"0,-5\n1,0\n", "line 1: the rate is not"},
      {"0,1e9\n1,0\n", "line 1: the rate is not"},
      {"seconds,rate\nseconds,rate\n", "line 2: the time is not"},
      {"0,100\n10,50\n", "it ends at 10 s with a rate of 50: the last row ends the curve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const common::Result<Curve> got = ParseCurve(c.text);
    ASSERT_TRUE(got.err);
    EXPECT_NE(got.err.str().find(c.error), std::string::npos) << got.err.str();
    // The message is printed after a prefix as one line, so it must hold no newline.
    EXPECT_EQ(got.err.str().find('\n'), std::string::npos);
  }
}

// The arrivals of a schedule in each whole second of its time (a fake clock: the schedule
// has none, its due times are the times).
std::map<int64_t, uint64_t> PerSecond(const report::RatePlan& plan, ShardSpec shard = {}) {
  // A second without arrivals gets no key, so the expected maps leave it out instead of listing 0.
  std::map<int64_t, uint64_t> counts;
  Schedule s(plan, shard, 1);
  while (std::optional<Arrival> a = s.Next()) ++counts[a->due_ns / kSecond];
  return counts;
}

TEST(CurveFileTest, StepsSpeedAndScaleGiveTheArrivalsOfEachSecond) {
  // 2 s at 100, 1 s at 1000 and 2 s at 100 make 1400 arrivals. At speed 2 the steps fall at 1 s
  // and 1.5 s, so second 1 holds half a second at 2000 and half at 200: 1000 + 100 = 1100.
  const Curve curve = Parsed("0,100\n2,1000\n3,100\n5,0\n");
  const struct {
    double speed, scale;
    int64_t end_ns;
    std::map<int64_t, uint64_t> want;
  } cases[] = {
      {1, 1, 5 * kSecond, {{0, 100}, {1, 100}, {2, 1000}, {3, 100}, {4, 100}}},
      {1, 2.5, 5 * kSecond, {{0, 250}, {1, 250}, {2, 2500}, {3, 250}, {4, 250}}},
      // Twice as fast: the same 1400 arrivals in 2.5 s.
      {2, 1, 2'500'000'000, {{0, 200}, {1, 1100}, {2, 100}}},
      {5, 0.5, kSecond, {{0, 700}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " scale " << c.scale);
    const report::RatePlan plan = CurvePlan(curve, c.speed, c.scale);
    EXPECT_EQ(plan.DurationNs(), c.end_ns);
    EXPECT_EQ(PerSecond(plan), c.want);
    // Speed cancels out, as rates grow by what the times shrink; only the scale changes the total.
    EXPECT_DOUBLE_EQ(plan.ExpectedArrivals(), 1400 * c.scale);
  }
  // A step to the same rate is no stage; each change of rate is one of no time.
  const report::RatePlan plan = CurvePlan(Parsed("0,10\n1,10\n2,30\n3,0\n"), 1, 1);
  // The rows at 0 and 1 keep their own stages though the rate is the same; only the change to 30
  // adds a stage of duration 0.
  const std::vector<report::RateStage> want = {
      {kSecond, 10}, {kSecond, 10}, {0, 30}, {kSecond, 30}};
  EXPECT_EQ(plan.start_rate, 10);
  EXPECT_EQ(plan.stages, want);
}

TEST(CurveFileTest, ARampBetweenStepsStaysARampAndARateOfZeroSendsNothing) {
  // Steps next to a ramp of --stages' kind: 0 -> 100 over 2 s after a step to 0.
  report::RatePlan plan = CurvePlan(Parsed("0,50\n1,0\n2,0\n"), 1, 1);
  plan.stages.push_back({2 * kSecond, 100});
  // Second 1 has rate 0 and so no key. The ramp climbs by 50 a second each second, so t seconds
  // into it 25 * t * t arrivals are due: 25 after the first second, 100 after the second, which
  // leaves 75 for second 3.
  const std::map<int64_t, uint64_t> want = {{0, 50}, {2, 25}, {3, 75}};
  EXPECT_EQ(PerSecond(plan), want);
}

TEST(CurveFileTest, ShardsOfACurveAreDisjointAndMakeTheWholeRun) {
  // Speed 1.5 puts the steps at times that are no whole nanoseconds, such as 1 / 1.5 s, and the
  // row at 1.5 s adds a pause at rate 0. About 30 + 150 + 14 = 194 arrivals are expected.
  report::RatePlan plan = CurvePlan(Parsed("0,30\n1,300\n1.5,0\n2,7\n4,0\n"), 1.5, 1);
  for (const char* arrivals : {"uniform", "poisson"}) {
    SCOPED_TRACE(arrivals);
    plan.arrivals = arrivals;
    std::map<uint64_t, int64_t> whole;
    Schedule one(plan, {}, 11);
    while (std::optional<Arrival> a = one.Next()) whole[a->k] = a->due_ns;
    std::map<uint64_t, int64_t> shards;
    for (int i = 0; i < 3; ++i) {
      Schedule s(plan, {i, 3}, 11);
      while (std::optional<Arrival> a = s.Next()) {
        // emplace refuses a key already there, so a false `second` means two shards own the same
        // arrival.
        EXPECT_TRUE(shards.emplace(a->k, a->due_ns).second) << "arrival " << a->k << " twice";
      }
    }
    // Equal maps show that no arrival is lost and that each is due in its shard at the very time
    // it has in the whole run.
    EXPECT_EQ(shards, whole);
    // Keeps the comparison from passing on two empty or nearly empty maps.
    EXPECT_GT(whole.size(), 100u);
  }
}

TEST(CurveFileTest, TheCurvesPlanSurvivesAReportAndTheMergeOfItsShards) {
  const report::RatePlan plan = CurvePlan(Parsed("0,100\n1,900\n2,100\n3.25,0\n"), 2, 1.5);
  report::Merger merger;
  for (int i = 0; i < 2; ++i) {
    report::Run shard;
    shard.command = "bench";
    shard.workload = "norm";
    // Each shard's record carries the whole plan, not its half; index and count say which part it
    // sent. The merged record must therefore show this same plan, with no rates added up.
    shard.plan = plan;
    shard.rate_curve = CurveSetupText("day.csv", 2, 1.5);
    shard.shard_index = i;
    shard.shard_count = 2;
    // Through the text and back before the merge, so the times and rates must survive as JSON
    // numbers exactly.
    common::Result<report::Run> back = report::RunFromText(report::RunJson(shard, false));
    ASSERT_FALSE(back.err) << back.err.str();
    EXPECT_EQ(back.value.plan, plan);
    ASSERT_FALSE(merger.Add(back.value));
  }
  EXPECT_EQ(merger.Result().plan, plan);
  EXPECT_EQ(merger.Result().rate_curve, "day.csv, speed 2, scale 1.5");
}

}  // namespace
}  // namespace bench
