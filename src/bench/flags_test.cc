#include "bench/flags.h"

#include <gtest/gtest.h>

#include <vector>

namespace bench {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

const system_clock::time_point kNow = system_clock::time_point(seconds(1'700'000'000));

Parsed Parse(std::vector<std::string_view> words, const char* job_index = nullptr) {
  return ParseFlags(words, kNow, job_index);
}

TEST(FlagsTest, BadValuesGiveOneErrorLineNamingTheProblem) {
  struct Case {
    std::vector<std::string_view> words;
    const char* want;  // a part of the error
  };
  const Case cases[] = {
      {{}, "missing workload"},
      {{"write"}, "unknown workload \"write\""},
      {{"norm", "--rate", "-5", "--duration", "10s"}, "--rate \"-5\""},
      {{"norm", "--rate", "0", "--duration", "10s"}, "--rate \"0\""},
      {{"norm", "--rate", "abc", "--duration", "10s"}, "--rate \"abc\""},
      {{"norm", "--rate", "100", "--duration", "0s"}, "--duration \"0s\""},
      {{"norm", "--rate", "100", "--duration", "10parsecs"}, "--duration"},
      {{"norm", "--rate", "100"}, "--rate needs --duration"},
      {{"norm", "--duration", "5s"}, "--duration needs --rate"},
      {{"norm"}, "no rate"},
      {{"norm", "--stages", "10s:100,"}, "--stages"},
      {{"norm", "--stages", "10s-100"}, "--stages"},
      {{"norm", "--stages", "10s:100,0s:5"}, "--stages"},
      {{"norm", "--stages", "10s:-1"}, "--stages"},
      {{"norm", "--stages", "10s:1", "--rate", "5"}, "cannot go with"},
      {{"norm", "--rate", "1", "--duration", "1s", "--arrivals", "bursty"}, "--arrivals"},
      {{"norm", "--rate", "1", "--duration", "1s", "--max-inflight", "0"}, "--max-inflight"},
      {{"norm", "--rate", "1", "--duration", "1s", "--connections", "0"}, "--connections"},
      {{"norm", "--rate", "1", "--duration", "1s", "--spin", "2s"}, "--spin \"2s\""},
      {{"norm", "--rate", "1", "--duration", "1s", "--spin", "-1us"}, "--spin"},
      {{"norm", "--rate", "1", "--duration", "1s", "--keys"}, "--keys needs a value"},
      {{"norm", "--rate", "1", "--duration", "1s", "--privkey", "abc"}, "never taken"},
      {{"norm", "--rate", "1", "--duration", "1s", "--bogus", "1"}, "unknown flag --bogus"},
      {{"norm", "--rate", "1", "--duration", "1s", "stray"}, "unexpected argument"},
      {{"norm", "--rate", "1", "--duration", "1s", "--report", "out.txt"}, "--report"},
      {{"norm", "--rate", "1", "--duration", "1s", "--shard", "4/4"}, "--shard"},
      {{"norm", "--rate", "1", "--duration", "1s", "--shard", "1"}, "--shard"},
      {{"norm", "--rate", "1", "--duration", "1s", "--shard", "auto/4"}, "JOB_COMPLETION_INDEX"},
      {{"norm", "--rate", "1", "--duration", "1s", "--start-at", "yesterday"}, "--start-at"},
      {{"norm", "--rate", "1", "--duration", "1s", "--start-at", "1699999990000"}, "already past"},
      {{"norm", "--rate", "1", "--duration", "1s", "--commits", "maybe"}, "--commits"},
      {{"transfer", "--rate", "1", "--duration", "1s", "--from", "a"}, "--from and --to"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.words);
    EXPECT_NE(p.error.find(c.want), std::string::npos) << p.error;
    EXPECT_TRUE(p.error.starts_with("bench: ")) << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
  }
}

TEST(FlagsTest, RatePlansShardsAndTimes) {
  Parsed p = Parse({"norm", "--rate=500", "--duration", "3s", "--arrivals", "poisson",
                    "--shard", "auto/4", "--start-at", "2023-11-14T22:13:25.5Z", "--keys", "8"},
                   "3");
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.plan.start_rate, 500);
  ASSERT_EQ(p.options.plan.stages.size(), 1u);
  EXPECT_EQ(p.options.plan.stages[0].duration_ns, 3'000'000'000);
  EXPECT_EQ(p.options.plan.arrivals, "poisson");
  EXPECT_EQ(p.options.shard.index, 3);
  EXPECT_EQ(p.options.shard.count, 4);
  EXPECT_EQ(p.options.keys, 8);
  EXPECT_FALSE(p.options.spin.has_value());
  EXPECT_EQ(*p.options.start_at, kNow + std::chrono::milliseconds(5500));

  p = Parse({"get", "--stages", "10s:1000,1m:5000,500ms:0", "--start-at", "1700000002000",
             "--spin", "1ms"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.plan.start_rate, 0);
  ASSERT_EQ(p.options.plan.stages.size(), 3u);
  EXPECT_EQ(p.options.plan.stages[1].duration_ns, 60'000'000'000);
  EXPECT_EQ(p.options.plan.stages[2].duration_ns, 500'000'000);
  EXPECT_EQ(*p.options.start_at, kNow + seconds(2));
  EXPECT_EQ(*p.options.spin, std::chrono::milliseconds(1));

  EXPECT_TRUE(Parse({"norm", "-h"}).options.help);
}

TEST(FlagsTest, TimesInEveryForm) {
  struct Case {
    const char* text;
    int64_t unix_ms;  // -1: refused
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T12:00:00.25Z", 1709208000250},
      {"2024-02-29T14:00:00+02:00", 1709208000000},
      {"2024-02-29T10:30:00-01:30", 1709208000000},
      {"1709208000250", 1709208000250},
      {"2024-02-29T12:00:00", -1},
      {"2024-13-01T00:00:00Z", -1},
      {"2024-02-29T12:00:00.Z", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    const auto t = ParseTime(c.text);
    if (c.unix_ms < 0) {
      EXPECT_FALSE(t.has_value()) << c.text;
    } else {
      ASSERT_TRUE(t.has_value()) << c.text;
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(t->time_since_epoch())
                    .count(),
                c.unix_ms)
          << c.text;
    }
  }
}

}  // namespace
}  // namespace bench
