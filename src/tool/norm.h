// The key-value commands of the "norm" executor: normput, normget and normperf.
//
// Writes are transactions signed here with a secp256k1 key from the command line. REQUIRES
// for the commands: createConn succeeded (`c` and `r` are set).
#ifndef CHAINPERF_TOOL_NORM_H_
#define CHAINPERF_TOOL_NORM_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "common/crypto/crypto.h"
#include "types/norm_write.h"

namespace tool {

// The letters of random keys and values, in draw order.
inline constexpr std::string_view kLetters = types::kNormLetters;

// Prints "key = value", then builds, signs and sends one write and prints the node's refusal
// or the call's error on standard error. The key is decoded anew for every write; an unusable
// key aborts the process (status 2) before anything is sent. Blocks until the node answers.
void NormPut(std::string_view privkey, std::string_view key, std::string_view value);

// Reads `key` back with the query "NormGet" and prints "GetValue = " and the value (the reply
// without its first two bytes; nothing after the label when the reply is shorter), or the
// node's error or the call's error on standard error.
void NormGet(std::string_view key);

// Writes random keys (20 letters) and values (`size` letters) at about `num` writes a second
// from W = 1 to 10 worker threads of num / W writes per one-second cycle, for `duration`
// cycles (0: without end); returns when every worker is done. A size, num or duration that
// does not parse, or a negative size, prints one error line and starts nothing.
void NormPerf(std::string_view privkey, std::string_view size, std::string_view num,
              std::string_view duration);

// n letters of kLetters drawn from `r` under one lock.
std::string RandStringBytes(size_t n);

// The secp256k1 private key written in hex (an optional 0x or 0X prefix, odd lengths get a
// leading 0). Aborts the process with status 2 and the reason on standard error when the
// driver is missing, the text is not hex, it does not give 32 bytes ("invalid priv key byte"),
// or the 32 bytes are not a usable scalar (zero, or not below the group order).
common::crypto::PrivKeyPtr getprivkey(std::string_view privkey);

}  // namespace tool

#endif  // CHAINPERF_TOOL_NORM_H_
