// The secp256k1 private keys of the commands that sign: decoded on one path, through the
// common/crypto driver, whether the key comes from the command line, a key file or the
// environment.
//
// A private key is never printed: the errors here say what is wrong, never the key's text.
// Thread-safe: pure functions over the secp256k1 driver.
#ifndef CHAINPERF_CLIENT_PRIVKEY_H_
#define CHAINPERF_CLIENT_PRIVKEY_H_

#include <string_view>

#include "common/crypto/crypto.h"
#include "common/error.h"

namespace client {

// The secp256k1 private key written in hex (an optional 0x or 0X prefix, odd lengths get a
// leading 0). Fails with the registry's error when the driver is missing, the hex error when
// the text is not hex, and as PrivKeyOfBytes fails for the bytes. The decoded bytes are wiped
// before returning.
[[nodiscard]] common::Result<common::crypto::PrivKeyPtr> DecodePrivKey(std::string_view hex);

// The secp256k1 private key of `bytes`. Fails with the registry's error when the driver is
// missing, "invalid priv key byte" when they are not 32 bytes, and
// "invalid priv key: not a secp256k1 scalar (zero, or not below the group order)" when they
// are not a usable scalar (IsUsablePrivKey). The caller wipes `bytes`.
[[nodiscard]] common::Result<common::crypto::PrivKeyPtr> PrivKeyOfBytes(std::string_view bytes);

// True when `bytes` are 32 bytes holding a scalar that can sign: not zero and below the group
// order.
bool IsUsablePrivKey(std::string_view bytes);

}  // namespace client

#endif  // CHAINPERF_CLIENT_PRIVKEY_H_
