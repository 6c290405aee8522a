#include "report/bench_record.h"

#include <algorithm>
#include <string>
#include <vector>

namespace report {

namespace {

void AppendVarint(uint64_t v, std::string& out) {
  for (; v >= 0x80; v >>= 7) out += static_cast<char>((v & 0x7f) | 0x80);
  out += static_cast<char>(v);
}

// Written by AppendVarint only, so never past `end`.
uint64_t ReadVarint(const unsigned char*& p) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char byte = *p++;
    v |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (byte < 0x80) return v;
  }
}

}  // namespace

void SparseBuckets::Iterator::Decode() {
  if (at_ == end_) {
    next_ = at_;
    return;
  }
  const unsigned char* p = at_;
  value_.first += static_cast<int>(ReadVarint(p)) + 1;
  value_.second = ReadVarint(p);
  next_ = p;
}

void SparseBuckets::Append(int index, uint64_t count) {
  AppendVarint(static_cast<uint64_t>(index - last_ - 1), bytes_);
  AppendVarint(count, bytes_);
  last_ = index;
}

SparseHistogram SparseHistogram::Of(const Histogram& h) {
  SparseHistogram s;
  for (int i = 0; i < Histogram::kBuckets; ++i) {
    if (h.BucketCount(i) != 0) s.buckets.Append(i, h.BucketCount(i));
  }
  s.buckets.ShrinkToFit();
  s.count = h.count();
  s.sum = h.sum();
  s.min = h.min();
  s.max = h.max();
  return s;
}

std::optional<SparseHistogram> SparseHistogram::FromParts(
    std::span<const std::pair<int, uint64_t>> buckets, uint64_t sum, int64_t min, int64_t max) {
  SparseHistogram s;
  int previous = -1;
  int first = -1, last = -1;  // of the non-empty buckets
  for (const auto& [index, count] : buckets) {
    if (index <= previous || index >= Histogram::kBuckets) return std::nullopt;
    previous = index;
    if (count == 0) continue;
    if (first < 0) first = index;
    last = index;
    s.buckets.Append(index, count);
    s.count += count;
  }
  if (s.buckets.empty()) {
    if (sum != 0 || min != 0 || max != 0) return std::nullopt;
    return s;
  }
  if (min < 0 || min > max || Histogram::BucketOf(min) != first ||
      Histogram::BucketOf(max) != last) {
    return std::nullopt;
  }
  s.buckets.ShrinkToFit();
  s.sum = sum;
  s.min = min;
  s.max = max;
  return s;
}

Histogram SparseHistogram::ToHistogram() const {
  // Built from a Histogram or merged from such, so the parts are always consistent.
  const std::vector<std::pair<int, uint64_t>> parts(buckets.begin(), buckets.end());
  return Histogram::FromParts(parts, sum, min, max).value_or(Histogram());
}

void SparseHistogram::Merge(const SparseHistogram& other) {
  if (other.count == 0) return;
  if (count == 0) {
    *this = other;
    return;
  }
  // Both in one pass into new bytes: a merged bucket's distance from the previous one is no
  // larger than in either side, and its count's varint at most one byte longer, so the two
  // sizes together are room enough. What is left over is given back.
  SparseBuckets merged;
  merged.Reserve(buckets.PackedSize() + other.buckets.PackedSize());
  auto a = buckets.begin();
  auto b = other.buckets.begin();
  const auto a_end = buckets.end();
  const auto b_end = other.buckets.end();
  while (a != a_end || b != b_end) {
    if (b == b_end || (a != a_end && a->first < b->first)) {
      merged.Append(a->first, a->second);
      ++a;
    } else if (a == a_end || b->first < a->first) {
      merged.Append(b->first, b->second);
      ++b;
    } else {
      merged.Append(a->first, a->second + b->second);
      ++a;
      ++b;
    }
  }
  merged.ShrinkToFit();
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
