#include "bench/open_loop_run.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

using std::chrono::milliseconds;

// Time 0 is the same instant on both clocks: 300 ms ahead without --start-at, the given time
// (past or future) with it.
TEST(StartClocksTest, TimeZeroOnBothClocks) {
  const std::chrono::system_clock::time_point wall{std::chrono::seconds(1'700'000'000)};
  const int64_t mono = 5'000'000'000;
  const struct {
    std::optional<std::chrono::system_clock::time_point> start_at;
    std::chrono::system_clock::time_point wall;
    int64_t mono;
  } cases[] = {
      {std::nullopt, wall + milliseconds(300), mono + 300'000'000},
      {wall + milliseconds(2500), wall + milliseconds(2500), mono + 2'500'000'000},
      {wall - milliseconds(1000), wall - milliseconds(1000), mono - 1'000'000'000},
  };
  for (const auto& c : cases) {
    const Clocks clocks = StartClocks(c.start_at, wall, mono);
    EXPECT_EQ(clocks.start_wall, c.wall);
    EXPECT_EQ(clocks.start_mono_ns, c.mono);
  }
  // A rate curve's time 0 is the first whole second after the head start; --start-at stays.
  const auto later = wall + milliseconds(800);
  const Clocks whole = StartClocks(std::nullopt, later, mono, /*whole_second=*/true);
  EXPECT_EQ(whole.start_wall, wall + milliseconds(2000));
  EXPECT_EQ(whole.start_mono_ns, mono + 1'200'000'000);
  EXPECT_EQ(StartClocks(later, later, mono, true).start_wall, later);
}

}  // namespace
}  // namespace bench
