#include "common/values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace common {
namespace {

// Every kind of value on one table: the text, what it reads as (printed), or nothing. The
// same notation holds for every kind built on a real number: a sign, an exponent, no blanks,
// no hexadecimal, no infinity.
TEST(ValuesTest, EachKindReadsOneNotation) {
  using Reader = std::function<std::optional<std::string>(std::string_view)>;
  const auto str = [](auto v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::chrono::nanoseconds>) {
      return std::to_string(v->count()) + "ns";
    } else if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, ShardText>) {
      return std::string(v->index) + " of " + std::to_string(v->count);
    } else {
      std::string s = std::to_string(*v);
      return s;
    }
  };
  const Reader count = [&](std::string_view t) { return str(ParseCount(t, 1, 1024)); };
  const Reader real = [&](std::string_view t) { return str(ParseReal(t)); };
  const Reader rate = [&](std::string_view t) { return str(ParseRate(t)); };
  const Reader share = [&](std::string_view t) { return str(ParseShare(t)); };
  const Reader duration = [&](std::string_view t) { return str(ParseDuration(t)); };
  const Reader shard = [&](std::string_view t) { return str(SplitShard(t)); };
  const struct {
    const char* kind;
    const Reader& read;
    std::string_view text;
    std::optional<std::string> want;
  } cases[] = {
      {"count", count, "1", "1"},
      {"count", count, "1024", "1024"},
      {"count", count, "0007", "7"},
      {"count", count, "0", std::nullopt},
      {"count", count, "1025", std::nullopt},
      {"count", count, "+5", std::nullopt},  // digits only
      {"count", count, "-1", std::nullopt},
      {"count", count, "1e3", std::nullopt},
      {"count", count, " 1", std::nullopt},
      {"count", count, "", std::nullopt},
      {"count", count, "99999999999999999999", std::nullopt},
      {"count", count, "1\xff", std::nullopt},
      {"real", real, "1.5", "1.500000"},
      {"real", real, "+2", "2.000000"},
      {"real", real, ".5", "0.500000"},
      {"real", real, "1e3", "1000.000000"},
      {"real", real, "inf", std::nullopt},
      {"real", real, "nan", std::nullopt},
      {"real", real, "0x10", std::nullopt},
      {"real", real, "1e999", std::nullopt},
      {"real", real, "1.", "1.000000"},
      {"real", real, "", std::nullopt},
      {"rate", rate, "0", "0.000000"},
      {"rate", rate, "10000000", "10000000.000000"},
      {"rate", rate, "10000001", std::nullopt},
      {"rate", rate, "-1", std::nullopt},
      {"share", share, "5%", "0.050000"},
      {"share", share, "0.05", "0.050000"},
      {"share", share, "150%", "1.500000"},
      {"share", share, "-1%", std::nullopt},
      {"share", share, "%", std::nullopt},
      {"share", share, "5%%", std::nullopt},
      {"duration", duration, "30s", "30000000000ns"},
      {"duration", duration, "1.5s", "1500000000ns"},
      {"duration", duration, "5m", "300000000000ns"},
      {"duration", duration, "1h", "3600000000000ns"},
      {"duration", duration, "250ms", "250000000ns"},
      {"duration", duration, "20us", "20000ns"},
      {"duration", duration, "10ns", "10ns"},
      {"duration", duration, "2", "2000000000ns"},  // seconds
      {"duration", duration, "0", "0ns"},
      {"duration", duration, "8784h", "31622400000000000ns"},  // a year and a day
      {"duration", duration, "8785h", std::nullopt},
      {"duration", duration, "-1s", std::nullopt},
      {"duration", duration, "s", std::nullopt},
      {"duration", duration, "10parsecs", std::nullopt},
      {"duration", duration, "1d", std::nullopt},
      {"shard", shard, "2/4", "2 of 4"},
      {"shard", shard, "auto/4", "auto of 4"},
      {"shard", shard, "x/100000", "x of 100000"},
      {"shard", shard, "0/100001", std::nullopt},
      {"shard", shard, "0/0", std::nullopt},
      {"shard", shard, "1", std::nullopt},
      {"shard", shard, "1/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(c.text), c.want) << c.kind << " " << c.text;
  }
}

TEST(ValuesTest, TimesInEveryForm) {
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
      // Dates that are not in the calendar, times and offsets out of range.
      {"2024-02-31T00:00:00Z", -1},
      {"2024-02-30T00:00:00Z", -1},
      {"2023-02-29T00:00:00Z", -1},
      {"1900-02-29T00:00:00Z", -1},
      {"2000-02-29T00:00:00Z", 951782400000},
      {"2024-04-31T00:00:00Z", -1},
      {"2024-06-31T00:00:00Z", -1},
      {"2024-09-31T00:00:00Z", -1},
      {"2024-11-31T00:00:00Z", -1},
      {"2024-12-31T23:59:59Z", 1735689599000},
      {"2024-01-00T00:00:00Z", -1},
      {"2024-00-10T00:00:00Z", -1},
      {"2024-01-32T00:00:00Z", -1},
      {"2024-01-01T24:00:00Z", -1},
      {"2024-01-01T12:60:00Z", -1},
      {"2024-01-01T12:00:61Z", -1},
      {"2016-12-31T23:59:60Z", 1483228800000},  // a leap second: the next minute's first
      {"2024-01-01T12:00:00+24:00", -1},
      {"2024-01-01T12:00:00+01:60", -1},
      {"2024-01-01T12:00:00+0100", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    const auto t = ParseTime(c.text);
    if (c.unix_ms < 0) {
      EXPECT_FALSE(t.has_value()) << c.text;
    } else {
      ASSERT_TRUE(t.has_value()) << c.text;
      EXPECT_EQ(
          std::chrono::duration_cast<std::chrono::milliseconds>(t->time_since_epoch()).count(),
          c.unix_ms)
          << c.text;
    }
  }
}

}  // namespace
}  // namespace common
