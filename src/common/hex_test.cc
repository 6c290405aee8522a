#include "common/hex.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(HexTest, ToHex) {
  EXPECT_EQ(ToHex(""), "0x0");
  EXPECT_EQ(ToHex(std::string(1, '\0')), "0x00");
  EXPECT_EQ(ToHex("\xab\x01"), "0xab01");
  EXPECT_EQ(Bytes2Hex(""), "");
  EXPECT_EQ(Bytes2Hex(std::string("\x00\xff\x10", 3)), "00ff10");
  EXPECT_EQ(Bytes2HexUpper(std::string("\x00\xab", 2)), "00AB");
}

TEST(HexTest, Decoding) {
  const struct {
    const char* in;
    bool from_hex;  // FromHex, otherwise Hex2Bytes
    std::string out;
    bool ok;
  } cases[] = {
      {"", true, "", true},
      {"a", true, "", true},
      {"0x", true, "", true},
      {"0xf", true, "\x0f", true},
      {"abc", true, "\x0a\xbc", true},
      {"0XAB", true, "\xab", true},
      {"0x00ff", true, std::string("\x00\xff", 2), true},
      {"0xzz", true, "", false},
      {"x0", true, "", false},
      {"abc", false, "", false},
      {"AB", false, "\xab", true},
      {"0x", false, "", false},
      {"g0", false, "", false},
      {"0g", false, "", false},
  };
  for (const auto& c : cases) {
    auto [bytes, err] = c.from_hex ? FromHex(c.in) : Hex2Bytes(c.in);
    EXPECT_EQ(err.ok(), c.ok) << c.in << (c.from_hex ? " FromHex" : " Hex2Bytes");
    EXPECT_EQ(bytes, c.out) << c.in;
  }
}

TEST(HexTest, ErrorsSayWhatWentWrong) {
  EXPECT_EQ(Hex2Bytes("abc").err, ErrOddLength);
  // The odd length is reported before any character is looked at.
  EXPECT_EQ(Hex2Bytes("zzz").err, ErrOddLength);
  auto invalid = FromHex("0x1z").err;
  ASSERT_FALSE(invalid.ok());
  EXPECT_NE(invalid, ErrOddLength);
  EXPECT_NE(invalid.message().find("'z'"), std::string_view::npos) << invalid.message();
  auto control = Hex2Bytes(std::string("0\n", 2)).err;
  EXPECT_NE(control.message().find("0x0A"), std::string_view::npos) << control.message();
}

}  // namespace
}  // namespace common
