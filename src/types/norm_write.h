// The key-value write of the executor "norm", as the tool's normput sends it: the one builder
// that normput, normperf and bench share, so their writes cannot drift apart.
//
// Pure, thread-safe.
#ifndef CHAINPERF_TYPES_NORM_WRITE_H_
#define CHAINPERF_TYPES_NORM_WRITE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transaction.pb.h"
#include "types/executor.h"  // kNormExecer, kNormGetFunc

namespace types {

// The fee of every write, 0.01 coin.
inline constexpr int64_t kNormWriteFee = 1000000;
// The letters of random keys and values, in draw order.
inline constexpr std::string_view kNormLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The letters of a random key.
inline constexpr size_t kNormKeyLetters = 20;
// The signature type the writes are signed with (secp256k1).
inline constexpr int32_t kNormSignType = 1;

// The unsigned write of `key` -> `value`: execer "norm", payload the encoded NormAction with
// ty NormActionPut and nput {key, value}, fee kNormWriteFee, the given nonce, nothing else.
// Sign it with Sign(&tx, kNormSignType, priv).
Transaction NormWrite(std::string_view key, std::string_view value, int64_t nonce);

}  // namespace types

#endif  // CHAINPERF_TYPES_NORM_WRITE_H_
