#include "common/values.h"

#include <algorithm>
#include <cmath>

#include "common/number.h"

namespace common {
namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The days of month `m` (1 to 12) of year `y`, in the proleptic Gregorian calendar.
int64_t DaysInMonth(int64_t y, int64_t m) {
  static constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// The `n` digits at `at`, or nothing.
std::optional<int64_t> Digits(std::string_view text, size_t at, size_t n) {
  if (at + n > text.size()) return std::nullopt;
  int64_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<int64_t> ParseCount(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  if (text.empty() || !IsDigit(text.front())) return std::nullopt;
  if (ParseInt64(text, &value) != NumberError::kNone || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> ParseReal(std::string_view text) {
  double value = 0;
  if (ParseDecimal(text, &value) != NumberError::kNone) return std::nullopt;
  return value;
}

std::optional<double> ParseRate(std::string_view text) {
  const std::optional<double> v = ParseReal(text);
  if (!v || *v < 0 || *v > kMaxRate) return std::nullopt;
  return v;
}

std::optional<double> ParseShare(std::string_view text) {
  const bool percent = text.ends_with('%');
  if (percent) text.remove_suffix(1);
  std::optional<double> v = ParseReal(text);
  if (!v || *v < 0) return std::nullopt;
  return percent ? *v / 100 : *v;
}

std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  struct Unit {
    std::string_view suffix;
    double ns;
  };
  static constexpr Unit kUnits[] = {{"ms", 1e6}, {"us", 1e3}, {"ns", 1},
                                    {"s", 1e9},  {"m", 60e9}, {"h", 3600e9}};
  double scale = 1e9;
  for (const Unit& u : kUnits) {
    if (text.size() > u.suffix.size() && text.ends_with(u.suffix)) {
      text.remove_suffix(u.suffix.size());
      scale = u.ns;
      break;
    }
  }
  const std::optional<double> v = ParseReal(text);
  if (!v || *v < 0 || *v * scale > static_cast<double>(kMaxDuration.count())) {
    return std::nullopt;
  }
  return std::chrono::nanoseconds(std::llround(*v * scale));
}

std::optional<ShardText> SplitShard(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<int64_t> count = ParseCount(text.substr(slash + 1), 1, kMaxShards);
  if (!count) return std::nullopt;
  return ShardText{text.substr(0, slash), static_cast<int>(*count)};
}

std::optional<std::chrono::system_clock::time_point> ParseTime(std::string_view text) {
  using std::chrono::system_clock;
  if (std::optional<int64_t> ms = ParseCount(text, 0, int64_t{1} << 50)) {
    return system_clock::time_point(std::chrono::milliseconds(*ms));
  }
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  auto y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
  auto h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' ||
      text[16] != ':' || *mo < 1 || *mo > 12 || *d < 1 || *d > DaysInMonth(*y, *mo) || *h > 23 ||
      *mi > 59 || *s > 60) {  // 60: a leap second, as RFC 3339 allows
    return std::nullopt;
  }
  size_t at = 19;
  int64_t frac_ns = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int64_t scale = 100'000'000;
    const size_t from = at;
    while (at < text.size() && IsDigit(text[at])) {
      frac_ns += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == from) return std::nullopt;
  }
  int64_t offset_s = 0;
  const std::string_view zone = text.substr(std::min(at, text.size()));
  if (zone == "Z" || zone == "z") {
    offset_s = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    auto zh = Digits(zone, 1, 2), zm = Digits(zone, 4, 2);
    if (!zh || !zm || *zh > 23 || *zm > 59) return std::nullopt;
    offset_s = (*zh * 3600 + *zm * 60) * (zone[0] == '+' ? 1 : -1);
  } else {
    return std::nullopt;
  }
  const int64_t days = DaysFromCivil(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d));
  const int64_t secs = days * 86400 + *h * 3600 + *mi * 60 + *s - offset_s;
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(frac_ns)));
}

}  // namespace common
