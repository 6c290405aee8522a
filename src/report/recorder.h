// Recorder: measures a run call by call, at the cost of a few plain stores per call.
//
// Every thread that records gets a shard of its own (counters and histograms only that thread
// writes), found through a thread-local cache; readers add the shards up. The only lock on the
// recording path guards the table of refusal texts, and it is taken for refused calls only.
// A sampler thread takes the per-second series.
//
// Usage:
//   report::Recorder rec;                       // the run starts
//   ... workers: rec.RecordAccepted(latency_ns, lag_ns); ...
//   report::RunRecord run = rec.Finish();        // the run ends
//   run.command = "normperf"; ...
//
// Thread-safe: every method may be called from any thread.
#ifndef CHAINPERF_REPORT_RECORDER_H_
#define CHAINPERF_REPORT_RECORDER_H_

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "report/run.h"
#include "report/ticker.h"

namespace report {

// Monotonic time in nanoseconds, for the latencies and lags handed to a Recorder.
int64_t NowNs();

namespace internal {
// The shard the current thread used last, and whose recorder it belongs to.
struct ShardCache {
  uint64_t recorder_id = 0;
  void* shard = nullptr;
};
extern thread_local constinit ShardCache shard_cache;
}  // namespace internal

class Recorder {
 public:
  // Distinct refusal texts kept apart; later new texts count under kOtherText.
  static constexpr size_t kMaxRefusalTexts = 32;
  // Longer refusal texts are cut to this many bytes.
  static constexpr size_t kMaxRefusalLength = 200;
  // The series keeps the first six hours.
  static constexpr size_t kMaxSeriesPoints = 6 * 3600;

  // Starts the run clock and, when `sample_series`, the sampler of the per-second series.
  explicit Recorder(bool sample_series = true);
  ~Recorder();

  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // One call, with its latency from hand-over to reply and the lag of its cycle's start.
  void RecordAccepted(int64_t latency_ns, int64_t lag_ns) {
    Shard& s = LocalShard();
    Bump(s.accepted);
    s.latency.Record(latency_ns);
    s.lag.Record(lag_ns);
  }
  // Refused by the node with the text `msg`.
  void RecordRefused(std::string_view msg, int64_t latency_ns, int64_t lag_ns);
  // Failed with gRPC status `code` (0..16).
  void RecordFailed(int code, int64_t latency_ns, int64_t lag_ns) {
    Shard& s = LocalShard();
    Bump(s.failed_by_code[code >= 0 && code < kStatusCodes ? code : kStatusCodes]);
    s.latency.Record(latency_ns);
    s.lag.Record(lag_ns);
  }
  // The time spent preparing one write (decoding the key, encoding, signing).
  void RecordPreparation(int64_t ns) { LocalShard().preparation.Record(ns); }

  // Extends the run's schedule (RunRecord::schedule_s) to `ns`, one worker's schedule so far;
  // the run's is the longest a worker reports. Workers report through a ScheduleClock.
  void ExtendSchedule(int64_t ns) {
    int64_t seen = schedule_ns_.load(std::memory_order_relaxed);
    while (seen < ns && !schedule_ns_.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
    }
  }

  // The totals so far.
  Totals Snapshot() const;
  // Nanoseconds since the run started.
  int64_t ElapsedNs() const { return NowNs() - start_ns_; }

  // Takes one step of the series now; the sampler does this every second.
  void SampleSeries();

  // Ends the run: stops the sampler, takes the last step of the series and returns all that
  // was measured. Calls recorded afterwards count in Snapshot but not in the record.
  RunRecord Finish();

 private:
  using Counter = std::atomic<uint64_t>;

  // What one thread records. Heap-allocated and never moved, so its address stays valid.
  struct Shard {
    Counter accepted{0};
    Counter refused{0};
    std::array<Counter, kStatusSlots> failed_by_code{};
    SingleWriterHistogram latency;
    SingleWriterHistogram lag;
    SingleWriterHistogram preparation;
  };

  // Only the owning thread writes a counter, so a plain load and store is enough.
  static void Bump(Counter& c) {
    c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // The thread_local is named directly rather than bound to a reference: GCC 12 miscompiles
  // UBSan's null check of such a reference into a false "member access within null pointer".
  Shard& LocalShard() {
    if (internal::shard_cache.recorder_id == id_) {
      return *static_cast<Shard*>(internal::shard_cache.shard);
    }
    return FindLocalShard();
  }
  Shard& FindLocalShard();
  // Appends the step since the previous one and makes `now` the previous one; with `last`,
  // a step without calls shorter than a millisecond is left out. REQUIRES: series_mu_ held.
  void TakeStep(bool last);
  std::vector<RefusalCount> Refusals() const;

  const uint64_t id_;  // tells this recorder's shards apart in the thread-local cache
  const int64_t start_ns_;
  const std::chrono::system_clock::time_point start_;

  mutable std::mutex shards_mu_;
  std::vector<std::unique_ptr<Shard>> shards_;         // guarded by shards_mu_
  std::map<std::thread::id, Shard*> shard_of_thread_;  // guarded by shards_mu_

  mutable std::mutex refusals_mu_;
  std::map<std::string, uint64_t, std::less<>> refusals_;  // guarded by refusals_mu_
  uint64_t other_refusals_ = 0;                            // guarded by refusals_mu_

  std::mutex series_mu_;
  std::vector<SeriesPoint> series_;  // guarded by series_mu_
  bool series_truncated_ = false;    // guarded by series_mu_
  Totals last_sample_;               // guarded by series_mu_
  int64_t last_sample_ns_;           // guarded by series_mu_

  std::atomic<int64_t> schedule_ns_{0};

  std::unique_ptr<Ticker> sampler_;
};

// One worker's place on the one-second schedule of the performance commands, for the achieved
// rate: each cycle takes its second, or the time its calls took when that is longer; the pause
// that follows the calls is not counted, so a worker that keeps its pace reports one second a
// cycle whether or not it pauses after its last one. A cycle counts its second from its start,
// so a run cut short inside a cycle counts that cycle whole.
// One per worker; not thread-safe. Every method does nothing when `rec` is null.
class ScheduleClock {
 public:
  static constexpr int64_t kCycleNs = 1'000'000'000;

  // A cycle begins at `now_ns` (NowNs).
  void BeginCycle(Recorder* rec, int64_t now_ns) {
    if (rec == nullptr) return;
    began_ns_ = now_ns;
    rec->ExtendSchedule(done_ns_ + kCycleNs);
  }
  // The calls of the cycle that began last are done at `now_ns`, before its pause.
  void EndCalls(Recorder* rec, int64_t now_ns) {
    if (rec == nullptr) return;
    done_ns_ += std::max(kCycleNs, now_ns - began_ns_);
    rec->ExtendSchedule(done_ns_);
  }

 private:
  int64_t began_ns_ = 0;
  int64_t done_ns_ = 0;  // the cycles ended so far
};

}  // namespace report

#endif  // CHAINPERF_REPORT_RECORDER_H_
