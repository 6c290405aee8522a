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

std::optional<SparseHistogram> SparseHistogram::FromParts(
    std::vector<std::pair<int, uint64_t>> buckets, uint64_t sum, int64_t min, int64_t max) {
  SparseHistogram s;
  int previous = -1;
  for (const auto& [index, count] : buckets) {
    if (index <= previous || index >= Histogram::kBuckets) return std::nullopt;
    previous = index;
    s.count += count;
  }
  std::erase_if(buckets, [](const std::pair<int, uint64_t>& b) { return b.second == 0; });
  if (buckets.empty()) {
    if (sum != 0 || min != 0 || max != 0) return std::nullopt;
    return s;
  }
  if (min < 0 || min > max || Histogram::BucketOf(min) != buckets.front().first ||
      Histogram::BucketOf(max) != buckets.back().first) {
    return std::nullopt;
  }
  s.buckets = std::move(buckets);
  s.sum = sum;
  s.min = min;
  s.max = max;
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
  // In a merge of many shards most buckets of the next shard are here already: their counts
  // add in place. From the first bucket that is new here on, the rest is merged in place from
  // the back, after counting the new buckets. Nothing is allocated but the room they need.
  auto at = buckets.begin();
  auto from = other.buckets.begin();
  for (; from != other.buckets.end(); ++from, ++at) {
    while (at != buckets.end() && at->first < from->first) ++at;
    if (at == buckets.end() || at->first != from->first) break;
    at->second += from->second;
  }
  if (from != other.buckets.end()) {
    size_t added = 0;
    auto a = at;
    for (auto b = from; b != other.buckets.end(); ++b) {
      while (a != buckets.end() && a->first < b->first) ++a;
      if (a == buckets.end() || a->first != b->first) ++added;
    }
    const size_t first = static_cast<size_t>(from - other.buckets.begin());
    size_t i = buckets.size();
    size_t b = other.buckets.size();
    buckets.resize(i + added);
    for (size_t out = buckets.size(); b > first;) {
      const auto& next = other.buckets[b - 1];
      if (i > 0 && buckets[i - 1].first > next.first) {
        buckets[--out] = buckets[--i];
      } else if (i > 0 && buckets[i - 1].first == next.first) {
        buckets[--out] = {next.first, buckets[--i].second + next.second};
        --b;
      } else {
        buckets[--out] = next;
        --b;
      }
    }
  }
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
