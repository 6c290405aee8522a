// The private key of the commands that sign (normput, normperf), decoded from its command-line
// hex by client::DecodePrivKey, the one path for signing and for naming the key's public half
// in run reports.
//
// Thread-safe.
#ifndef CHAINPERF_TOOL_PRIVKEY_H_
#define CHAINPERF_TOOL_PRIVKEY_H_

#include <string_view>

#include "common/crypto/crypto.h"

namespace tool {

// client::DecodePrivKey, aborting the process with status 2 and the error's text on standard
// error when it fails.
common::crypto::PrivKeyPtr getprivkey(std::string_view privkey);

}  // namespace tool

#endif  // CHAINPERF_TOOL_PRIVKEY_H_
