#include "tool/parse.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tool {
namespace {

common::Error NumError(std::string_view fn, std::string_view text, std::string_view reason) {
  std::string msg = "strconv.";
  msg.append(fn).append(": parsing ").append(Quote(text)).append(": ").append(reason);
  return common::Error::New(std::move(msg));
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
size_t Utf8Length(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  size_t len;
  uint32_t min;
  uint32_t cp;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2, min = 0x80, cp = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3, min = 0x800, cp = b0 & 0x0f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

// True when `text` is decimal floating-point notation as ParseFloat documents it.
bool IsDecimalFloat(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == text.size();
}

}  // namespace

common::Result<int64_t> ParseInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return {0, NumError("ParseInt", text, "invalid syntax")};
  // Accumulate the magnitude in 64 unsigned bits; the limit allows -2^63.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  for (char ch : digits) {
    if (!IsDigit(ch)) return {0, NumError("ParseInt", text, "invalid syntax")};
    uint64_t d = static_cast<uint64_t>(ch - '0');
    if (n > (limit - d) / 10) return {0, NumError("ParseInt", text, "value out of range")};
    n = n * 10 + d;
  }
  if (!negative) return {static_cast<int64_t>(n), {}};
  return {n == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(n),
          {}};
}

common::Error ParseInts(std::initializer_list<std::pair<std::string_view, int64_t*>> words) {
  for (const auto& [text, out] : words) {
    auto [value, err] = ParseInt(text);
    if (err) return err;
    *out = value;
  }
  return {};
}

common::Result<double> ParseFloat(std::string_view text) {
  if (!IsDecimalFloat(text)) return {0, NumError("ParseFloat", text, "invalid syntax")};
  std::string copy(text);  // strtod needs a terminated string
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) {
    return {0, NumError("ParseFloat", text, "invalid syntax")};
  }
  if (std::isinf(value)) return {0, NumError("ParseFloat", text, "value out of range")};
  return {value, {}};
}

common::Result<int64_t> ParseAmount(std::string_view text) {
  auto [coins, err] = ParseFloat(text);
  if (err) return {0, err};
  // The largest step count whose units still fit: floor((2^63 - 1) / 10000).
  constexpr int64_t kMaxSteps = std::numeric_limits<int64_t>::max() / 10000;
  double steps = coins * 10000.0;
  if (!(std::fabs(steps) < static_cast<double>(kMaxSteps) + 1.0)) {
    return {0, common::Error::New("amount " + Quote(text) +
                                  " out of range: at most 92233720368.5477 coins either way")};
  }
  return {static_cast<int64_t>(steps) * 10000, {}};
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch >= 0x80) {
      if (size_t len = Utf8Length(s.substr(i)); len > 0) {
        out.append(s.substr(i, len));
        i += len;
        continue;
      }
    }
    // Characters with a short escape, and the letter of each escape.
    constexpr std::string_view kEscaped = "\"\\\a\b\f\n\r\t\v";
    constexpr std::string_view kEscapes = "\"\\abfnrtv";
    if (size_t e = kEscaped.find(static_cast<char>(ch)); e != std::string_view::npos) {
      out += '\\';
      out += kEscapes[e];
    } else if (ch < 0x20 || ch >= 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", ch);
      out += buf;
    } else {
      out += static_cast<char>(ch);
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace tool
