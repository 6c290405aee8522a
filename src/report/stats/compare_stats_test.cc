#include "report/stats/compare_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "report/model/test_record.h"

namespace report {
namespace {

// Log-normal times of median 1 ms, the shape of a quiet node's response times.
double Quiet(std::mt19937_64& rng) {
  return 1e6 * std::exp(0.3 * std::normal_distribution<double>()(rng));
}

Draw Scaled(double factor) {
  return [factor](std::mt19937_64& rng) { return factor * Quiet(rng); };
}

// The slowest 2.5% (above about p97.5) take half as long again: only the tail moves.
double SlowTail(std::mt19937_64& rng) {
  const double x = Quiet(rng);
  return x > 1e6 * std::exp(0.3 * 1.96) ? 1.5 * x : x;
}

// A second mode at 8 ms, fed by an eighth of the calls above the median: the lower half, and
// so the median, stay as they were.
double SecondMode(std::mt19937_64& rng) {
  const double x = Quiet(rng);
  if (x > 1e6 && std::uniform_real_distribution<double>()(rng) < 0.125) return 8e6;
  return x;
}

std::vector<report::Run> Side(int runs, int seconds, int rate, const Draw& draw, uint64_t seed) {
  std::vector<report::Run> out;
  for (int i = 0; i < runs; ++i) out.push_back(SyntheticRun(seconds, rate, draw, seed * 100 + i));
  return out;
}

const Change* Find(const Comparison& c, const std::string& metric) {
  for (const Change& ch : c.changes) {
    if (ch.metric == metric) return &ch;
  }
  return nullptr;
}

constexpr const char* kSame = "~";
constexpr const char* kSmall = "below_min_change";
constexpr const char* kWorse = "worse";
constexpr const char* kBetter = "better";
constexpr const char* kUnjudged = "not judged";

TEST(CompareStatsTest, VerdictsOnSyntheticHistograms) {
  using Verdicts = std::set<std::string>;
  const Verdicts unchanged = {kSame, kSmall};
  struct Case {
    std::string name;
    Draw base, next;
    int runs = 3;  // a side
    int seconds = 10;
    int rate = 500;
    // p50, p90, p99, p99.9: the verdicts allowed ("not judged" for too few calls).
    Verdicts want[4];
    std::optional<bool> shape_changed;  // the distance's judgement, when it is certain
  };
  const Case cases[] = {
      {"identical", Quiet, Quiet, 3, 10, 500, {unchanged, unchanged, unchanged, unchanged}, false},
      {"shift of 20%",
       Quiet,
       Scaled(1.2),
       3,
       10,
       500,
       {{kWorse}, {kWorse}, {kWorse}, {kWorse}},
       true},
      {"faster by 20%",
       Quiet,
       Scaled(0.8),
       3,
       10,
       500,
       {{kBetter}, {kBetter}, {kBetter}, {kBetter}},
       true},
      {"tail only",
       Quiet,
       SlowTail,
       3,
       10,
       500,
       {unchanged, unchanged, {kWorse}, {kWorse}},
       std::nullopt},
      {"second mode, same median",
       Quiet,
       SecondMode,
       3,
       10,
       500,
       {unchanged, {kWorse}, {kWorse}, {kWorse}},
       true},
      {"one run a side, identical",
       Quiet,
       Quiet,
       1,
       10,
       500,
       {unchanged, unchanged, unchanged, unchanged},
       std::nullopt},
      // Five calls above p99.9 in one run: too few to be sure of that one.
      {"one run a side, shift of 20%",
       Quiet,
       Scaled(1.2),
       1,
       10,
       500,
       {{kWorse}, {kWorse}, {kWorse}, {kWorse, kSame}},
       true},
      // 120 calls a side: 12 above p90, too few above p99 and p99.9.
      {"very few calls, shift of 50%",
       Quiet,
       Scaled(1.5),
       3,
       2,
       20,
       {{kWorse}, {kWorse}, {kUnjudged}, {kUnjudged}},
       std::nullopt},
      {"very few calls, identical",
       Quiet,
       Quiet,
       3,
       2,
       20,
       {unchanged, unchanged, {kUnjudged}, {kUnjudged}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<report::Run> base = Side(c.runs, c.seconds, c.rate, c.base, 1);
    const std::vector<report::Run> next = Side(c.runs, c.seconds, c.rate, c.next, 2);
    const Comparison cmp = Compare(base, next, CompareOptions{});
    for (size_t i = 0; i < 4; ++i) {
      const Change* ch = Find(cmp, "response " + std::string(kPercentiles[i].name));
      ASSERT_NE(ch, nullptr);
      const std::string got = ch->judged ? std::string(ChangeVerdictName(ch->verdict)) : kUnjudged;
      EXPECT_TRUE(c.want[i].contains(got)) << ch->metric << ": " << got << ", change " << ch->change
                                           << " in [" << ch->low << ", " << ch->high << "]";
      EXPECT_EQ(ch->verdict == ChangeVerdict::kSame || ch->judged, true);
      if (ch->judged) {
        EXPECT_LE(ch->low, ch->change);
        EXPECT_GE(ch->high, ch->change);
      }
    }
    // The rates were the same on both sides.
    const Change* sent = Find(cmp, "sent rate");
    ASSERT_NE(sent, nullptr);
    EXPECT_NE(sent->verdict, ChangeVerdict::kWorse);
    EXPECT_NE(sent->verdict, ChangeVerdict::kBetter);
    ASSERT_EQ(cmp.distances.size(), 1u);
    if (c.shape_changed) {
      EXPECT_EQ(cmp.distances[0].changed, *c.shape_changed)
          << "KS " << cmp.distances[0].ks << ", p " << cmp.distances[0].p_value;
    }
    EXPECT_EQ(cmp.AnyWorse(), std::any_of(std::begin(c.want), std::end(c.want),
                                          [](const Verdicts& v) { return v == Verdicts{kWorse}; }));
    EXPECT_EQ(cmp.notes.empty(), c.runs >= 3);
  }
}

// The second mode moves the cumulative shares by the eighth of the upper half it takes, right
// where the body ends.
TEST(CompareStatsTest, DistanceIsTheLargestGapOfTheCumulativeShares) {
  const std::vector<report::Run> base = Side(3, 10, 500, Quiet, 1);
  const std::vector<report::Run> next = Side(3, 10, 500, SecondMode, 2);
  const Comparison c = Compare(base, next, CompareOptions{});
  ASSERT_EQ(c.distances.size(), 1u);
  EXPECT_NEAR(c.distances[0].ks, 0.0625, 0.015);
  EXPECT_GT(c.distances[0].at_ns, 1'000'000);
  EXPECT_LT(c.distances[0].at_ns, 8'000'000);
  EXPECT_LT(c.distances[0].p_value, kDistanceAlpha);
}

TEST(CompareStatsTest, RatesFallingAreWorseAndTheMinimumChangeHolds) {
  const std::vector<report::Run> base = Side(3, 10, 400, Quiet, 1);
  const std::vector<report::Run> fewer = Side(3, 10, 300, Quiet, 2);
  Comparison c = Compare(base, fewer, CompareOptions{});
  const Change* sent = Find(c, "sent rate");
  ASSERT_NE(sent, nullptr);
  EXPECT_FALSE(sent->duration);
  EXPECT_NEAR(sent->change, -0.25, 1e-9);
  EXPECT_EQ(sent->verdict, ChangeVerdict::kWorse);
  EXPECT_TRUE(c.AnyWorse());
  // The same fall under a minimum change of 30% is significant but too small to count.
  CompareOptions loose;
  loose.min_change = 0.30;
  c = Compare(base, fewer, loose);
  EXPECT_EQ(Find(c, "sent rate")->verdict, ChangeVerdict::kBelowMinChange);
  EXPECT_FALSE(c.AnyWorse());
}

TEST(CompareStatsTest, CommittedRateOnlyWhenEveryRunFollowedCommits) {
  std::vector<report::Run> base = Side(2, 5, 100, Quiet, 1);
  std::vector<report::Run> next = Side(2, 5, 100, Quiet, 2);
  EXPECT_EQ(Find(Compare(base, next, {}), "committed rate"), nullptr);
  for (std::vector<report::Run>* side : {&base, &next}) {
    for (report::Run& r : *side) {
      r.commit_tracking = true;
      r.counters.committed = r.counters.accepted;
      for (Second& s : r.series) s.committed = s.accepted;
    }
  }
  const Comparison tracked = Compare(base, next, {});
  const Change* committed = Find(tracked, "committed rate");
  ASSERT_NE(committed, nullptr);
  EXPECT_NE(committed->verdict, ChangeVerdict::kWorse);
}

// Several latencies are judged in the order asked; one without calls on a side is not judged.
TEST(CompareStatsTest, LatenciesInOrderAndMissingOnesNotJudged) {
  const std::vector<report::Run> base = Side(2, 5, 100, Quiet, 1);
  const std::vector<report::Run> next = Side(2, 5, 100, Scaled(1.3), 2);
  CompareOptions o;
  o.latencies = {Latency::kService, Latency::kCommit};
  const Comparison c = Compare(base, next, o);
  ASSERT_GE(c.changes.size(), 9u);
  EXPECT_EQ(c.changes[0].metric, "service p50");
  EXPECT_EQ(c.changes[0].verdict, ChangeVerdict::kWorse);
  EXPECT_EQ(c.changes[4].metric, "commit p50");
  EXPECT_FALSE(c.changes[4].judged);
  EXPECT_EQ(c.changes[8].metric, "sent rate");
  EXPECT_EQ(c.distances.size(), 1u);  // the service times' only
}

// A report without a series is one block: its run still counts, with nothing to resample
// within it.
TEST(CompareStatsTest, RunsWithoutSeriesAreOneBlockAndResultsRepeat) {
  std::vector<report::Run> base = Side(3, 10, 200, Quiet, 1);
  std::vector<report::Run> next = Side(3, 10, 200, Scaled(1.3), 2);
  for (report::Run& r : base) r.series.clear();
  const Comparison a = Compare(base, next, {});
  const Comparison b = Compare(base, next, {});
  ASSERT_EQ(a.changes.size(), b.changes.size());
  for (size_t i = 0; i < a.changes.size(); ++i) {
    EXPECT_EQ(a.changes[i].low, b.changes[i].low);
    EXPECT_EQ(a.changes[i].high, b.changes[i].high);
  }
  EXPECT_EQ(Find(a, "response p50")->verdict, ChangeVerdict::kWorse);
}

}  // namespace
}  // namespace report
