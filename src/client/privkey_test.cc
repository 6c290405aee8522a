#include "client/privkey.h"

#include <gtest/gtest.h>

#include <string>

namespace client {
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

// The bytes path refuses what the hex path refuses, and the last usable scalar (n - 1) is kept.
TEST(PrivKeyOfBytesTest, RefusesWrongLengthsAndUnusableScalars) {
  const std::string n_minus_1 =
      "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfe"
      "\xba\xae\xdc\xe6\xaf\x48\xa0\x3b\xbf\xd2\x5e\x8c\xd0\x36\x41\x40";
  std::string n = n_minus_1;
  n.back() = '\x41';
  const struct {
    std::string bytes;
    bool usable;
    std::string err;
  } cases[] = {
      {std::string(31, '\x01'), false, "invalid priv key byte"},
      {std::string(33, '\x01'), false, "invalid priv key byte"},
      {std::string(32, '\0'), false,
       "invalid priv key: not a secp256k1 scalar (zero, or not below the group order)"},
      {n, false, "invalid priv key: not a secp256k1 scalar (zero, or not below the group order)"},
      {n_minus_1, true, ""},
  };
  for (const auto& tc : cases) {
    auto [key, err] = PrivKeyOfBytes(tc.bytes);
    EXPECT_EQ(IsUsablePrivKey(tc.bytes), tc.usable) << tc.bytes.size();
    EXPECT_EQ(err.message(), tc.err) << tc.bytes.size();
    EXPECT_EQ(key != nullptr, tc.usable) << tc.bytes.size();
  }
}

}  // namespace
}  // namespace client
