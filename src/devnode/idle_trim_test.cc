#include "devnode/idle_trim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace devnode {
namespace {

using std::chrono::milliseconds;

// Waits up to 10 s for `trim` to have trimmed `n` times.
bool AwaitTrims(const IdleTrim& trim, int64_t n) {
  for (int i = 0; i < 1000 && trim.trims() < n; ++i) std::this_thread::sleep_for(milliseconds(10));
  return trim.trims() == n;
}

TEST(IdleTrimTest, TrimsOnceEachTimeCallsStopComing) {
  std::atomic<bool> busy{true};
  std::atomic<int64_t> calls{0};
  // While busy, every look sees new calls, however late the trimming thread looks.
  IdleTrim trim([&] { return busy ? ++calls : calls.load(); }, milliseconds(20));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(trim.trims(), 0);

  busy = false;
  EXPECT_TRUE(AwaitTrims(trim, 1));
  std::this_thread::sleep_for(milliseconds(200));  // still quiet: nothing more to give back
  EXPECT_EQ(trim.trims(), 1);

  busy = true;
  std::this_thread::sleep_for(milliseconds(100));
  busy = false;
  EXPECT_TRUE(AwaitTrims(trim, 2));
}

}  // namespace
}  // namespace devnode
