// Standard base64 with padding (RFC 4648, section 4): the one encoder of the system, used for
// the tool's JSON replies and the receipt log's JSON. Pure, thread-safe.
#ifndef CHAINPERF_COMMON_BASE64_H_
#define CHAINPERF_COMMON_BASE64_H_

#include <string>
#include <string_view>

namespace common {

// `bytes` in the alphabet A-Z a-z 0-9 + /, padded with '=' to a multiple of four characters;
// empty for empty input.
std::string Base64(std::string_view bytes);

}  // namespace common

#endif  // CHAINPERF_COMMON_BASE64_H_
