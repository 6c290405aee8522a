#include "tool/privkey.h"

#include <gtest/gtest.h>

#include <string>

namespace tool {
namespace {

// Each way a key text fails names its reason; the key the signing path and the run report get
// is one and the same.
TEST(DecodePrivKeyTest, RefusesWhatCannotSignAndKeepsWhatCan) {
  const std::string zero(64, '0');
  const std::string order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
  const struct {
    std::string hex;
    std::string err;
  } refused[] = {
      {"zz", "encoding/hex: invalid byte: U+007A 'z'"},
      {"abcd", "invalid priv key byte"},
      {zero, "invalid priv key: not a secp256k1 scalar (zero, or not below the group order)"},
      {order, "invalid priv key: not a secp256k1 scalar (zero, or not below the group order)"},
  };
  for (const auto& tc : refused) {
    auto [key, err] = DecodePrivKey(tc.hex);
    EXPECT_EQ(key, nullptr) << tc.hex;
    EXPECT_EQ(err.message(), tc.err) << tc.hex;
  }
  const std::string one = std::string(63, '0') + "1";
  auto [key, err] = DecodePrivKey("0x" + one);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(key->Bytes(), std::string(31, '\0') + '\x01');
}

}  // namespace
}  // namespace tool
