// bench::Recorder: the one place where a bench run's measurements are recorded, live.
//
// Every thread that records (the dispatcher, each reply poller, each signer, the commit
// watcher) takes a Lane of its own and records into it; a lane's lock is taken by its owner
// for each event and by the reader once a second, so it is never contended in practice.
// Events are kept per wall-clock Unix second until the second is over, then folded into the
// sparse per-second series. An Observer, when set, sees every event as it is recorded (live
// exporters hang there).
//
// Times are nanoseconds on the run's monotonic clock: 0 is the schedule's time 0.
//
// Thread-safe: Lane methods from their owner thread, the rest from any thread.
#ifndef CHAINPERF_BENCH_RECORDER_H_
#define CHAINPERF_BENCH_RECORDER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "report/bench_record.h"

namespace bench {

enum class Outcome { kAccepted, kRefused, kFailed };

// Sees every event as it is recorded. Called on the recording thread, under no lock of the
// recorder; implementations must be thread-safe and quick.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void OnOffered() {}
  virtual void OnDropped() {}
  virtual void OnSent(int64_t /*lateness_ns*/) {}
  // `code` is the gRPC status code (0 unless failed).
  virtual void OnAnswered(Outcome /*outcome*/, int /*code*/, int64_t /*response_ns*/,
                          int64_t /*service_ns*/) {}
  virtual void OnCommitted(int64_t /*commit_ns*/) {}
  virtual void OnInFlight(uint64_t /*calls*/) {}
  virtual void OnTargetRate(double /*per_second*/) {}
};

class Recorder {
 public:
  // `start_wall` is the wall-clock time of the run's time 0, `start_mono_ns` the monotonic
  // time (report::NowNs) of it.
  Recorder(std::chrono::system_clock::time_point start_wall, int64_t start_mono_ns);
  ~Recorder();

  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // REQUIRES: before the first event.
  void SetObserver(Observer* observer) { observer_ = observer; }
  Observer* observer() const { return observer_; }

  // The run's clock: monotonic ns since time 0.
  int64_t Now() const;

  class Lane {
   public:
    void Offered(int64_t due_ns);
    void Dropped(int64_t due_ns);
    // A call sent at `sent_ns`; `signing_late` when its signed write was not ready at due.
    void Sent(int64_t due_ns, int64_t sent_ns, bool signing_late);
    // The answer of a call that came at `done_ns`. `refusal` is the node's text for kRefused.
    void Answered(Outcome outcome, int code, std::string_view refusal, int64_t due_ns,
                  int64_t sent_ns, int64_t done_ns);
    // A call seen in a block at `seen_ns`, whose block has `block_time_s` (Unix seconds);
    // `sent_unix_ns` is its send time on the wall clock.
    void Committed(int64_t due_ns, int64_t sent_ns, int64_t seen_ns, int64_t block_time_s);
    // The time spent building and signing one write.
    void Signed(int64_t ns);

   private:
    friend class Recorder;
    struct Second {
      report::BenchSecond counts;  // histograms left empty here
      report::Histogram response;
      report::Histogram service;
      report::Histogram commit;
    };
    // Seconds folded and cleared, kept for reuse at most this many per lane.
    static constexpr size_t kSpareSeconds = 4;
    explicit Lane(Recorder* owner) : owner_(owner) {}
    Second& At(int64_t t_ns);  // REQUIRES: mu_ held

    Recorder* const owner_;
    std::mutex mu_;
    report::BenchCounters counters_;  // guarded by mu_
    report::Histogram response_, service_, lateness_, signing_, commit_, commit_block_;  // mu_
    std::map<int64_t, std::unique_ptr<Second>> seconds_;  // by Unix second; guarded by mu_
    // Folded seconds for reuse: a second's histograms take tens of kilobytes, and allocating
    // and freeing them every second, between the series' small lasting allocations, made a
    // long run's heap grow.
    std::vector<std::unique_ptr<Second>> spare_;             // guarded by mu_
    std::map<std::string, uint64_t, std::less<>> refusals_;  // guarded by mu_
  };

  // A new lane for the calling thread. The recorder owns it.
  Lane* NewLane();

  // Calls in flight: sent and not answered.
  void AddInFlight(int64_t delta);
  uint64_t InFlight() const { return in_flight_.load(std::memory_order_relaxed); }

  // Folds the seconds that ended before `t_ns` into the series, noting the calls in flight
  // at the end of each. Called once a second by the run, and by Finish.
  void FoldSeconds(int64_t t_ns);

  // The counters and whole histograms so far (for progress lines).
  report::BenchRecord Snapshot() const;

  // All that was measured: counters, histograms, refusals and the series to `end_ns`
  // (further events are left out). The caller fills in what was run. Called once: the
  // series moves out of the recorder.
  report::BenchRecord Finish(int64_t end_ns, uint64_t not_committed);

  int64_t UnixSecondOf(int64_t t_ns) const;

 private:
  void AddLanes(report::BenchRecord* out) const;

  const std::chrono::system_clock::time_point start_wall_;
  const int64_t start_wall_ns_;
  const int64_t start_mono_ns_;
  Observer* observer_ = nullptr;
  std::atomic<uint64_t> in_flight_{0};

  mutable std::mutex lanes_mu_;
  std::vector<std::unique_ptr<Lane>> lanes_;  // guarded by lanes_mu_

  std::mutex series_mu_;
  std::map<int64_t, report::BenchSecond> series_;  // folded seconds; guarded by series_mu_
  int64_t folded_to_s_;                            // seconds below it are folded; series_mu_
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_RECORDER_H_
