#include "client/privkey.h"

#include <string>

#include "common/crypto/secp256k1/secp256k1.h"
#include "common/hex.h"

namespace client {
namespace {

constexpr std::string_view kDriverName = "secp256k1";
constexpr common::Error::Rep kNotAScalarRep{
    "invalid priv key: not a secp256k1 scalar (zero, or not below the group order)"};
constinit const common::Error kNotAScalar{kNotAScalarRep};

}  // namespace

common::Result<common::crypto::PrivKeyPtr> PrivKeyOfBytes(std::string_view bytes) {
  auto [driver, err] = common::crypto::New(kDriverName);
  if (err) return {nullptr, err};
  auto [key, key_err] = driver->PrivKeyFromBytes(bytes);
  if (key_err) return {nullptr, key_err};
  // The driver takes any 32 bytes; a scalar the curve cannot use would only fail at signing.
  if (!IsUsablePrivKey(bytes)) return {nullptr, kNotAScalar};
  return {std::move(key), {}};
}

common::Result<common::crypto::PrivKeyPtr> DecodePrivKey(std::string_view hex) {
  if (auto [driver, err] = common::crypto::New(kDriverName); err) return {nullptr, err};
  auto [bytes, hex_err] = common::FromHex(hex);
  if (hex_err) return {nullptr, hex_err};
  common::Result<common::crypto::PrivKeyPtr> key = PrivKeyOfBytes(bytes);
  common::crypto::Wipe(&bytes);
  return key;
}

bool IsUsablePrivKey(std::string_view bytes) {
  return common::crypto::secp256k1::IsUsablePrivKey(bytes);
}

}  // namespace client
