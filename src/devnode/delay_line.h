// Runs callbacks at given instants from one thread of its own: what delays the node's answers
// by less than a millisecond, which gRPC's alarms cannot (they round up to whole
// milliseconds). The thread sleeps until the earliest instant, so a callback runs as late as
// the system's sleep wakes (tens of microseconds on Linux), never early.
//
// Thread-safe: At may be called from any thread; callbacks run on the line's thread, one at a
// time, in order of their instants (ties in order of At).
#ifndef CHAINPERF_DEVNODE_DELAY_LINE_H_
#define CHAINPERF_DEVNODE_DELAY_LINE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace devnode {

class DelayLine {
 public:
  DelayLine();
  // Runs every callback still waiting, at once, then stops the thread.
  ~DelayLine();

  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;

  // Runs `f` at `due` (at once when that has passed). REQUIRES: f does not call At on this
  // line and does not block for long: the next callbacks wait for it.
  void At(std::chrono::steady_clock::time_point due, std::function<void()> f);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    uint64_t order;
    std::function<void()> f;
    bool operator>(const Entry& e) const { return due != e.due ? due > e.due : order > e.order; }
  };

  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;  // guarded by mu_
  uint64_t next_order_ = 0;                                               // guarded by mu_
  bool stopping_ = false;                                                 // guarded by mu_
  std::thread thread_;
};

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_DELAY_LINE_H_
