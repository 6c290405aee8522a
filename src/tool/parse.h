// Number parsing for the command-line arguments (common/number.h), with error texts that name
// the parse, the input in double quotes (common::Quote) and the reason:
//   strconv.ParseInt: parsing "x": invalid syntax
//
// Pure functions, thread-safe.
#ifndef CHAINPERF_TOOL_PARSE_H_
#define CHAINPERF_TOOL_PARSE_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace tool {

// A signed 64-bit decimal integer: an optional + or -, then one or more digits 0-9 and nothing
// else (no blanks, no prefix, no underscores). Fails with "invalid syntax", or with "value out
// of range" when the number does not fit (reported as soon as the digits read so far overflow).
[[nodiscard]] common::Result<int64_t> ParseInt(std::string_view text);

// ParseInt of each word into its integer, in order; the error of the first word that does not
// parse (the words after it are not read), or no error.
[[nodiscard]] common::Error ParseInts(
    std::initializer_list<std::pair<std::string_view, int64_t*>> words);

// A double in decimal notation: optional sign, digits with an optional fraction (or a fraction
// alone), optional exponent. Infinity, NaN, hexadecimal and blanks are invalid syntax; a
// magnitude beyond the largest double is "value out of range"; underflow gives 0 or a
// subnormal without error.
[[nodiscard]] common::Result<double> ParseFloat(std::string_view text);

// A coin amount as a count of units: ParseFloat, times 10000.0, truncated toward zero, times
// 10000 in integer arithmetic (four decimal places kept; 0.57 gives 56990000). Amounts whose
// units do not fit in 64 bits (above 92233720368.5477 coins in magnitude) fail with an
// out-of-range error.
[[nodiscard]] common::Result<int64_t> ParseAmount(std::string_view text);

}  // namespace tool

#endif  // CHAINPERF_TOOL_PARSE_H_
