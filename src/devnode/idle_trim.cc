#include "devnode/idle_trim.h"

#include <malloc.h>

#include <utility>

namespace devnode {

bool IdleTrim::TrimMalloc() { return malloc_trim(0) != 0; }

IdleTrim::IdleTrim(std::function<int64_t()> activity, std::chrono::milliseconds period, Trim trim)
    : activity_(std::move(activity)),
      period_(period),
      trim_(std::move(trim)),
      thread_([this] { Loop(); }) {}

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
  bool done = false;  // a trim gave nothing back since calls last started
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_cv_.wait_for(lock, period_, [this] { return stopping_; })) {
    const int64_t now = activity_();
    if (now != seen) {
      seen = now;
      done = false;
      continue;
    }
    if (done) continue;
    ++trims_;
    lock.unlock();
    done = !trim_();
    lock.lock();
  }
}

}  // namespace devnode
