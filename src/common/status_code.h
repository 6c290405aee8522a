// The names of gRPC's status codes, kept here once for every part of the system: the tool's
// error lines, the run summaries and report files, and the development node's flags.
//
// `common` carries no gRPC headers, so codes are plain ints (grpc::StatusCode converts). The
// names are CamelCase as the tool prints them ("Canceled", "DeadlineExceeded"). Constant data
// and pure functions: thread-safe.
#ifndef CHAINPERF_COMMON_STATUS_CODE_H_
#define CHAINPERF_COMMON_STATUS_CODE_H_

#include <optional>
#include <string>
#include <string_view>

namespace common {

// The status codes run from 0 (OK) to 16 (Unauthenticated).
inline constexpr int kStatusCodeCount = 17;

// The name of `code` ("Unavailable" for 14); empty outside 0..16.
std::string_view StatusCodeName(int code);

// The name of `code`, or "Code(N)" for a number outside 0..16.
std::string StatusCodeText(int code);

// The code a name stands for, compared without regard to case and with underscores ignored
// ("DEADLINE_EXCEEDED", "deadlineexceeded" and "DeadlineExceeded" are 4); "Cancelled" is
// accepted for 1 beside "Canceled". Nothing for any other text (numbers included).
std::optional<int> ParseStatusCodeName(std::string_view name);

}  // namespace common

#endif  // CHAINPERF_COMMON_STATUS_CODE_H_
