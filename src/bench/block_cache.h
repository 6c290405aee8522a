// BlockCache: the blocks one watcher of a network read in full, for the watchers of the other
// nodes of the same chain.
//
// A block's hash covers its header, and the header covers its transactions and its parent, so a
// block under one hash holds the same transactions on every node. The first watcher to read a
// block puts it here; another node's watcher that sees that hash (its node's tip, or a parent
// below it) takes the block from here and asks its node for none of it. A hash not held (a node
// ahead of the others' reads, a fork, a block already gone) is read from the node as without a
// cache, so what is found never depends on what is held.
//
// Bounded: the newest kMaxBlocks blocks put and, among them, at most kMaxTransactions
// transactions (the oldest go first): what a watcher trailing the first reader by some seconds
// still needs.
//
// Thread-safe.
#ifndef CHAINPERF_BENCH_BLOCK_CACHE_H_
#define CHAINPERF_BENCH_BLOCK_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "bench/chain_source.h"
#include "bench/watcher.h"

namespace bench {

class BlockCache {
 public:
  // As many blocks as a watcher keeps the hashes of, and as many transactions as it keeps
  // commits: 50 s of blocks at 2,000 writes a second, some 11 MB.
  static constexpr size_t kMaxBlocks = CommitWatcher::kKeptHashes;
  static constexpr size_t kMaxTransactions = CommitWatcher::kMaxKeptCommits;

  // Holds `block` (its read time is not kept). A hash held already is left as it is.
  void Put(const BlockInfo& block);
  // The block of `hash`, read_ns 0; nullopt when not held.
  std::optional<BlockInfo> Get(const std::string& hash) const;
  // The height and parent of the block of `hash`, without its transactions; nullopt when not
  // held.
  struct Link {
    int64_t height = 0;
    std::string parent;
  };
  std::optional<Link> Find(const std::string& hash) const;

  struct Holding {
    size_t blocks = 0;
    size_t transactions = 0;
  };
  Holding Held() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, BlockInfo> blocks_;  // guarded by mu_
  std::deque<std::string> order_;                      // oldest first; guarded by mu_
  size_t transactions_ = 0;                            // guarded by mu_
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_BLOCK_CACHE_H_
