// The shared block cache: a block comes back as it was put (without its read time), a hash put
// twice is held once, and the oldest blocks leave at either bound, the transactions' first, but
// never the newest block however large.
#include "bench/block_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace bench {
namespace {

BlockInfo Block(int64_t height, size_t txs) {
  BlockInfo b;
  b.height = height;
  b.hash = "h" + std::to_string(height);
  b.parent = "h" + std::to_string(height - 1);
  b.block_time_s = 1'700'000'000 + height;
  b.read_ns = 77;
  for (size_t i = 0; i < txs; ++i) {
    b.tx_hashes.push_back(b.hash + "/" + std::to_string(i));
    b.tx_execers.push_back("norm");
  }
  return b;
}

TEST(BlockCacheTest, GivesBackWhatWasPut) {
  BlockCache cache;
  EXPECT_FALSE(cache.Get("h1"));
  cache.Put(Block(1, 3));
  cache.Put(Block(1, 3));
  const auto got = cache.Get("h1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->height, 1);
  EXPECT_EQ(got->parent, "h0");
  EXPECT_EQ(got->block_time_s, 1'700'000'001);
  EXPECT_EQ(got->tx_hashes, Block(1, 3).tx_hashes);
  EXPECT_EQ(got->tx_execers.size(), 3u);
  EXPECT_EQ(got->read_ns, 0);
  const auto link = cache.Find("h1");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->height, 1);
  EXPECT_EQ(link->parent, "h0");
  EXPECT_FALSE(cache.Find("h2"));
  EXPECT_EQ(cache.Held().blocks, 1u);
  EXPECT_EQ(cache.Held().transactions, 3u);
}

TEST(BlockCacheTest, TheOldestLeaveAtEitherBound) {
  struct Case {
    const char* what;
    size_t txs_each;
    int64_t blocks;
    size_t held_blocks;
  };
  const size_t per = BlockCache::kMaxTransactions / 4;
  const Case cases[] = {
      {"empty blocks, by their count", 0, BlockCache::kMaxBlocks + 5, BlockCache::kMaxBlocks},
      {"full blocks, by their transactions", per, 9, 4},
      {"a block larger than the bound alone", BlockCache::kMaxTransactions + 1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockCache cache;
    for (int64_t h = 1; h <= c.blocks; ++h) cache.Put(Block(h, c.txs_each));
    EXPECT_EQ(cache.Held().blocks, c.held_blocks);
    EXPECT_EQ(cache.Held().transactions, c.held_blocks * c.txs_each);
    EXPECT_TRUE(cache.Get("h" + std::to_string(c.blocks)));
    EXPECT_FALSE(cache.Get("h" + std::to_string(c.blocks - static_cast<int64_t>(c.held_blocks))));
  }
}

}  // namespace
}  // namespace bench
