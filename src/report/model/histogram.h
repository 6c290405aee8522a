// Log-linear histograms of durations in nanoseconds, of fixed size, mergeable.
//
// Values below 128 ns have a bucket each. From 128 ns on, every power of two is split into 64
// buckets of equal width, so a bucket is at most 1/64 of its lower bound wide and a percentile
// read at the middle of its bucket is within 1/128 (0.8%) of the recorded value: two
// significant digits and better. The buckets reach 2^41 ns (about 36 minutes); longer values
// share the top bucket, while the exact maximum is kept apart. Negative values count as 0.
//
// Histogram is a plain value (not thread-safe). SingleWriterHistogram is the recording side:
// one thread records, any thread may read a copy at any time.
#ifndef CHAINPERF_REPORT_MODEL_HISTOGRAM_H_
#define CHAINPERF_REPORT_MODEL_HISTOGRAM_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

namespace report {

class Histogram {
 public:
  static constexpr int kLinearBuckets = 128;
  static constexpr int kSubBuckets = 64;
  static constexpr int kTopExponent = 40;  // highest power of two with buckets of its own
  static constexpr int kBuckets = kLinearBuckets + (kTopExponent - 6) * kSubBuckets;

  // The bucket that holds `value` ns.
  static int BucketOf(int64_t value) {
    if (value < kLinearBuckets) return value < 0 ? 0 : static_cast<int>(value);
    const int e = 63 - __builtin_clzll(static_cast<uint64_t>(value));
    if (e > kTopExponent) return kBuckets - 1;
    return kLinearBuckets + (e - 7) * kSubBuckets + static_cast<int>((value >> (e - 6)) & 63);
  }
  // The values a bucket holds: [BucketLower(i), BucketUpper(i)).
  static int64_t BucketLower(int index);
  static int64_t BucketUpper(int index);

  void Record(int64_t value);

  // The histogram with these non-empty buckets (index, count) and this sum, minimum and
  // maximum, as read back from a report; the count is the buckets' total. Nothing when an
  // index is out of range, or min/max do not fit (negative, min > max, either outside the
  // lowest/highest bucket). Histogram -> parts -> FromParts gives back an equal histogram.
  static std::optional<Histogram> FromParts(std::span<const std::pair<int, uint64_t>> buckets,
                                            uint64_t sum, int64_t min, int64_t max);

  // Adds every value of `other` to this one.
  void Merge(const Histogram& other);
  // Takes out one value recorded earlier (a measurement found to be void). Nothing when its
  // bucket is empty. The minimum and maximum stay unless their buckets empty, when they move to
  // the bounds of the nearest bucket left.
  void Remove(int64_t value);

  // The values recorded after `earlier` was taken, where `earlier` is an older copy of this
  // same histogram. Minimum and maximum are known only to their buckets' bounds.
  Histogram Since(const Histogram& earlier) const;

  uint64_t count() const { return count_; }
  int64_t min() const { return count_ == 0 ? 0 : min_; }
  int64_t max() const { return max_; }
  uint64_t sum() const { return sum_; }
  double Mean() const { return count_ == 0 ? 0 : static_cast<double>(sum_) / count_; }
  uint64_t BucketCount(int index) const { return counts_[index]; }

  // The smallest value v such that at least a share q of the values are <= v, read at the
  // middle of its bucket and kept within [min, max]. 0 when empty. q is in [0, 1].
  int64_t Percentile(double q) const;

  // Calls f(lower, upper, count) for each non-empty bucket, lowest first.
  template <typename F>
  void ForEachBucket(F f) const {
    for (int i = 0; i < kBuckets; ++i) {
      if (counts_[i] != 0) f(BucketLower(i), BucketUpper(i), counts_[i]);
    }
  }

  friend bool operator==(const Histogram&, const Histogram&) = default;

 private:
  friend class SingleWriterHistogram;

  std::array<uint64_t, kBuckets> counts_{};
  uint64_t count_ = 0;
  uint64_t sum_ = 0;
  int64_t min_ = std::numeric_limits<int64_t>::max();
  int64_t max_ = 0;
};

// The recording side: Record is a handful of plain loads and stores, because only one thread
// ever writes; the fields are atomics so that readers see whole values without a lock.
// REQUIRES: Record is called by one thread at a time (the owner); AddTo by any thread.
class SingleWriterHistogram {
 public:
  void Record(int64_t value) {
    if (value < 0) value = 0;
    Bump(counts_[Histogram::BucketOf(value)], 1);
    Bump(sum_, static_cast<uint64_t>(value));
    if (value < min_.load(std::memory_order_relaxed)) {
      min_.store(value, std::memory_order_relaxed);
    }
    if (value > max_.load(std::memory_order_relaxed)) {
      max_.store(value, std::memory_order_relaxed);
    }
  }

  // Adds what has been recorded so far to `out`. Taken while the owner records, the copy may
  // miss the newest value in some fields; it is exact once the owner has stopped.
  void AddTo(Histogram* out) const;

  // Empties the histogram. REQUIRES: called by the owner, while no other thread reads it.
  void Clear();

 private:
  static void Bump(std::atomic<uint64_t>& c, uint64_t n) {
    c.store(c.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  }

  std::array<std::atomic<uint64_t>, Histogram::kBuckets> counts_{};
  std::atomic<uint64_t> sum_{0};
  std::atomic<int64_t> min_{std::numeric_limits<int64_t>::max()};
  std::atomic<int64_t> max_{0};
};

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_HISTOGRAM_H_
