/*
 * Runs a callback on its own thread at fixed offsets from a start time, sleeping on a condition
 * variable that Stop signals.
 */
#include "report/model/ticker.h"

#include <utility>

namespace report {

Ticker::Ticker(std::chrono::nanoseconds period, std::function<void()> tick)
    : thread_(&Ticker::Loop, this, period, std::move(tick)) {}

void Ticker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Ticker::Loop(std::chrono::nanoseconds period, std::function<void()> tick) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int64_t n = 1;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (cv_.wait_until(lock, start + n * period, [this] { return stop_; })) return;
    // Stop can set stop_ while a tick runs only because mu_ is free here.
    lock.unlock();
    tick();
    lock.lock();
    // With a 10 ms period and n = 1, a tick ending at 35 ms gives passed = 3 and n = 4: next at 40
    // ms.
    const int64_t passed = (Clock::now() - start) / period;
    n = passed >= n ? passed + 1 : n + 1;
  }
}

}  // namespace report
