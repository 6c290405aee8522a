/*
 * Turns nanosecond values into bucket counts and reads statistics back out of them. Adding,
 * merging and removing keep the buckets, count, sum and extremes in step, and an empty histogram
 * holds INT64_MAX and 0 as its extremes so that a plain min/max works for the first value.
 * SingleWriterHistogram computes no statistics of its own: its contents are added to a Histogram
 * and read there.
 */
#include "report/model/histogram.h"

#include <algorithm>
#include <cmath>

namespace report {

// Inverts BucketOf. Index 200 gives e = 7 + 72 / 64 = 8 and sub = 8, so the bucket starts at (64 +
// 8) << 2 = 288 and is 4 wide.
int64_t Histogram::BucketLower(int index) {
  if (index < kLinearBuckets) return index;
  const int e = 7 + (index - kLinearBuckets) / kSubBuckets;
  const int64_t sub = (index - kLinearBuckets) % kSubBuckets;
  return (kSubBuckets + sub) << (e - 6);
}

int64_t Histogram::BucketUpper(int index) {
  if (index < kLinearBuckets) return index + 1;
  const int e = 7 + (index - kLinearBuckets) / kSubBuckets;
  return BucketLower(index) + (int64_t{1} << (e - 6));
}

void Histogram::Record(int64_t value) {
  if (value < 0) value = 0;
  ++counts_[BucketOf(value)];
  ++count_;
  sum_ += static_cast<uint64_t>(value);
  min_ = std::min(min_, value);
  max_ = std::max(max_, value);
}

std::optional<Histogram> Histogram::FromParts(
    std::span<const std::pair<int, uint64_t>> buckets, uint64_t sum, int64_t min, int64_t max) {
  Histogram h;
  int first = -1;
  int last = -1;
  for (const auto& [index, count] : buckets) {
    if (index < 0 || index >= kBuckets) return std::nullopt;
    if (count == 0) continue;
    // A repeated index adds up, and the order of the input does not matter, since first and last
    // are found by comparison.
    h.counts_[index] += count;
    h.count_ += count;
    if (first < 0 || index < first) first = index;
    if (index > last) last = index;
  }
  if (h.count_ == 0) {
    if (sum != 0 || min != 0 || max != 0) return std::nullopt;
    return h;
  }
  // The exact extremes must lie in the outermost filled buckets. BucketOf maps negatives to 0, so
  // a negative min needs its own test.
  if (min < 0 || min > max || BucketOf(min) != first || BucketOf(max) != last) {
    return std::nullopt;
  }
  h.sum_ = sum;
  h.min_ = min;
  h.max_ = max;
  return h;
}

void Histogram::Merge(const Histogram& other) {
  for (int i = 0; i < kBuckets; ++i) counts_[i] += other.counts_[i];
  count_ += other.count_;
  sum_ += other.sum_;
  min_ = std::min(min_, other.min_);
  max_ = std::max(max_, other.max_);
}

void Histogram::Remove(int64_t value) {
  if (value < 0) value = 0;
  const int b = BucketOf(value);
  if (counts_[b] == 0) return;
  --counts_[b];
  --count_;
  // The sum is unsigned, so the subtraction stops at 0 instead of wrapping.
  sum_ -= std::min(sum_, static_cast<uint64_t>(value));
  // Starting afresh puts min_ back to INT64_MAX; a leftover minimum would otherwise carry over to
  // later values.
  if (count_ == 0) {
    *this = Histogram();
    return;
  }
  // Some bucket is still filled, as count_ is above 0, so the scan ends inside the array.
  if (counts_[BucketOf(min_)] == 0) {
    int i = BucketOf(min_);
    while (counts_[i] == 0) ++i;
    min_ = BucketLower(i);
  }
  if (counts_[BucketOf(max_)] == 0) {
    int i = BucketOf(max_);
    while (counts_[i] == 0) --i;
    max_ = BucketUpper(i) - 1;
  }
}

Histogram Histogram::Since(const Histogram& earlier) const {
  Histogram d;
  int first = -1;
  int last = -1;
  for (int i = 0; i < kBuckets; ++i) {
    d.counts_[i] = counts_[i] - std::min(counts_[i], earlier.counts_[i]);
    if (d.counts_[i] == 0) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return d;
  for (uint64_t c : d.counts_) d.count_ += c;
  d.sum_ = sum_ - std::min(sum_, earlier.sum_);
  d.min_ = std::max(BucketLower(first), min_);
  // The top bucket also holds values past its nominal upper bound, so there only max_ limits them.
  d.max_ = last == kBuckets - 1 ? max_ : std::min(BucketUpper(last) - 1, max_);
  return d;
}

int64_t Histogram::Percentile(double q) const {
  if (count_ == 0) return 0;
  // With 10 values, q = 0.99 gives ceil(9.9) = rank 10, and q = 0 gives rank 1, the lowest value.
  const double want = std::ceil(q * static_cast<double>(count_));
  const uint64_t rank = want < 1 ? 1 : std::min(count_, static_cast<uint64_t>(want));
  uint64_t seen = 0;
  for (int i = 0; i < kBuckets; ++i) {
    seen += counts_[i];
    if (seen >= rank) {
      if (i == kBuckets - 1) return max_;  // holds everything past the buckets
      // For the bucket 288..291 this is 288 + 3 / 2 = 289; a bucket one wide gives its exact
      // value.
      const int64_t mid = BucketLower(i) + (BucketUpper(i) - BucketLower(i) - 1) / 2;
      return std::clamp(mid, min(), max_);
    }
  }
  return max_;
}

void SingleWriterHistogram::AddTo(Histogram* out) const {
  uint64_t count = 0;
  for (int i = 0; i < Histogram::kBuckets; ++i) {
    const uint64_t c = counts_[i].load(std::memory_order_relaxed);
    out->counts_[i] += c;
    count += c;
  }
  // The count is summed from the buckets just read, so it agrees with them even while the owner
  // records.
  if (count == 0) return;
  out->count_ += count;
  out->sum_ += sum_.load(std::memory_order_relaxed);
  out->min_ = std::min(out->min_, min_.load(std::memory_order_relaxed));
  out->max_ = std::max(out->max_, max_.load(std::memory_order_relaxed));
}

void SingleWriterHistogram::Clear() {
  for (auto& c : counts_) c.store(0, std::memory_order_relaxed);
  sum_.store(0, std::memory_order_relaxed);
  min_.store(std::numeric_limits<int64_t>::max(), std::memory_order_relaxed);
  max_.store(0, std::memory_order_relaxed);
}

}  // namespace report
