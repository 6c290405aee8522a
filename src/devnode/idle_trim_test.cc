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

// The trims while quiet go on as long as they give memory back (here: the first two of each
// quiet spell), and start again when calls come again.
TEST(IdleTrimTest, TrimsWhileQuietUntilATrimGivesNothing) {
  std::atomic<bool> busy{true};
  std::atomic<int64_t> calls{0};
  std::atomic<int> gives{2};
  // While busy, every look sees new calls, however late the trimming thread looks.
  IdleTrim trim([&] { return busy ? ++calls : calls.load(); }, milliseconds(20),
                [&] { return gives.fetch_sub(1) > 0; });
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(trim.trims(), 0);

  busy = false;
  EXPECT_TRUE(AwaitTrims(trim, 3));  // two that gave, one that did not
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(trim.trims(), 3);

  gives = 1;
  busy = true;
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(trim.trims(), 3);
  busy = false;
  EXPECT_TRUE(AwaitTrims(trim, 5));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(trim.trims(), 5);
}

}  // namespace
}  // namespace devnode
