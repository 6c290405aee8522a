#include "devnode/delay_line.h"

#include <utility>

namespace devnode {

DelayLine::DelayLine() : thread_([this] { Loop(); }) {}

DelayLine::~DelayLine() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void DelayLine::At(std::chrono::steady_clock::time_point due, std::function<void()> f) {
  bool first;
  {
    std::lock_guard<std::mutex> lock(mu_);
    first = queue_.empty() || due < queue_.top().due;
    queue_.push(Entry{due, next_order_++, std::move(f)});
  }
  // Only a new earliest instant changes how long the thread sleeps.
  if (first) cv_.notify_one();
}

void DelayLine::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    if (queue_.empty()) {
      if (stopping_) return;
      cv_.wait(lock);
      continue;
    }
    const auto due = queue_.top().due;
    if (!stopping_ && std::chrono::steady_clock::now() < due) {
      cv_.wait_until(lock, due);
      continue;
    }
    std::function<void()> f = std::move(const_cast<Entry&>(queue_.top()).f);
    queue_.pop();
    lock.unlock();
    f();
    lock.lock();
  }
}

}  // namespace devnode
