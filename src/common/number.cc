#include "common/number.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace common {
namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// True when `text` is decimal floating-point notation as ParseDecimal documents it.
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

NumberError ParseInt64(std::string_view text, int64_t* out) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return NumberError::kSyntax;
  // Accumulate the magnitude in 64 unsigned bits; the limit allows -2^63.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t n = 0;
  for (char ch : digits) {
    if (!IsDigit(ch)) return NumberError::kSyntax;
    const auto d = static_cast<uint64_t>(ch - '0');
    if (n > (limit - d) / 10) return NumberError::kRange;
    n = n * 10 + d;
  }
  if (!negative) {
    *out = static_cast<int64_t>(n);
  } else {
    *out =
        n == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(n);
  }
  return NumberError::kNone;
}

NumberError ParseDecimal(std::string_view text, double* out) {
  if (!IsDecimalFloat(text)) return NumberError::kSyntax;
  const std::string copy(text);  // strtod needs a terminated string
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return NumberError::kSyntax;
  if (std::isinf(value)) return NumberError::kRange;
  *out = value;
  return NumberError::kNone;
}

}  // namespace common
