// Writing a whole text to a file descriptor without a buffer in between.
//
// Thread-safe as write(2) is: concurrent calls on one descriptor may interleave when a pipe
// takes a text in several parts, so callers that need whole lines serialise their calls.
#ifndef CHAINPERF_COMMON_WRITE_ALL_H_
#define CHAINPERF_COMMON_WRITE_ALL_H_

#include <string_view>

namespace common {

// Writes all of `text` to `fd`: one write(2) call, repeated for what a pipe did not take and
// after an interruption (EINTR). Returns 0 when everything is written, else the errno of the
// failed call (EIO for a call that wrote nothing without an error); what came before the
// failure stays written. Async-signal-safe.
[[nodiscard]] int WriteAll(int fd, std::string_view text);

}  // namespace common

#endif  // CHAINPERF_COMMON_WRITE_ALL_H_
