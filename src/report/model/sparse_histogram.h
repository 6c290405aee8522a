// Histograms that keep only their non-empty buckets, packed: the per-second histograms of a
// run's series, which a long run keeps three of for every second it ran.
//
// Plain values, not thread-safe.
#ifndef CHAINPERF_REPORT_MODEL_SPARSE_HISTOGRAM_H_
#define CHAINPERF_REPORT_MODEL_SPARSE_HISTOGRAM_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "report/model/histogram.h"

namespace report {

// The non-empty buckets of a histogram, (bucket index of Histogram, count) in ascending index
// order, packed: each bucket is its distance from the previous bucket's index and its count,
// both as base-128 varints, about 2 bytes a bucket where a vector of pairs takes 16. A long
// run keeps three of these for every second it ran, so their size is the growth of its
// memory. The packing is canonical: equal buckets are equal bytes.
class SparseBuckets {
 public:
  using value_type = std::pair<int, uint64_t>;

  // Reads the buckets in order. A reference to the current (index, count) holds until the
  // iterator moves on.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = SparseBuckets::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    Iterator() = default;
    reference operator*() const { return value_; }
    pointer operator->() const { return &value_; }
    Iterator& operator++() {
      at_ = next_;
      Decode();
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

   private:
    friend class SparseBuckets;
    Iterator(const unsigned char* at, const unsigned char* end) : at_(at), end_(end) { Decode(); }
    static uint64_t ReadVarint(const unsigned char*& p) {
      uint64_t v = 0;
      for (int shift = 0;; shift += 7) {
        const unsigned char byte = *p++;
        v |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80) return v;
      }
    }
    void Decode() {
      if (at_ == end_) {
        next_ = at_;
        return;
      }
      const unsigned char* p = at_;
      value_.first += static_cast<int>(ReadVarint(p)) + 1;
      value_.second = ReadVarint(p);
      next_ = p;
    }

    const unsigned char* at_ = nullptr;    // the current bucket's bytes
    const unsigned char* next_ = nullptr;  // the next bucket's
    const unsigned char* end_ = nullptr;
    value_type value_{-1, 0};
  };

  SparseBuckets() = default;  // none

  Iterator begin() const { return {Data(), Data() + bytes_.size()}; }
  Iterator end() const { return {Data() + bytes_.size(), Data() + bytes_.size()}; }
  bool empty() const { return bytes_.empty(); }

  friend bool operator==(const SparseBuckets&, const SparseBuckets&) = default;

 private:
  friend struct SparseHistogram;  // the only one that packs buckets
  explicit SparseBuckets(std::string bytes) : bytes_(std::move(bytes)) {}

  const unsigned char* Data() const {
    return reinterpret_cast<const unsigned char*>(bytes_.data());
  }

  std::string bytes_;
};

// A histogram that keeps only its non-empty buckets. Converts to and from Histogram without
// loss: SparseHistogram::Of(h).ToHistogram() == h.
struct SparseHistogram {
  SparseBuckets buckets;  // ascending index, no zero counts
  uint64_t count = 0;
  uint64_t sum = 0;
  int64_t min = 0;  // 0 when empty
  int64_t max = 0;

  static SparseHistogram Of(const Histogram& h);
  // The histogram of these buckets (index, count), strictly ascending by index, with this sum,
  // minimum and maximum, as read back from a report; buckets with a zero count are dropped.
  // Nothing where Histogram::FromParts gives nothing or the indexes do not ascend. Equal to
  // Of(*Histogram::FromParts(...)) without building the dense histogram.
  static std::optional<SparseHistogram> FromParts(std::span<const std::pair<int, uint64_t>> buckets,
                                                  uint64_t sum, int64_t min, int64_t max);
  Histogram ToHistogram() const;
  // Adds every value of `other`.
  void Merge(const SparseHistogram& other);

  friend bool operator==(const SparseHistogram&, const SparseHistogram&) = default;
};

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_SPARSE_HISTOGRAM_H_
