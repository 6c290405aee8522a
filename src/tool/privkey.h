// The private key of the commands that sign (normput, normperf): decoded from its command-line
// hex on one path, for signing and for naming the key's public half in run reports.
//
// Thread-safe: pure functions over the secp256k1 driver.
#ifndef CHAINPERF_TOOL_PRIVKEY_H_
#define CHAINPERF_TOOL_PRIVKEY_H_

#include <string_view>

#include "common/crypto/crypto.h"
#include "common/error.h"

namespace tool {

// The secp256k1 private key written in hex (an optional 0x or 0X prefix, odd lengths get a
// leading 0). Fails with the registry's error when the driver is missing, the hex error when
// the text is not hex, "invalid priv key byte" when it does not give 32 bytes, and
// "invalid priv key: not a secp256k1 scalar (zero, or not below the group order)" when the
// 32 bytes are not a usable scalar. The decoded bytes are wiped before returning.
[[nodiscard]] common::Result<common::crypto::PrivKeyPtr> DecodePrivKey(std::string_view hex);

// DecodePrivKey, aborting the process with status 2 and the error's text on standard error
// when it fails.
common::crypto::PrivKeyPtr getprivkey(std::string_view privkey);

}  // namespace tool

#endif  // CHAINPERF_TOOL_PRIVKEY_H_
