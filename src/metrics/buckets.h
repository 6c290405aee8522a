// The buckets of every latency histogram that the metrics endpoints export, and the reading of
// the run recorder's log-linear histograms into them.
//
// The bounds double from 128 us to about 9 minutes (128 us x 2^k, k = 0..22: 0.000128,
// 0.000256, ..., 1.048576, ..., 536.870912 seconds). Each bound is also a bucket boundary of
// report::Histogram (a decimal with at most seven significant bits times a power of two), so
// a bucket's count is exact, not an estimate, and a percentile of the run report always lies
// in the bucket where Prometheus's histogram_quantile finds the same quantile. The one
// difference from Prometheus's "less or equal": a value of exactly a bound, to the
// nanosecond, counts in the bucket above it.
#ifndef CHAINPERF_METRICS_BUCKETS_H_
#define CHAINPERF_METRICS_BUCKETS_H_

#include <prometheus/client_metric.h>

#include <array>
#include <cstdint>

#include "report/model/histogram.h"

namespace metrics {

inline constexpr int kLatencyBuckets = 23;

// The bounds in nanoseconds, ascending; +Inf follows the last.
inline constexpr std::array<int64_t, kLatencyBuckets> kLatencyBoundsNs = [] {
  std::array<int64_t, kLatencyBuckets> bounds{};
  for (int k = 0; k < kLatencyBuckets; ++k) bounds[k] = int64_t{128000} << k;
  return bounds;
}();

// The histogram `h` in the exposed buckets, with its sum in seconds.
prometheus::ClientMetric::Histogram ToPrometheus(const report::Histogram& h);

}  // namespace metrics

#endif  // CHAINPERF_METRICS_BUCKETS_H_
