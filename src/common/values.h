// The one reading of each kind of value a command line gives: counts, real numbers, rates,
// shares, durations, shard specifications and times. Every command's flags (the tool's and the
// development node's) read their values here, so that "1e3", "+5" or "30s" mean the same to
// each of them; the words of what a value must be stay with the flag (common::Flag::need).
//
// Each parser returns nothing for a text that is not a value of its kind or is out of its
// range; none reads blanks, prefixes or a locale. Built on common/number.h. Pure functions,
// thread-safe.
#ifndef CHAINPERF_COMMON_VALUES_H_
#define CHAINPERF_COMMON_VALUES_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// The highest rate of arrivals a second a command takes.
inline constexpr double kMaxRate = 10'000'000;
// The longest duration a command takes: a year and a day.
inline constexpr std::chrono::nanoseconds kMaxDuration = std::chrono::hours(366 * 24);
// The most shards a run is split into.
inline constexpr int kMaxShards = 100'000;

// A whole number from `min` to `max`, written as decimal digits only: no sign, so that "-1"
// is no count and "+80" no port.
[[nodiscard]] std::optional<int64_t> ParseCount(std::string_view text, int64_t min, int64_t max);

// A finite real number in decimal notation (common::ParseDecimal).
[[nodiscard]] std::optional<double> ParseReal(std::string_view text);

// A rate: a real number of arrivals a second from 0 to kMaxRate.
[[nodiscard]] std::optional<double> ParseRate(std::string_view text);

// A share: a fraction ("0.05") or a percentage ("5%"), as a fraction, at least 0.
[[nodiscard]] std::optional<double> ParseShare(std::string_view text);

// "30s", "5m", "250ms", "1h", "1.5s", "20us", "10ns"; a bare number is seconds. Nothing for
// a negative value or one beyond kMaxDuration.
[[nodiscard]] std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// "I/N" or "auto/N" taken apart: N from 1 to kMaxShards, and the index text before the slash
// (not read: "auto" leaves it to the environment).
struct ShardText {
  std::string_view index;
  int count = 1;
};
[[nodiscard]] std::optional<ShardText> SplitShard(std::string_view text);

// An RFC 3339 time ("2024-05-01T12:00:00Z", "2024-05-01T12:00:00.250+02:00") or Unix
// milliseconds ("1714564800250"). Nothing for a date that is not in the calendar (2024-02-30,
// 2023-02-29), a time or offset out of range (24:00:00, 12:60:00, +24:00); second 60 is taken
// as a leap second.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> ParseTime(std::string_view text);

}  // namespace common

#endif  // CHAINPERF_COMMON_VALUES_H_
