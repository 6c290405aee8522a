#include "metrics/buckets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace metrics {
namespace {

// A bucket's cumulative count is the number of values under its bound, exactly, wherever the
// values fall against the report histogram's finer buckets.
TEST(ToPrometheus, CountsAreExactAtEveryBound) {
  report::Histogram h;
  std::vector<int64_t> values = {0, 1, 127, 128, 999, int64_t{1} << 50};  // and past the top
  for (int64_t b : kLatencyBoundsNs) {
    values.push_back(b - 1);
    values.push_back(b);
    values.push_back(b + 1);
  }
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> log_ns(0, std::log(1e12));
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<int64_t>(std::exp(log_ns(rng))));
  for (int64_t v : values) h.Record(v);

  const prometheus::ClientMetric::Histogram p = ToPrometheus(h);
  ASSERT_EQ(p.bucket.size(), kLatencyBuckets + 1u);
  EXPECT_EQ(p.sample_count, values.size());
  EXPECT_DOUBLE_EQ(p.sample_sum, static_cast<double>(h.sum()) / 1e9);
  for (int k = 0; k < kLatencyBuckets; ++k) {
    uint64_t below = 0;
    for (int64_t v : values) below += v < kLatencyBoundsNs[k] ? 1 : 0;
    EXPECT_EQ(p.bucket[k].cumulative_count, below) << "bound " << kLatencyBoundsNs[k];
    EXPECT_EQ(p.bucket[k].upper_bound, static_cast<double>(kLatencyBoundsNs[k]) / 1e9);
  }
  EXPECT_EQ(p.bucket.back().cumulative_count, values.size());
  EXPECT_TRUE(std::isinf(p.bucket.back().upper_bound));
}

// The run report's percentile lies in the bucket that holds the same quantile, so Prometheus's
// histogram_quantile and the report never disagree by more than a bucket.
TEST(ToPrometheus, ReportPercentileLiesInTheQuantilesBucket) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::lognormal_distribution<double> latency(std::log(3e6), 1.5);
  report::Histogram h;
  for (int i = 0; i < 5000; ++i) h.Record(static_cast<int64_t>(latency(rng)));
  const prometheus::ClientMetric::Histogram p = ToPrometheus(h);
  for (double q : {0.5, 0.9, 0.99, 0.999}) {
    const double rank = q * static_cast<double>(p.sample_count);
    size_t k = 0;
    while (static_cast<double>(p.bucket[k].cumulative_count) < rank) ++k;
    const double upper = p.bucket[k].upper_bound;
    const double lower = k == 0 ? 0 : p.bucket[k - 1].upper_bound;
    const double v = static_cast<double>(h.Percentile(q)) / 1e9;
    EXPECT_GE(v, lower) << q;
    EXPECT_LE(v, upper) << q;
  }
}

}  // namespace
}  // namespace metrics
