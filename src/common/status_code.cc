#include "common/status_code.h"

#include <array>

namespace common {
namespace {

constexpr std::array<std::string_view, kStatusCodeCount> kNames = {
    "OK",       "Canceled",        "Unknown",          "InvalidArgument",   "DeadlineExceeded",
    "NotFound", "AlreadyExists",   "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
    "Aborted",  "OutOfRange",      "Unimplemented",    "Internal",          "Unavailable",
    "DataLoss", "Unauthenticated",
};

// Lower case, underscores left out.
std::string Folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    if (ch == '_') continue;
    out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  }
  return out;
}

}  // namespace

std::string_view StatusCodeName(int code) {
  if (code < 0 || code >= kStatusCodeCount) return {};
  return kNames[static_cast<size_t>(code)];
}

std::string StatusCodeText(int code) {
  if (std::string_view name = StatusCodeName(code); !name.empty()) return std::string(name);
  return "Code(" + std::to_string(code) + ")";
}

std::optional<int> ParseStatusCodeName(std::string_view name) {
  const std::string want = Folded(name);
  if (want == "cancelled") return 1;  // the other common spelling of 1
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (Folded(kNames[i]) == want) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace common
