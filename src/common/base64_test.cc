#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

// The RFC 4648 vectors (every padding length), and bytes that reach both ends of the alphabet.
TEST(Base64Test, EncodesTheRfcVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\x00\x00", 3), "AAAA"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64(in), out) << out;
}

}  // namespace
}  // namespace common
