// Quoting of arbitrary byte strings for error texts (the crypto registry's "unknown driver %q",
// the tool's parse errors): the text in double quotes with backslash escapes, so that any
// input, however hostile, shows as one printable line. Pure and thread-safe.
#ifndef CHAINPERF_COMMON_QUOTE_H_
#define CHAINPERF_COMMON_QUOTE_H_

#include <string>
#include <string_view>

namespace common {

// `s` between double quotes. A double quote and a backslash get a backslash in front; the
// control characters \a \b \f \n \r \t \v keep their short escapes, other ASCII controls become
// \xNN; a byte that is not part of valid UTF-8 becomes \xNN; a valid non-printable character
// (controls, separators other than the blank, format characters, private use, noncharacters)
// becomes \uNNNN or \UNNNNNNNN; everything else is copied as it is. Hex digits are lowercase.
// Unassigned code points count as printable (no Unicode tables are carried).
std::string Quote(std::string_view s);

// Decodes one UTF-8 sequence at the start of `s` (not empty) into *r. Returns its length, or 0
// when the first byte does not start a valid, shortest-form sequence of a scalar value (one
// that `s` cuts short included).
size_t DecodeUtf8(std::string_view s, char32_t* r);

}  // namespace common

#endif  // CHAINPERF_COMMON_QUOTE_H_
