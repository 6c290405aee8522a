// Strict decimal number parsing, the one reading of numbers for command-line arguments and
// settings: the five commands' numbers (tool/parse.h) and every kind of flag value
// (common/values.h) are read here. No blanks, no prefixes, no locale. Pure functions,
// thread-safe.
#ifndef CHAINPERF_COMMON_NUMBER_H_
#define CHAINPERF_COMMON_NUMBER_H_

#include <cstdint>
#include <string_view>

namespace common {

// Why a text is not a number.
enum class NumberError {
  kNone,
  kSyntax,  // not written as the function's notation
  kRange,   // written well, but does not fit
};

// A signed 64-bit decimal integer: an optional + or -, then one or more digits 0-9 and nothing
// else (no blanks, no prefix, no underscores). kRange is reported as soon as the digits read
// so far overflow. On an error `*out` is left as it was.
[[nodiscard]] NumberError ParseInt64(std::string_view text, int64_t* out);

// A double in decimal notation: optional sign, digits with an optional fraction (or a fraction
// alone), optional exponent. Infinity, NaN, hexadecimal and blanks are kSyntax; a magnitude
// beyond the largest double is kRange; underflow gives 0 or a subnormal without error. On an
// error `*out` is left as it was.
[[nodiscard]] NumberError ParseDecimal(std::string_view text, double* out);

}  // namespace common

#endif  // CHAINPERF_COMMON_NUMBER_H_
