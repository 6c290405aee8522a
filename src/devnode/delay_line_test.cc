#include "devnode/delay_line.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace devnode {
namespace {

using std::chrono::microseconds;
using std::chrono::steady_clock;

// Callbacks run in the order of their instants, none before its instant, a passed one at once;
// those still waiting when the line goes run then.
TEST(DelayLineTest, RunsInOrderNeverEarly) {
  std::mutex mu;
  std::vector<std::string> ran;
  std::vector<steady_clock::time_point> when(4);
  const steady_clock::time_point start = steady_clock::now();
  const steady_clock::time_point due[] = {start + microseconds(3000), start + microseconds(1000),
                                          start - microseconds(50), start + std::chrono::hours(1)};
  {
    DelayLine line;
    for (int i = 0; i < 4; ++i) {
      line.At(due[i], [&, i] {
        std::lock_guard<std::mutex> lock(mu);
        ran.push_back(std::to_string(i));
        when[i] = steady_clock::now();
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(ran, (std::vector<std::string>{"2", "1", "0"}));
  }
  EXPECT_EQ(ran.size(), 4u);  // the hour's callback ran when the line went
  for (int i : {0, 1}) EXPECT_GE(when[i], due[i]) << i;
}

}  // namespace
}  // namespace devnode
