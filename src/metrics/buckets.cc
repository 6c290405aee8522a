#include "metrics/buckets.h"

#include <limits>

namespace metrics {

namespace {

// Every bound starts a bucket of report::Histogram, which is what makes the counts exact.
// (At exponent e, from 2^7 ns on, the boundaries are the multiples of 2^(e-6).)
constexpr bool BoundsAreBoundaries() {
  for (int64_t b : kLatencyBoundsNs) {
    const int e = 63 - __builtin_clzll(static_cast<uint64_t>(b));
    if (e < 7 || e > report::Histogram::kTopExponent) return false;
    if (b % (int64_t{1} << (e - 6)) != 0) return false;
  }
  return true;
}
static_assert(BoundsAreBoundaries());

}  // namespace

prometheus::ClientMetric::Histogram ToPrometheus(const report::Histogram& h) {
  prometheus::ClientMetric::Histogram out;
  out.sample_count = h.count();
  out.sample_sum = static_cast<double>(h.sum()) / 1e9;
  out.bucket.reserve(kLatencyBuckets + 1);
  uint64_t below = 0;  // values under the bound being filled
  int next = 0;        // the next report bucket not yet added
  for (int64_t bound : kLatencyBoundsNs) {
    const int end = report::Histogram::BucketOf(bound);
    for (; next < end; ++next) below += h.BucketCount(next);
    out.bucket.push_back({below, static_cast<double>(bound) / 1e9});
  }
  out.bucket.push_back({h.count(), std::numeric_limits<double>::infinity()});
  return out;
}

}  // namespace metrics
