#include "devnode/idle_trim.h"

#include <malloc.h>

#include <utility>

namespace devnode {

IdleTrim::IdleTrim(std::function<int64_t()> activity, std::chrono::milliseconds period)
    : activity_(std::move(activity)), period_(period), thread_([this] { Loop(); }) {}

IdleTrim::~IdleTrim() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  thread_.join();
}

int64_t IdleTrim::trims() const {
  std::lock_guard<std::mutex> lock(mu_);
  return trims_;
}

void IdleTrim::Loop() {
  int64_t seen = activity_();
  bool trimmed = false;  // since calls last started
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_cv_.wait_for(lock, period_, [this] { return stopping_; })) {
    const int64_t now = activity_();
    if (now != seen) {
      seen = now;
      trimmed = false;
      continue;
    }
    if (trimmed) continue;
    lock.unlock();
    malloc_trim(0);
    lock.lock();
    trimmed = true;
    ++trims_;
  }
}

}  // namespace devnode
