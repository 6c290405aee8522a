// The key-value state of the "norm" executor on the development node, with a digest of it.
//
// Digest() is a function of the stored pairs alone, not of the order or history of the writes
// that made them: each pair contributes E = SHA-256(varint(len(key)) || key || value), read as
// a 256-bit little-endian number; the pairs' contributions are added modulo 2^256 and the
// digest is SHA-256 of that sum (32 bytes, little-endian). A write updates the sum in constant
// time (subtract the old pair's E, add the new one's). An empty state digests to SHA-256 of 32
// zero bytes. The additive sum suits a development node's blocks; it is no commitment against
// an adversary who picks keys to collide.
//
// Not thread-safe: the owner (Chain) guards it.
#ifndef CHAINPERF_DEVNODE_KV_STATE_H_
#define CHAINPERF_DEVNODE_KV_STATE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devnode/sharded_map.h"

namespace devnode {

class KvState {
 public:
  void Put(std::string_view key, std::string_view value);
  // The value stored under `key`, or nothing.
  std::optional<std::string> Get(std::string_view key) const;
  std::string Digest() const;
  size_t size() const { return pairs_.size(); }

 private:
  using Sum = std::array<uint64_t, 4>;  // little-endian limbs
  ShardedMap<std::string, std::string> pairs_;
  Sum sum_{};
};

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_KV_STATE_H_
