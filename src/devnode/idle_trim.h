// IdleTrim: hands the memory the allocator keeps free back to the system once the node goes
// quiet.
//
// gRPC serves calls on many threads, each allocating from its own allocator arena, so after a
// burst (tens of thousands of calls, or half-open streams that are then cancelled) hundreds of
// megabytes are free but scattered over the arenas, and the allocator keeps them: the resident
// size stays at the burst's peak. Trimming costs a walk over the arenas under their locks, so it
// is done only when no call has started for one period. gRPC goes on freeing what ended calls
// held for a while after the last one started, so a quiet node trims once a period for as long
// as trimming gives memory back, and stops at the first trim that gives nothing until calls
// come again.
//
// Thread-safe; its thread ends with it.
#ifndef CHAINPERF_DEVNODE_IDLE_TRIM_H_
#define CHAINPERF_DEVNODE_IDLE_TRIM_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace devnode {

class IdleTrim {
 public:
  // Gives free memory back to the system; true when it gave any.
  using Trim = std::function<bool()>;
  static bool TrimMalloc();

  // `activity` counts the calls started so far (any number that moves while calls arrive);
  // it is read once a `period` from the trimming thread, which calls `trim` when quiet.
  IdleTrim(std::function<int64_t()> activity, std::chrono::milliseconds period,
           Trim trim = TrimMalloc);
  ~IdleTrim();

  IdleTrim(const IdleTrim&) = delete;
  IdleTrim& operator=(const IdleTrim&) = delete;

  // How many times `trim` was called so far.
  int64_t trims() const;

 private:
  void Loop();

  const std::function<int64_t()> activity_;
  const std::chrono::milliseconds period_;
  const Trim trim_;
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;  // guarded by mu_
  int64_t trims_ = 0;      // guarded by mu_
  std::thread thread_;
};

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_IDLE_TRIM_H_
