#include "report/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace report {
namespace {

TEST(ProgressTest, Interval) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  const struct {
    const char* env;
    std::optional<nanoseconds> want;
  } cases[] = {
      {nullptr, std::nullopt},    {"", std::nullopt},        {"0", std::nullopt},
      {"-1", std::nullopt},       {"abc", std::nullopt},     {"5s", std::nullopt},
      {" 5", milliseconds(5000)}, {"nan", std::nullopt},     {"inf", std::nullopt},
      {"1e7", std::nullopt},      {"5", milliseconds(5000)}, {"0.25", milliseconds(250)},
      {"1e-9", milliseconds(10)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressInterval(c.env), c.want) << (c.env ? c.env : "(unset)");
    // Unset and empty mean no progress lines; any other value that does not give an interval
    // is a mistake worth a line.
    std::string warning;
    ProgressInterval(c.env, &warning);
    const bool ignored = c.env != nullptr && *c.env != '\0' && !c.want;
    EXPECT_EQ(!warning.empty(), ignored) << (c.env ? c.env : "(unset)");
  }
  std::string warning;
  ProgressInterval("5s", &warning);
  EXPECT_EQ(warning,
            "CHAINPERF_PROGRESS=\"5s\" ignored: not a number of seconds above 0 and at most "
            "1000000");
}

TEST(ProgressTest, LineCountsTheIntervalOnly) {
  Totals before;
  before.accepted = 90;
  before.refused = 5;
  before.failed = 5;
  for (int i = 0; i < 100; ++i) before.latency.Record(50'000'000);  // slow, earlier
  Totals now = before;
  now.accepted += 200;
  for (int i = 0; i < 200; ++i) now.latency.Record(1'000'000);
  EXPECT_EQ(ProgressLine(12.0, now, before, 2.0),
            "progress 12.0 s: 300 calls, 290 accepted, 5 refused, 5 failed, 100/s, p99 1.00 ms");
  EXPECT_EQ(ProgressLine(1.5, before, before, 1.0),
            "progress 1.50 s: 100 calls, 90 accepted, 5 refused, 5 failed, 0/s, p99 -");
}

TEST(ProgressTest, TickerWritesWholeLinesAndStops) {
  Recorder rec(/*sample_series=*/false);
  rec.RecordAccepted(1'000'000, 0);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;  // guarded by mu
  Progress progress(rec, std::chrono::milliseconds(2), [&](std::string_view line) {
    std::lock_guard<std::mutex> lock(mu);
    lines.emplace_back(line);
    cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return lines.size() >= 3; });
  }
  progress.Stop();
  std::lock_guard<std::mutex> lock(mu);
  const size_t after_stop = lines.size();
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("progress ", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_NE(line.find(": 1 calls, 1 accepted, 0 refused, 0 failed, "), std::string::npos) << line;
  }
  // The call came before the first interval, which therefore has no latency.
  EXPECT_NE(lines[0].find(", 0/s, p99 -"), std::string::npos) << lines[0];
  progress.Stop();
  EXPECT_EQ(lines.size(), after_stop);
}

}  // namespace
}  // namespace report
