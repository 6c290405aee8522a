#include "report/bench_record.h"

#include <algorithm>

namespace report {

SparseHistogram SparseHistogram::Of(const Histogram& h) {
  SparseHistogram s;
  for (int i = 0; i < Histogram::kBuckets; ++i) {
    if (h.BucketCount(i) != 0) s.buckets.emplace_back(i, h.BucketCount(i));
  }
  s.count = h.count();
  s.sum = h.sum();
  s.min = h.min();
  s.max = h.max();
  return s;
}

Histogram SparseHistogram::ToHistogram() const {
  // Built from a Histogram or merged from such, so the parts are always consistent.
  return Histogram::FromParts(buckets, sum, min, max).value_or(Histogram());
}

void SparseHistogram::Merge(const SparseHistogram& other) {
  if (other.count == 0) return;
  if (count == 0) {
    *this = other;
    return;
  }
  std::vector<std::pair<int, uint64_t>> merged;
  merged.reserve(buckets.size() + other.buckets.size());
  auto a = buckets.begin();
  auto b = other.buckets.begin();
  while (a != buckets.end() || b != other.buckets.end()) {
    if (b == other.buckets.end() || (a != buckets.end() && a->first < b->first)) {
      merged.push_back(*a++);
    } else if (a == buckets.end() || b->first < a->first) {
      merged.push_back(*b++);
    } else {
      merged.emplace_back(a->first, a->second + b->second);
      ++a;
      ++b;
    }
  }
  buckets = std::move(merged);
  count += other.count;
  sum += other.sum;
  min = std::min(min, other.min);
  max = std::max(max, other.max);
}

std::vector<FailureCount> Failures(const BenchCounters& counters) {
  Totals t;
  t.failed_by_code = counters.failed_by_code;
  return Failures(t);
}

double RatePlan::ExpectedArrivals() const {
  double total = 0;
  double from = start_rate;
  for (const RateStage& s : stages) {
    total += (from + s.target) / 2 * (static_cast<double>(s.duration_ns) / 1e9);
    from = s.target;
  }
  return total;
}

}  // namespace report
