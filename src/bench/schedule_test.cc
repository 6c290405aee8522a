/*
 * Checks arrival counts and times against the area under each plan's rate: exactly for uniform
 * arrivals, within statistical bounds for Poisson ones. Small helpers build a plan, drain a
 * Schedule into a vector and group the due times by second. Further tests compare whole runs with
 * each other, to show that shards split one process without loss and that a seed fixes the Poisson
 * stream.
 */
#include "bench/schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "bench/flags.h"

namespace bench {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

// The start rate equals the stage's target, so the ramp is flat and the plan asks for rate *
// seconds arrivals.
report::RatePlan Constant(double rate, int64_t seconds, const char* arrivals = "uniform") {
  report::RatePlan p;
  p.start_rate = rate;
  p.stages = {{seconds * kSecond, rate}};
  p.arrivals = arrivals;
  return p;
}

report::RatePlan Stages(const char* text, const char* arrivals = "uniform") {
  report::RatePlan p;
  p.stages = *ParseStages(text);
  p.arrivals = arrivals;
  return p;
}

// The default shard is 0 of 1, which offers the whole run.
std::vector<Arrival> All(const report::RatePlan& plan, ShardSpec shard = {}, uint64_t seed = 1) {
  Schedule s(plan, shard, seed);
  std::vector<Arrival> out;
  while (std::optional<Arrival> a = s.Next()) out.push_back(*a);
  return out;
}

// A second without arrivals gets no entry, so a loop over the map never sees it.
std::map<int64_t, int64_t> PerSecond(const std::vector<Arrival>& arrivals) {
  std::map<int64_t, int64_t> n;
  for (const Arrival& a : arrivals) ++n[a.due_ns / kSecond];
  return n;
}

TEST(ScheduleTest, UniformConstantRatesGiveExactCountsEverySecondEvenlySpaced) {
  for (double rate : {1.0, 7.0, 500.0, 1000.0, 10000.0}) {
    SCOPED_TRACE(rate);
    const std::vector<Arrival> a = All(Constant(rate, 5));
    ASSERT_EQ(a.size(), static_cast<size_t>(rate * 5));
    // An empty second would be skipped here, but then the others could not all hold exactly rate
    // and still add up to rate * 5.
    for (const auto& [second, count] : PerSecond(a)) EXPECT_EQ(count, rate) << second;
    const double gap = 1e9 / rate;
    for (size_t i = 1; i < a.size(); ++i) {
      // Due times are whole nanoseconds, so a gap such as 142857142.86 ns at rate 7 can only be
      // met to within 1 ns.
      EXPECT_NEAR(static_cast<double>(a[i].due_ns - a[i - 1].due_ns), gap, 1.0);
      EXPECT_EQ(a[i].seq, i);
    }
    EXPECT_EQ(a.front().due_ns, 0);
  }
}

TEST(ScheduleTest, UniformRampsGiveExactCountsPerStageAndPerSecond) {
  const report::RatePlan plan = Stages("10s:1000,60s:5000,10s:0");
  const std::vector<Arrival> a = All(plan);
  // Areas of the three ramps: 10 * 1000 / 2, 60 * (1000 + 5000) / 2 and 10 * 5000 / 2.
  ASSERT_EQ(a.size(), 5000u + 180000u + 25000u);
  int64_t stage_counts[3] = {0, 0, 0};
  // Arrival 5000 is due at exactly 10 s, where A(t) reaches 5000, and must count for the second
  // stage; hence the strict comparisons.
  for (const Arrival& x : a) ++stage_counts[x.due_ns < 10 * kSecond ? 0 : x.due_ns < 70 * kSecond ? 1 : 2];
  EXPECT_EQ(stage_counts[0], 5000);
  EXPECT_EQ(stage_counts[1], 180000);
  EXPECT_EQ(stage_counts[2], 25000);
  // Second s holds the arrivals k with A(s) <= k < A(s + 1).
  const RateCurve curve(plan);
  const std::map<int64_t, int64_t> per_second = PerSecond(a);
  for (int64_t s = 0; s < 80; ++s) {
    // Second 10 runs from A = 5000 to A = 6033.33, so it holds k = 5000 to 6033: 6034 - 5000 =
    // 1034 arrivals. The 1e-9 keeps rounding noise just above a whole number from pushing ceil one
    // too high.
    const int64_t want = static_cast<int64_t>(std::ceil(curve.ArrivalsBy((s + 1) * kSecond) - 1e-9)) -
                         static_cast<int64_t>(std::ceil(curve.ArrivalsBy(s * kSecond) - 1e-9));
    const auto it = per_second.find(s);
    EXPECT_EQ(it == per_second.end() ? 0 : it->second, want) << "second " << s;
  }
}

TEST(ScheduleTest, PoissonArrivalsStayWithinStatisticalBounds) {
  // Counts of a Poisson process: mean = variance = the expected count. Bounds of 5 standard
  // deviations; the seed is fixed, so the test is deterministic.
  const std::vector<Arrival> a = All(Constant(1000, 60, "poisson"), {}, 42);
  EXPECT_NEAR(static_cast<double>(a.size()), 60000, 5 * std::sqrt(60000.0));
  double sum = 0, sum2 = 0;
  const std::map<int64_t, int64_t> per_second = PerSecond(a);
  for (const auto& [s, n] : per_second) {
    sum += n;
    sum2 += static_cast<double>(n) * n;
  }
  // Divides by the planned 60 seconds, not the map's size, so an empty second would count as zero.
  // Evenly spaced arrivals would give a ratio near 0.
  const double mean = sum / 60, var = sum2 / 60 - mean * mean;
  EXPECT_NEAR(var / mean, 1.0, 0.5);  // index of dispersion of 60 seconds
  // Exponential gaps: coefficient of variation 1.
  double g = 0, g2 = 0;
  for (size_t i = 1; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i].due_ns - a[i - 1].due_ns);
    g += d;
    g2 += d * d;
  }
  const double n = static_cast<double>(a.size() - 1);
  EXPECT_NEAR(std::sqrt(g2 / n - (g / n) * (g / n)) / (g / n), 1.0, 0.03);

  const std::vector<Arrival> ramp = All(Stages("10s:1000,20s:3000,10s:0", "poisson"), {}, 7);
  int64_t stage[3] = {0, 0, 0};
  for (const Arrival& x : ramp) ++stage[x.due_ns < 10 * kSecond ? 0 : x.due_ns < 30 * kSecond ? 1 : 2];
  // The wanted counts are the ramp areas, for example 20 * (1000 + 3000) / 2 = 40000, which may be
  // off by 5 * 200 = 1000.
  for (auto [got, want] : {std::pair{stage[0], 5000.0}, {stage[1], 40000.0}, {stage[2], 15000.0}}) {
    EXPECT_NEAR(static_cast<double>(got), want, 5 * std::sqrt(want));
  }
}

TEST(ScheduleTest, ShardsTogetherOfferExactlyTheArrivalsOfOneProcess) {
  for (const char* arrivals : {"uniform", "poisson"}) {
    SCOPED_TRACE(arrivals);
    const report::RatePlan plan = Stages("2s:900,3s:1200", arrivals);
    const std::vector<Arrival> whole = All(plan, {}, 5);
    for (int n : {1, 3, 4}) {
      std::map<uint64_t, int64_t> merged;
      for (int i = 0; i < n; ++i) {
        // Every shard gets the seed of the whole run; with another one its Poisson due times would
        // belong to a different process.
        for (const Arrival& a : All(plan, {i, n}, 5)) {
          EXPECT_EQ(static_cast<int>(a.k % n), i);
          EXPECT_TRUE(merged.emplace(a.k, a.due_ns).second) << "arrival " << a.k << " twice";
        }
      }
      ASSERT_EQ(merged.size(), whole.size()) << n << " shards";
      // A missing k would be inserted here with due time 0 and fail the comparison for any arrival
      // due later than that.
      for (const Arrival& a : whole) EXPECT_EQ(merged[a.k], a.due_ns);
    }
  }
}

TEST(ScheduleTest, SeedsGiveRepeatableAndDistinctPoissonStreams) {
  const report::RatePlan plan = Constant(100, 2, "poisson");
  // Only due times are compared, since k and seq count up the same way under any seed.
  const auto due = [](const std::vector<Arrival>& a) {
    std::vector<int64_t> d;
    for (const Arrival& x : a) d.push_back(x.due_ns);
    return d;
  };
  EXPECT_EQ(due(All(plan, {}, 9)), due(All(plan, {}, 9)));
  EXPECT_NE(due(All(plan, {}, 9)), due(All(plan, {}, 10)));
}

TEST(ScheduleTest, StagesOfRateZeroOfferNothingAndKeepTheirTime) {
  const std::vector<Arrival> a = All(Stages("2s:0,1s:0,2s:100"));
  ASSERT_FALSE(a.empty());
  // Arrival 0 has mark 0, which A(t) equals throughout the three idle seconds; it must still wait
  // for the rate to rise. The last ramp then gives 2 * 100 / 2 = 100 arrivals.
  EXPECT_GE(a.front().due_ns, 3 * kSecond);
  EXPECT_EQ(a.size(), 100u);
}

}  // namespace
}  // namespace bench
