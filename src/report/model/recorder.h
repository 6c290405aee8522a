// Recorder: the one place where a run's measurements are recorded, live, for every command.
//
// Every thread that records gets a shard of its own, found through a thread-local cache: the
// run's counters and histograms, and a small ring of per-second slots that only that thread
// writes, with plain loads and stores (atomics so readers see whole values). Once a second the
// folder takes the seconds that are over out of every shard into the run's sparse series. The
// only locks on the recording path guard the table of refusal texts (refused calls only) and
// the rare late second (below).
//
// A slot is folded once. A writer that finds its second already folded records into the next
// second still open, so nothing recorded is ever lost: an arrival whose intended time is long
// past (a sender that fell behind) counts in the oldest second not yet folded. A writer takes
// a slot with one atomic increment (and gives it back with one decrement) so the folder never
// reads a slot while it is written; when the ring is full of seconds the folder has not taken
// yet (it fell more than kSlots seconds behind), events go to a locked map instead.
//
// Times are nanoseconds on the run's clock: monotonic, 0 at the run's time 0 (the schedule's
// start for bench, the recorder's creation otherwise).
//
// Thread-safe: every method may be called from any thread.
#ifndef CHAINPERF_REPORT_MODEL_RECORDER_H_
#define CHAINPERF_REPORT_MODEL_RECORDER_H_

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

#include "report/model/catalogue.h"
#include "report/model/run.h"
#include "report/model/ticker.h"

namespace report {

// Monotonic time in nanoseconds.
int64_t NowNs();

enum class Outcome { kAccepted, kRefused, kFailed };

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
  // Per-second slots of each recording thread: the second under way, the one before, and the
  // one the folder takes 1.5 s after its end, with one to spare.
  static constexpr int kSlots = 4;

  // `start_wall` is the wall-clock time of the run's time 0, `start_mono_ns` its monotonic
  // time (NowNs).
  Recorder(std::chrono::system_clock::time_point start_wall, int64_t start_mono_ns);
  // Time 0 is now.
  Recorder();
  ~Recorder();

  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The run's clock: monotonic ns since time 0.
  int64_t Now() const { return NowNs() - start_mono_ns_; }
  std::chrono::system_clock::time_point start() const { return start_wall_; }
  // The run's clock at the monotonic time `mono_ns` (NowNs).
  int64_t At(int64_t mono_ns) const { return mono_ns - start_mono_ns_; }
  int64_t UnixSecondOf(int64_t t_ns) const;

  // An arrival due at `due_ns`, offered to the sender.
  void Offered(int64_t due_ns);
  // An arrival not sent: the in-flight cap was reached.
  void Dropped(int64_t due_ns);
  // An arrival offered and never sent: the schedule ended before the sender reached it.
  void NotSent() { Bump(LocalShard().counters[kNotSent]); }
  // A call sent at `sent_ns`; `signing_late` when its signed write was not ready at due.
  void Sent(int64_t due_ns, int64_t sent_ns, bool signing_late);
  // The answer of a call that came at `done_ns`. `refusal` is the node's text for kRefused;
  // `code` the gRPC status code for kFailed.
  void Answered(Outcome outcome, int code, std::string_view refusal, int64_t due_ns,
                int64_t sent_ns, int64_t done_ns);
  // A closed-loop call: offered and sent at `sent_ns` (its cycle was due at `due_ns`) and
  // answered at `done_ns`.
  void Call(Outcome outcome, int code, std::string_view refusal, int64_t due_ns, int64_t sent_ns,
            int64_t done_ns) {
    Offered(due_ns);
    Sent(due_ns, sent_ns, false);
    Answered(outcome, code, refusal, due_ns, sent_ns, done_ns);
  }
  // A call seen in a block at `seen_ns`, whose block has `block_time_s` (Unix seconds).
  void Committed(int64_t due_ns, int64_t sent_ns, int64_t seen_ns, int64_t block_time_s);
  // A commit's latency to its block's own time: the block's blockTime (Unix seconds) less the
  // wall time it was sent at (the run's time `sent_ns`).
  int64_t CommitBlockNs(int64_t sent_ns, int64_t block_time_s) const {
    return block_time_s * 1'000'000'000 - (start_wall_ns_ + sent_ns);
  }
  // A commit recorded earlier whose block has left the chain (a fork, a restarted node): the
  // call is no longer committed. Taken out of the counters and histograms of Snapshot and of
  // Finish, and out of the second it was counted in by Finish.
  void Retract(int64_t due_ns, int64_t sent_ns, int64_t seen_ns, int64_t block_time_s);
  // A stale read (Counters::stale_reads), its staleness `ns`.
  void StaleRead(int64_t ns) {
    Shard& s = LocalShard();
    Bump(s.counters[kStaleReads]);
    s.histograms[At(Latency::kStaleness)].Record(ns);
  }
  // Over several nodes: a write that left a node and got no answer, and one of those seen in
  // a block.
  void InDoubt() { Bump(LocalShard().counters[kInDoubt]); }
  void InDoubtCommitted() { Bump(LocalShard().counters[kInDoubtCommitted]); }
  // Over several nodes: a committed write seen on the K-th node (--commit-quorum), and on every
  // node that stayed healthy, `ns` after its intended time (Run::commit_k, Run::commit_all).
  void CommittedK(int64_t ns) { LocalShard().histograms[At(Latency::kCommitK)].Record(ns); }
  void CommittedAll(int64_t ns) { LocalShard().histograms[At(Latency::kCommitAll)].Record(ns); }
  // The time spent building and signing one write.
  void Signed(int64_t ns) { LocalShard().histograms[At(Latency::kSigning)].Record(ns); }

  // Calls in flight: sent and not answered.
  void AddInFlight(int64_t delta) {
    in_flight_.fetch_add(static_cast<uint64_t>(delta), std::memory_order_relaxed);
  }
  uint64_t InFlight() const { return in_flight_.load(std::memory_order_relaxed); }

  // Extends the run's active time (Run::active_s) to `ns`, one worker's schedule so far; the
  // run's is the longest a worker reports. Closed-loop workers report through a ScheduleClock.
  void ExtendActive(int64_t ns) {
    int64_t seen = active_ns_.load(std::memory_order_relaxed);
    while (seen < ns && !active_ns_.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
    }
  }
  int64_t ActiveNs() const { return active_ns_.load(std::memory_order_relaxed); }

  // Folds the seconds that ended before `t_ns` into the series, and notes the calls in flight
  // in the second under way.
  void FoldSeconds(int64_t t_ns);
  // Folds once a second, from a thread of its own, the seconds that ended 1.5 s before, until
  // Finish.
  void StartFolding();

  // The counters, whole histograms and refusals so far (for progress lines, thresholds while
  // running and metrics); no series.
  Run Snapshot() const;

  // All that was measured to `end_ns`: counters (the calls in flight as unanswered),
  // histograms, refusals, the series, and the run's start, end and wall time. The caller fills
  // in what was run. Called once: the series moves out of the recorder. Events recorded later
  // are left out.
  Run Finish(int64_t end_ns);

 private:
  using Counter = std::atomic<uint64_t>;
  // A shard's histogram of `latency`: kLatencies holds its rows in the enum's order.
  static constexpr size_t At(Latency latency) { return static_cast<size_t>(latency); }
  static constexpr size_t kCounterCount = std::size(kCounterFields);
  enum CounterIndex {
    kOffered,
    kSent,
    kDropped,
    kNotSent,
    kAccepted,
    kRefused,
    kFailed,
    kUnanswered,
    kLate,
    kLateDueToSigning,
    kCommitted,
    kNotCommitted,
    kStaleReads,
    kRerouted,
    kInDoubt,
    kInDoubtCommitted,
    kHeightLagPolls,
    kHeightLagBlocks
  };
  enum SecondIndex { kSecOffered, kSecSent, kSecDropped, kSecAccepted, kSecRefused, kSecFailed,
                     kSecCommitted };
  enum SecondHistogramIndex { kSecResponse, kSecService, kSecCommit };
  static constexpr int64_t kNoSecond = INT64_MIN;

  // What may be done with a slot: the owner records into an open one; the folder claims an
  // open one whose second is over, reads it once no writer is in it, and frees it; the owner
  // takes a free one for another second.
  enum SlotState : uint8_t { kOpen, kClaimed, kFree };

  // One second of one thread.
  struct Slot {
    std::atomic<int64_t> unix_s{kNoSecond};
    std::atomic<uint8_t> state{kFree};
    std::atomic<uint32_t> writers{0};
    std::array<Counter, kSecondCountsAdded> counts{};
    std::array<SingleWriterHistogram, std::size(kSecondHistogramFields)> histograms;
  };
  // What one thread records. Heap-allocated and never moved, so its address stays valid.
  struct Shard {
    std::array<Counter, kCounterCount> counters{};
    std::array<Counter, kStatusSlots> failed_by_code{};
    std::array<SingleWriterHistogram, std::size(kLatencies)> histograms;
    std::array<Slot, kSlots> slots;
  };
  // What an event adds to its second.
  struct SecondEvent {
    int count = -1;  // a SecondIndex, or -1
    int histogram = -1;  // a SecondHistogramIndex, or -1
    int64_t value = 0;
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
  // Adds `events` to the second of `t_ns` (or the next one still open) in the calling thread's
  // shard.
  void AddToSecond(Shard& shard, int64_t t_ns, std::initializer_list<SecondEvent> events);
  // Adds the totals of every shard and the refusals to `out`.
  void AddShards(Run* out) const;
  // Moves the series folded so far into `out` (ascending, empty seconds left out).
  void TakeSeries(Run* out);

  const uint64_t id_;  // tells this recorder's shards apart in the thread-local cache
  const std::chrono::system_clock::time_point start_wall_;
  const int64_t start_wall_ns_;
  const int64_t start_mono_ns_;
  std::atomic<uint64_t> in_flight_{0};
  std::atomic<int64_t> active_ns_{0};
  // Seconds below it are folded: events of earlier seconds count in this one.
  std::atomic<int64_t> folded_to_s_{kNoSecond};

  mutable std::mutex shards_mu_;
  std::vector<std::unique_ptr<Shard>> shards_;         // guarded by shards_mu_
  std::map<std::thread::id, Shard*> shard_of_thread_;  // guarded by shards_mu_

  mutable std::mutex refusals_mu_;
  std::map<std::string, uint64_t, std::less<>> refusals_;  // guarded by refusals_mu_

  // A second recorded while the ring was full: counts, and whole histograms (cheap to record
  // into one value at a time), made sparse when folded.
  struct LateSecond {
    Second counts;
    std::array<Histogram, std::size(kSecondHistogramFields)> histograms;
  };

  std::mutex series_mu_;
  std::map<int64_t, Second> series_;  // folded seconds; guarded by series_mu_
  std::map<int64_t, LateSecond> late_;  // guarded by series_mu_

  // Commits taken back: the values Committed recorded, to take out of what is read.
  struct Retraction {
    int64_t commit_ns;
    int64_t commit_block_ns;
    int64_t unix_s;
  };
  void ApplyRetractions(Run* out, bool series) const;
  mutable std::mutex retracted_mu_;
  std::vector<Retraction> retracted_;  // guarded by retracted_mu_

  std::unique_ptr<Ticker> folder_;
};

// One worker's place on the one-second schedule of the perf commands, for the active time:
// each cycle takes its second, or the time its calls took when that is longer; the pause that
// follows the calls is not counted, so a worker that keeps its pace reports one second a cycle
// whether or not it pauses after its last one. A cycle counts its second from its start, so a
// run cut short inside a cycle counts that cycle whole.
// One per worker; not thread-safe. Every method does nothing when `rec` is null.
class ScheduleClock {
 public:
  static constexpr int64_t kCycleNs = 1'000'000'000;

  // A cycle begins at `now_ns` (Recorder::Now).
  void BeginCycle(Recorder* rec, int64_t now_ns) {
    if (rec == nullptr) return;
    began_ns_ = now_ns;
    rec->ExtendActive(done_ns_ + kCycleNs);
  }
  // The calls of the cycle that began last are done at `now_ns`, before its pause.
  void EndCalls(Recorder* rec, int64_t now_ns) {
    if (rec == nullptr) return;
    done_ns_ += std::max(kCycleNs, now_ns - began_ns_);
    rec->ExtendActive(done_ns_);
  }

 private:
  int64_t began_ns_ = 0;
  int64_t done_ns_ = 0;  // the cycles ended so far
};

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_RECORDER_H_
