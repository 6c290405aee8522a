// devnode::ShardedMap: a hash map that never stops the world to grow.
//
// A std::unordered_map rehashes all of its entries at once each time it doubles: with a few
// hundred thousand transactions indexed that is a pause of tens to hundreds of milliseconds
// under the chain's lock, at 2^k-ish counts, growing with the run: every call in flight waits
// for it, and a benchmark against the node sees latency spikes that are the index's, not the
// load's. Here the entries are spread over kShards maps by a mix of the key's hash, so each
// growth moves about 1/kShards of the entries, and the shards (which fill at slightly
// different speeds) grow at different moments.
//
// The interface is the subset the chain needs. Not thread-safe: the owner guards it.
#ifndef CHAINPERF_DEVNODE_SHARDED_MAP_H_
#define CHAINPERF_DEVNODE_SHARDED_MAP_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

namespace devnode {

template <class Key, class Value, class Hash = std::hash<Key>>
class ShardedMap {
 public:
  static constexpr int kShardBits = 6;
  static constexpr size_t kShards = size_t{1} << kShardBits;

  bool contains(const Key& key) const { return Shard(key).contains(key); }

  // The value under `key`, or null. Valid until the map is next changed.
  Value* Find(const Key& key) {
    auto& shard = Shard(key);
    auto it = shard.find(key);
    return it == shard.end() ? nullptr : &it->second;
  }
  const Value* Find(const Key& key) const { return const_cast<ShardedMap*>(this)->Find(key); }

  // The value under `key`, value-initialised first when there is none; and whether it was new.
  std::pair<Value*, bool> TryEmplace(Key key) {
    auto& shard = Shard(key);
    auto [it, inserted] = shard.try_emplace(std::move(key));
    size_ += inserted;
    return {&it->second, inserted};
  }
  Value& operator[](const Key& key) { return *TryEmplace(key).first; }

  // Returns the number of entries removed (0 or 1).
  size_t erase(const Key& key) {
    const size_t n = Shard(key).erase(key);
    size_ -= n;
    return n;
  }

  size_t size() const { return size_; }

 private:
  using Map = std::unordered_map<Key, Value, Hash>;

  // The top bits of the hash times a 64-bit odd constant (Fibonacci hashing): they depend on
  // every bit of the hash, and not on the low bits alone that pick a shard's own bucket.
  static size_t ShardIndex(size_t hash) {
    return static_cast<size_t>((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >>
                               (64 - kShardBits));
  }
  Map& Shard(const Key& key) { return shards_[ShardIndex(Hash{}(key))]; }
  const Map& Shard(const Key& key) const { return shards_[ShardIndex(Hash{}(key))]; }

  std::array<Map, kShards> shards_;
  size_t size_ = 0;
};

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_SHARDED_MAP_H_
