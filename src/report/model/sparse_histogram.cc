#include "report/model/sparse_histogram.h"

#include <algorithm>
#include <string>
#include <vector>

namespace report {

namespace {

// Packs buckets into a buffer of this thread that is kept from one histogram to the next and
// made room enough for `max_buckets` up front, then copies them out at their exact size: one
// allocation for each histogram built, and nothing left over in what a run keeps.
// REQUIRES: one Packer at a time in a thread.
class Packer {
 public:
  explicit Packer(size_t max_buckets) {
    // Index distances are below 2^14 (two bytes), counts take up to ten.
    const size_t room = max_buckets * 12;
    if (buffer_.size() < room) buffer_.resize(room);
    at_ = buffer_.data();
  }
  // REQUIRES: index > the previous bucket's index, index >= 0, count > 0.
  void Append(int index, uint64_t count) {
    Put(static_cast<uint64_t>(index - last_ - 1));
    Put(count);
    last_ = index;
  }
  std::string Finish() const { return std::string(buffer_.data(), at_); }

 private:
  void Put(uint64_t v) {
    for (; v >= 0x80; v >>= 7) *at_++ = static_cast<char>((v & 0x7f) | 0x80);
    *at_++ = static_cast<char>(v);
  }

  static thread_local std::string buffer_;
  char* at_;
  int last_ = -1;
};

thread_local std::string Packer::buffer_;

}  // namespace

SparseHistogram SparseHistogram::Of(const Histogram& h) {
  SparseHistogram s;
  Packer packer(Histogram::kBuckets);
  for (int i = 0; i < Histogram::kBuckets; ++i) {
    if (h.BucketCount(i) != 0) packer.Append(i, h.BucketCount(i));
  }
  s.buckets = SparseBuckets(packer.Finish());
  s.count = h.count();
  s.sum = h.sum();
  s.min = h.min();
  s.max = h.max();
  return s;
}

std::optional<SparseHistogram> SparseHistogram::FromParts(
    std::span<const std::pair<int, uint64_t>> buckets, uint64_t sum, int64_t min, int64_t max) {
  SparseHistogram s;
  Packer packer(buckets.size());
  int previous = -1;
  int first = -1, last = -1;  // of the non-empty buckets
  for (const auto& [index, count] : buckets) {
    if (index <= previous || index >= Histogram::kBuckets) return std::nullopt;
    previous = index;
    if (count == 0) continue;
    if (first < 0) first = index;
    last = index;
    packer.Append(index, count);
    s.count += count;
  }
  if (s.count == 0) {
    if (sum != 0 || min != 0 || max != 0) return std::nullopt;
    return s;
  }
  if (min < 0 || min > max || Histogram::BucketOf(min) != first ||
      Histogram::BucketOf(max) != last) {
    return std::nullopt;
  }
  s.buckets = SparseBuckets(packer.Finish());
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
  // Both in one pass into new bytes: a merged bucket's index distance from the previous one is
  // no larger than in either side, and its count's varint at most one byte longer, so the
  // bytes of both are room enough (and each bucket takes two bytes at least).
  Packer merged((buckets.bytes_.size() + other.buckets.bytes_.size()) / 2);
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
  buckets = SparseBuckets(merged.Finish());
  count += other.count;
  sum += other.sum;
  min = std::min(min, other.min);
  max = std::max(max, other.max);
}

}  // namespace report
