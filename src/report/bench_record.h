// What one `bench` run measured, as plain values: the input of the bench summary, the JSON and
// HTML reports, and of merging the reports of several shards of one run.
//
// Everything here is mergeable exactly: counters add up, histograms add up bucket by bucket,
// the per-second series is keyed by the wall-clock Unix second (the same second in every
// shard), and its per-second histograms are sparse (only the non-empty buckets), so that an
// hour-long series stays small while a merge still gives exact per-second percentiles.
//
// Plain values, not thread-safe. The live side is bench::Recorder (src/bench/recorder.h).
#ifndef CHAINPERF_REPORT_BENCH_RECORD_H_
#define CHAINPERF_REPORT_BENCH_RECORD_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "report/histogram.h"
#include "report/run.h"
#include "report/threshold.h"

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

// One stage of a rate plan: the target rate moves linearly from the previous stage's target
// (or RatePlan::start_rate) to `target` over `duration_ns`.
struct RateStage {
  int64_t duration_ns = 0;
  double target = 0;  // arrivals a second, of the whole run (all shards together)

  friend bool operator==(const RateStage&, const RateStage&) = default;
};

// The arrivals a run aims at. A constant rate R for D is {start_rate R, stages {{D, R}}};
// --stages ramps start from 0.
struct RatePlan {
  double start_rate = 0;
  std::vector<RateStage> stages;
  std::string arrivals = "uniform";  // "uniform" or "poisson"

  int64_t DurationNs() const {
    int64_t d = 0;
    for (const RateStage& s : stages) d += s.duration_ns;
    return d;
  }
  // The arrivals the whole plan offers (the area under the rate), all shards together.
  double ExpectedArrivals() const;

  friend bool operator==(const RatePlan&, const RatePlan&) = default;
};

// The counters of a run. Every arrival is offered, then either dropped (the in-flight cap was
// reached) or sent; every sent call is accepted, refused (isOk false), failed (a gRPC status)
// or, when the run was cut short, unanswered.
struct BenchCounters {
  uint64_t offered = 0;
  uint64_t sent = 0;
  uint64_t dropped = 0;
  uint64_t accepted = 0;
  uint64_t refused = 0;
  uint64_t failed = 0;
  std::array<uint64_t, kStatusSlots> failed_by_code{};  // by gRPC status code, as in Totals
  uint64_t unanswered = 0;           // sent, and no answer when the run ended (interrupted runs)
  uint64_t late = 0;                 // sent more than kLateThresholdNs after the intended time
  uint64_t late_due_to_signing = 0;  // of those, late because the signed write was not ready
  uint64_t committed = 0;            // accepted and seen in a block
  uint64_t not_committed = 0;        // accepted and not seen in a block by the end

  friend bool operator==(const BenchCounters&, const BenchCounters&) = default;
};

// Adds every counter of `c` to `to`.
void AddCounts(BenchCounters* to, const BenchCounters& c);

// The non-zero failure counts by status code, most frequent first (as Failures of Totals).
std::vector<FailureCount> Failures(const BenchCounters& counters);

// A send later than this after its intended time counts as late.
inline constexpr int64_t kLateThresholdNs = 1'000'000;

// One wall-clock second of a run. Arrivals count in the second of their intended time
// (offered, dropped) or of their send (sent); answers and their response times in the second
// the answer came; commits and their latencies in the second the block was seen.
struct BenchSecond {
  int64_t unix_s = 0;  // the second [unix_s, unix_s + 1)
  uint64_t offered = 0;
  uint64_t sent = 0;
  uint64_t dropped = 0;
  uint64_t accepted = 0;
  uint64_t refused = 0;
  uint64_t failed = 0;
  uint64_t committed = 0;
  uint64_t in_flight = 0;    // calls sent and not answered at the end of the second
  SparseHistogram response;  // response times of the answers of this second
  SparseHistogram service;   // service times of the answers of this second
  SparseHistogram commit;    // commit latencies (from the intended time) of this second

  friend bool operator==(const BenchSecond&, const BenchSecond&) = default;
};

// Adds the arrival and answer counters of `s` (offered to committed) to `to`. Leaves in_flight
// and the histograms alone: in_flight is a level, not a count, and whether two levels add up
// depends on where they come from.
void AddCounts(BenchSecond* to, const BenchSecond& s);

struct BenchRecord {
  // What was run.
  std::string workload;                // "norm", "transfer" or "get"
  std::string node;                    // the node's address as given
  std::vector<std::string> arguments;  // the words after the workload (no key is ever there)
  RatePlan plan;
  int shard_index = 0;  // this process offers the arrivals k with k % shard_count == index
  int shard_count = 1;
  uint64_t seed = 0;  // of the arrival times (the same in every shard)
  uint64_t max_inflight = 0;
  int connections = 0;
  int keys = 0;  // signing keys of this shard (norm, get)
  int signer_threads = 0;
  int64_t commit_timeout_ns = 0;
  bool commit_tracking = false;  // whether the node's blocks were followed

  // When. `start` is the instant of the schedule's time 0 (the same in every shard of a run
  // started with --start-at); `end` is when measuring stopped.
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  double wall_s = 0;         // from start to end, the wait for answers and commits included
  double active_s = 0;       // the arrival phase: the plan's duration, less when interrupted
  bool interrupted = false;  // ended early by a signal

  // Measured.
  BenchCounters counters;
  Histogram response;      // answer - intended time, every answered call
  Histogram service;       // answer - send, every answered call
  Histogram lateness;      // send - intended time, every sent call
  Histogram signing;       // building, encoding and signing one write (norm)
  Histogram commit;        // block seen - intended time, every committed call
  Histogram commit_block;  // the block's blockTime - send, every committed call (whole seconds)
  std::vector<RefusalCount> refusals;  // most frequent first, kOtherText last if present
  std::vector<BenchSecond> series;     // ascending unix_s, seconds without events left out

  std::vector<ThresholdResult> thresholds;  // the verdicts of --threshold, in order

  // Sent calls a second over the arrival phase.
  double SentRate() const { return active_s > 0 ? counters.sent / active_s : 0; }
  // Committed calls a second over the wall time.
  double CommittedRate() const { return wall_s > 0 ? counters.committed / wall_s : 0; }
  // sent / offered; 1 when nothing was offered.
  double AchievedRatio() const {
    return counters.offered > 0 ? static_cast<double>(counters.sent) / counters.offered : 1;
  }
};

}  // namespace report

#endif  // CHAINPERF_REPORT_BENCH_RECORD_H_
