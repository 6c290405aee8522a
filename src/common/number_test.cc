#include "common/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace common {
namespace {

// The tool's parse tests cover the notation case by case through their error texts; these
// pin the error kinds and that a failed parse leaves the output alone.
TEST(NumberTest, IntegersAndTheirErrorKinds) {
  const struct {
    std::string_view text;
    NumberError err;
    int64_t want;
  } cases[] = {
      {"-9223372036854775808", NumberError::kNone, std::numeric_limits<int64_t>::min()},
      {"+007", NumberError::kNone, 7},
      {"9223372036854775808", NumberError::kRange, -1},
      {"99999999999999999999x", NumberError::kRange, -1},
      {"", NumberError::kSyntax, -1},
      {" 1", NumberError::kSyntax, -1},
      {"0x10", NumberError::kSyntax, -1},
  };
  for (const auto& tc : cases) {
    int64_t got = -1;
    EXPECT_EQ(ParseInt64(tc.text, &got), tc.err) << tc.text;
    EXPECT_EQ(got, tc.want) << tc.text;
  }
}

TEST(NumberTest, DecimalsAndTheirErrorKinds) {
  const struct {
    std::string_view text;
    NumberError err;
    double want;
  } cases[] = {
      {"1.5", NumberError::kNone, 1.5},    {".5e1", NumberError::kNone, 5},
      {"-0", NumberError::kNone, -0.0},    {"1e-400", NumberError::kNone, 0},
      {"1e400", NumberError::kRange, -1},  {"inf", NumberError::kSyntax, -1},
      {"0x1p3", NumberError::kSyntax, -1}, {"1.", NumberError::kNone, 1},
      {".", NumberError::kSyntax, -1},     {"1e", NumberError::kSyntax, -1},
      {" 1", NumberError::kSyntax, -1},
  };
  for (const auto& tc : cases) {
    double got = -1;
    EXPECT_EQ(ParseDecimal(tc.text, &got), tc.err) << tc.text;
    EXPECT_EQ(got, tc.want) << tc.text;
  }
}

}  // namespace
}  // namespace common
