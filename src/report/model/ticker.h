// A thread that calls a function at a fixed period until it is stopped.
//
// Ticks fall at start + n * period (n = 1, 2, ...); when a tick ran so long that whole periods
// passed, those ticks are dropped rather than run back to back. Stop wakes the thread at once,
// so ending a run never waits for the next tick.
//
// Thread-safe: Stop may be called from any thread but the ticker's own, more than once.
#ifndef CHAINPERF_REPORT_MODEL_TICKER_H_
#define CHAINPERF_REPORT_MODEL_TICKER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace report {

class Ticker {
 public:
  // Starts the thread. REQUIRES: period > 0.
  Ticker(std::chrono::nanoseconds period, std::function<void()> tick);
  ~Ticker() { Stop(); }

  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // Returns once the thread has ended; a tick under way finishes first.
  void Stop();

 private:
  void Loop(std::chrono::nanoseconds period, std::function<void()> tick);

  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_TICKER_H_
