#include "common/status_code.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(StatusCodeTest, NamesEveryCodeAndNumbersTheRest) {
  const std::string_view names[kStatusCodeCount] = {
      "OK",       "Canceled",        "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",   "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",      "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated",
  };
  for (int code = 0; code < kStatusCodeCount; ++code) {
    EXPECT_EQ(StatusCodeName(code), names[code]);
    EXPECT_EQ(StatusCodeText(code), names[code]);
    EXPECT_EQ(ParseStatusCodeName(names[code]), code) << names[code];
  }
  for (int code : {-1, 17, 1000}) {
    EXPECT_EQ(StatusCodeName(code), "");
    EXPECT_EQ(StatusCodeText(code), "Code(" + std::to_string(code) + ")");
  }
}

TEST(StatusCodeTest, ParsesNamesInAnyCaseWithOrWithoutUnderscores) {
  const std::pair<std::string_view, std::optional<int>> cases[] = {
      {"CANCELLED", 1},
      {"cancelled", 1},
      {"canceled", 1},
      {"DEADLINE_EXCEEDED", 4},
      {"deadline_exceeded", 4},
      {"Unavailable", 14},
      {"_o_k_", 0},
      {"UNAUTHENTICATED", 16},
      {"", std::nullopt},
      {"14", std::nullopt},
      {"Code(17)", std::nullopt},
      {"Unavailable ", std::nullopt},
      {"Cancel", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseStatusCodeName(text), want) << text;
}

}  // namespace
}  // namespace common
