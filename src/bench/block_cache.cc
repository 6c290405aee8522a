/*
 * Keeps blocks in a map by hash, beside a queue of hashes in arrival order and a running
 * transaction total; Put changes all three under mu_, and lookups return copies.
 */
#include "bench/block_cache.h"

namespace bench {

void BlockCache::Put(const BlockInfo& block) {
  std::lock_guard<std::mutex> lock(mu_);
  auto [it, added] = blocks_.emplace(block.hash, block);
  // A second queue entry for one hash would outlast its map entry, and eviction would then look up
  // a missing block.
  if (!added) return;
  it->second.read_ns = 0;
  order_.push_back(block.hash);
  transactions_ += block.tx_hashes.size();
  while (!order_.empty() &&
         (order_.size() > kMaxBlocks || (transactions_ > kMaxTransactions && order_.size() > 1))) {
    auto oldest = blocks_.find(order_.front());
    // Subtracted before the erase, which destroys the entry being counted.
    transactions_ -= oldest->second.tx_hashes.size();
    blocks_.erase(oldest);
    order_.pop_front();
  }
}

std::optional<BlockInfo> BlockCache::Get(const std::string& hash) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = blocks_.find(hash);
  if (it == blocks_.end()) return std::nullopt;
  return it->second;
}

std::optional<BlockCache::Link> BlockCache::Find(const std::string& hash) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = blocks_.find(hash);
  if (it == blocks_.end()) return std::nullopt;
  return Link{it->second.height, it->second.parent};
}

BlockCache::Holding BlockCache::Held() const {
  std::lock_guard<std::mutex> lock(mu_);
  return Holding{blocks_.size(), transactions_};
}

}  // namespace bench
