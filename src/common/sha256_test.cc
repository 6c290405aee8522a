#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"

namespace common {
namespace {

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(Bytes2Hex(Sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Bytes2Hex(Sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const Digest256 d = Sha256Digest("abc");
  EXPECT_EQ(std::string(d.begin(), d.end()), Sha256("abc"));
}

}  // namespace
}  // namespace common
