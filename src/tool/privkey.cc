#include "tool/privkey.h"

#include <string>

#include "common/abort.h"
#include "common/crypto/secp256k1/secp256k1.h"
#include "common/hex.h"

namespace tool {
namespace {

constexpr std::string_view kDriverName = "secp256k1";
constexpr common::Error::Rep kNotAScalarRep{
    "invalid priv key: not a secp256k1 scalar (zero, or not below the group order)"};
constinit const common::Error kNotAScalar{kNotAScalarRep};

}  // namespace

common::Result<common::crypto::PrivKeyPtr> DecodePrivKey(std::string_view hex) {
  auto [driver, err] = common::crypto::New(kDriverName);
  if (err) return {nullptr, err};
  auto [bytes, hex_err] = common::FromHex(hex);
  if (hex_err) return {nullptr, hex_err};
  auto [key, key_err] = driver->PrivKeyFromBytes(bytes);
  // The driver takes any 32 bytes; a scalar the curve cannot use would only fail at signing.
  const bool usable = !key_err && common::crypto::secp256k1::IsUsablePrivKey(bytes);
  common::crypto::Wipe(&bytes);
  if (key_err) return {nullptr, key_err};
  if (!usable) return {nullptr, kNotAScalar};
  return {std::move(key), {}};
}

common::crypto::PrivKeyPtr getprivkey(std::string_view privkey) {
  auto [key, err] = DecodePrivKey(privkey);
  if (err) common::Abort(err.message());
  return key;
}

}  // namespace tool
