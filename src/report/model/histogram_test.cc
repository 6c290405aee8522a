/*
 * Checks the bucket arithmetic at the bucket edges, and the statistics against exact answers from
 * sorted or plainly recorded values. Merging and the single-writer copy are compared by
 * whole-object equality, so buckets, count, sum and extremes must all agree.
 */
#include "report/model/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace report {
namespace {

// The value at a quantile the way Percentile defines it: the smallest value with at least a
// share q of the values at or below it.
int64_t Oracle(const std::vector<int64_t>& sorted, double q) {
  // The rank counts from 1, hence the - 1 below: for 7 values and q = 0.5, want is ceil(3.5) = 4
  // and the result is sorted[3].
  const double want = std::ceil(q * static_cast<double>(sorted.size()));
  const size_t rank = want < 1 ? 1 : std::min(sorted.size(), static_cast<size_t>(want));
  return sorted[rank - 1];
}

TEST(HistogramTest, BucketsTileTheRange) {
  EXPECT_EQ(Histogram::BucketLower(0), 0);
  for (int i = 0; i + 1 < Histogram::kBuckets; ++i) {
    // Adjoining bounds rule out gaps and overlaps; the two round trips then pin BucketOf at the
    // first and last value of each bucket below the top one.
    ASSERT_EQ(Histogram::BucketUpper(i), Histogram::BucketLower(i + 1)) << i;
    ASSERT_EQ(Histogram::BucketOf(Histogram::BucketLower(i)), i);
    ASSERT_EQ(Histogram::BucketOf(Histogram::BucketUpper(i) - 1), i);
    // Never wider than 1/64 of where the bucket starts: two significant digits.
    ASSERT_LE((Histogram::BucketUpper(i) - Histogram::BucketLower(i)) * 64,
              std::max<int64_t>(64, Histogram::BucketLower(i)));
  }
  EXPECT_EQ(Histogram::BucketUpper(Histogram::kBuckets - 1), int64_t{1} << 41);
}

TEST(HistogramTest, OutOfRangeValues) {
  EXPECT_EQ(Histogram::BucketOf(-5), 0);
  EXPECT_EQ(Histogram::BucketOf(int64_t{1} << 41), Histogram::kBuckets - 1);
  EXPECT_EQ(Histogram::BucketOf(INT64_MAX), Histogram::kBuckets - 1);

  Histogram h;
  h.Record(-7);
  h.Record(int64_t{1} << 50);  // far past the buckets: the exact maximum still shows
  EXPECT_EQ(h.count(), 2u);
  EXPECT_EQ(h.min(), 0);
  EXPECT_EQ(h.max(), int64_t{1} << 50);
  EXPECT_EQ(h.Percentile(0), 0);
  // Rank 2 falls in the top bucket, where the maximum is returned instead of a midpoint near 2^41.
  EXPECT_EQ(h.Percentile(1), int64_t{1} << 50);
}

TEST(HistogramTest, EmptyReadsZero) {
  Histogram h;
  EXPECT_EQ(h.count(), 0u);
  EXPECT_EQ(h.min(), 0);
  EXPECT_EQ(h.max(), 0);
  EXPECT_EQ(h.Mean(), 0);
  EXPECT_EQ(h.Percentile(0.99), 0);
  int buckets = 0;
  h.ForEachBucket([&](int64_t, int64_t, uint64_t) { ++buckets; });
  EXPECT_EQ(buckets, 0);
}

TEST(HistogramTest, PercentilesMatchSortedValues) {
  // A new seed on each run varies the data; the trace prints it with a failure so that the run can
  // be repeated.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // Latency-like shapes: log-uniform over 1 us .. 100 s, and a tight cluster with a tail.
  std::uniform_real_distribution<double> log_uniform(std::log(1e3), std::log(1e11));
  std::lognormal_distribution<double> cluster(std::log(2e6), 0.3);
  for (int shape = 0; shape < 2; ++shape) {
    for (size_t n : {1u, 2u, 7u, 1000u, 100000u}) {
      std::vector<int64_t> values(n);
      for (int64_t& v : values) {
        v = static_cast<int64_t>(shape == 0 ? std::exp(log_uniform(rng)) : cluster(rng));
      }
      Histogram h;
      for (int64_t v : values) h.Record(v);
      std::sort(values.begin(), values.end());
      EXPECT_EQ(h.count(), n);
      EXPECT_EQ(h.min(), values.front());
      EXPECT_EQ(h.max(), values.back());
      for (double q : {0.0, 0.001, 0.25, 0.5, 0.9, 0.99, 0.999, 1.0}) {
        const double want = static_cast<double>(Oracle(values, q));
        // Half of a bucket 1/64 wide is 1/128 of the value; the extra 1 allows for integer
        // rounding.
        EXPECT_LE(std::abs(h.Percentile(q) - want), want / 128 + 1)
            << "shape " << shape << " n " << n << " q " << q;
      }
    }
  }
}

TEST(HistogramTest, MergeEqualsRecordingEverything) {
  std::mt19937_64 rng(7);
  Histogram a, b, all;
  for (int i = 0; i < 5000; ++i) {
    const int64_t v = static_cast<int64_t>(rng() % 50'000'000);
    (i % 3 == 0 ? a : b).Record(v);
    all.Record(v);
  }
  Histogram merged = a;
  merged.Merge(b);
  EXPECT_EQ(merged, all);
  // An empty histogram's min_ is INT64_MAX, so merging it leaves the minimum alone.
  merged.Merge(Histogram());
  EXPECT_EQ(merged, all);
}

TEST(HistogramTest, SinceHoldsTheLaterValues) {
  Histogram h;
  for (int i = 1; i <= 100; ++i) h.Record(i * 1000);
  const Histogram earlier = h;
  for (int i = 0; i < 10; ++i) h.Record(5'000'000);
  const Histogram step = h.Since(earlier);
  EXPECT_EQ(step.count(), 10u);
  EXPECT_EQ(step.sum(), 50'000'000u);
  // 5,000,000 lies in the bucket from 4,980,736 to 5,046,271. Its midpoint, 5,013,503, is above
  // the maximum of 5,000,000 and is clamped to it.
  EXPECT_NEAR(step.Percentile(0.5), 5e6, 5e6 / 128);
  EXPECT_LE(step.min(), 5'000'000);
  EXPECT_GE(step.max(), 5'000'000);
  EXPECT_EQ(h.Since(h).count(), 0u);
}

TEST(HistogramTest, SingleWriterCopyMatchesPlainHistogram) {
  SingleWriterHistogram w;
  Histogram plain;
  // -3 must become 0 on both sides, and 127 and 128 sit on either side of the switch from one-wide
  // buckets to split powers of two.
  for (int64_t v : {-3, 0, 5, 127, 128, 1'000, 999'999, 123'456'789}) {
    w.Record(v);
    plain.Record(v);
  }
  Histogram copy;
  w.AddTo(&copy);
  EXPECT_EQ(copy, plain);
  w.AddTo(&copy);  // adds, does not replace
  EXPECT_EQ(copy.count(), 2 * plain.count());
}

}  // namespace
}  // namespace report
