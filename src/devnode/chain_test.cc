// The ledger on its own: mempool admission, blocks and their invariants, pruning, and the
// transaction root and state digest that the blocks carry.
#include "devnode/chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/sha256.h"
#include "devnode/kv_state.h"
#include "devnode/merkle.h"
#include "devnode/peer_sync.h"
#include "executor.pb.h"
#include "types/block.h"
#include "types/codec.h"
#include "types/executor.h"
#include "types/transaction.h"

namespace devnode {
namespace {

using ::testing::HasSubstr;

// A transaction that differs from the others by its nonce, as the mempool holds it; even
// nonces also write key "k<nonce>" (their payload a put, as a block read from a peer shows it).
PendingTx Tx(int64_t nonce) {
  types::Transaction tx;
  tx.set_execer("norm");
  tx.set_fee(1);
  tx.set_nonce(nonce);
  std::optional<std::pair<std::string, std::string>> put;
  if (nonce % 2 == 0) {
    put.emplace("k" + std::to_string(nonce), "v" + std::to_string(nonce));
    types::NormAction action;
    action.set_ty(types::NormActionPut);
    action.mutable_nput()->set_key(put->first);
    action.mutable_nput()->set_value(put->second);
    tx.set_payload(types::Encode(action));
  }
  return PendingTx{types::Hash(tx), types::Encode(tx), std::move(put)};
}

// The root by its recursive definition: split at the largest power of two below n.
std::string RecursiveRoot(const std::vector<std::string>& h, size_t begin, size_t end) {
  if (end - begin == 1) return h[begin];
  size_t k = 1;
  while (k * 2 < end - begin) k *= 2;
  return common::Sha256(RecursiveRoot(h, begin, begin + k) + RecursiveRoot(h, begin + k, end));
}

TEST(MerkleRootTest, MatchesTheRecursiveDefinition) {
  EXPECT_EQ(MerkleRoot({}), "");
  std::vector<std::string> leaves;
  for (int n = 1; n <= 17; ++n) {
    leaves.push_back(common::Sha256(std::to_string(n)));
    EXPECT_EQ(MerkleRoot(leaves), RecursiveRoot(leaves, 0, leaves.size())) << n;
  }
  using List = std::vector<std::string>;
  EXPECT_EQ(MerkleRoot(List{leaves[0]}), leaves[0]);
  // Repeating the last hash is a different list and gives a different root.
  EXPECT_NE(MerkleRoot(List{leaves[0], leaves[1], leaves[2]}),
            MerkleRoot(List{leaves[0], leaves[1], leaves[2], leaves[2]}));
}

TEST(KvStateTest, DigestDependsOnThePairsNotOnTheirHistory) {
  KvState a, b, empty;
  EXPECT_EQ(empty.Digest(), common::Sha256(std::string(32, '\0')));
  a.Put("x", "1");
  a.Put("y", "2");
  EXPECT_NE(a.Digest(), empty.Digest());
  b.Put("y", "old");
  b.Put("y", "2");
  b.Put("x", "1");
  EXPECT_EQ(a.Digest(), b.Digest());
  EXPECT_EQ(b.Get("y"), "2");
  EXPECT_FALSE(b.Get("z"));
  // Key and value boundaries count: ("ab", "c") is not ("a", "bc").
  KvState c, d;
  c.Put("ab", "c");
  d.Put("a", "bc");
  EXPECT_NE(c.Digest(), d.Digest());
}

TEST(ChainTest, AdmissionRefusesDuplicatesAndAFullMempoolAndKeepsWhatItHas) {
  Chain chain({.mempool_size = 2, .block_txs = 10}, 1000);
  EXPECT_EQ(chain.Submit(Tx(1)), Admission::kAccepted);
  EXPECT_EQ(chain.Submit(Tx(1)), Admission::kInMempool);
  EXPECT_EQ(chain.Submit(Tx(2)), Admission::kAccepted);
  EXPECT_EQ(chain.Submit(Tx(3)), Admission::kFull);
  EXPECT_EQ(chain.mempool_count(), 2);
  EXPECT_EQ(chain.ProduceBlock(1001), 2);
  EXPECT_EQ(chain.Submit(Tx(1)), Admission::kInBlock);
  EXPECT_EQ(chain.Submit(Tx(3)), Admission::kAccepted);
  EXPECT_EQ(chain.committed_txs(), 2);
}

TEST(ChainTest, DropEveryNthAcceptedTransaction) {
  Chain chain({.drop_every = 3}, 1000);
  std::vector<Admission> got;
  for (int i = 1; i <= 7; ++i) got.push_back(chain.Submit(Tx(i)));
  EXPECT_THAT(
      got, ::testing::ElementsAre(Admission::kAccepted, Admission::kAccepted, Admission::kDropped,
                                  Admission::kAccepted, Admission::kAccepted, Admission::kDropped,
                                  Admission::kAccepted));
  chain.CommitPending(1001);
  EXPECT_EQ(chain.committed_txs(), 5);
  EXPECT_TRUE(chain.Detail(Tx(3).hash).err);
  EXPECT_EQ(chain.Submit(Tx(3)), Admission::kAccepted);  // a dropped one is not remembered
}

TEST(ChainTest, BlocksFormAChainInArrivalOrderWithRootsAndStateOfTheirTransactions) {
  Chain chain({.block_txs = 3}, 1000);
  types::Header genesis = chain.LastHeader();
  EXPECT_EQ(genesis.height(), 0);
  EXPECT_EQ(genesis.txcount(), 0);
  types::Block genesis_block;
  genesis_block.set_blocktime(1000);
  EXPECT_EQ(genesis.hash(), types::Hash(genesis_block));
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(chain.Submit(Tx(i)), Admission::kAccepted);
  // Norm writes apply when their block is made, not when they are received.
  EXPECT_FALSE(chain.NormGet("k2"));
  EXPECT_EQ(chain.ProduceBlock(1001), 3);
  EXPECT_EQ(chain.NormGet("k2"), "v2");
  EXPECT_FALSE(chain.NormGet("k4"));
  chain.CommitPending(1002);
  EXPECT_EQ(chain.height(), 3);
  EXPECT_EQ(chain.NormGet("k6"), "v6");

  KvState state;
  std::string parent = genesis.hash();
  std::string previous_state = genesis.statehash();
  int64_t nonce = 1;
  for (int64_t h = 1; h <= 3; ++h) {
    auto hash = chain.BlockHash(h);
    ASSERT_FALSE(hash.err);
    auto overview = chain.Overview(hash.value);
    ASSERT_FALSE(overview.err);
    const types::Header& head = overview.value.head();
    EXPECT_EQ(head.height(), h);
    EXPECT_EQ(head.parenthash(), parent);
    EXPECT_EQ(head.blocktime(), h == 1 ? 1001 : 1002);
    std::vector<std::string> hashes;
    for (const std::string& tx_hash : overview.value.txhashes()) {
      EXPECT_EQ(tx_hash, Tx(nonce).hash) << "arrival order";
      auto detail = chain.Detail(tx_hash);
      ASSERT_FALSE(detail.err);
      EXPECT_EQ(detail.value.height(), h);
      EXPECT_EQ(detail.value.index(), static_cast<int64_t>(hashes.size()));
      EXPECT_EQ(types::Hash(detail.value.tx()), tx_hash);
      if (nonce % 2 == 0) state.Put("k" + std::to_string(nonce), "v" + std::to_string(nonce));
      hashes.push_back(tx_hash);
      ++nonce;
    }
    EXPECT_EQ(overview.value.txcount(), h == 3 ? 1 : 3);
    EXPECT_EQ(head.txcount(), overview.value.txcount());
    EXPECT_EQ(head.txhash(), RecursiveRoot(hashes, 0, hashes.size()));
    EXPECT_EQ(head.statehash(), state.Digest());
    // Blocks 1 and 2 write; block 3 holds only transaction 7, which does not.
    EXPECT_EQ(head.statehash() == previous_state, h == 3);
    types::Block block;
    block.set_parenthash(head.parenthash());
    block.set_txhash(head.txhash());
    block.set_height(h);
    block.set_blocktime(head.blocktime());
    EXPECT_EQ(head.hash(), types::Hash(block));
    parent = head.hash();
    previous_state = head.statehash();
  }
  EXPECT_EQ(chain.LastHeader().hash(), parent);
  EXPECT_FALSE(chain.ProduceBlock(1003));  // nothing pending: no empty block
  EXPECT_EQ(chain.height(), 3);
}

TEST(ChainTest, LookupsThatFindNothingSayWhy) {
  Chain chain({.block_txs = 1, .keep_blocks = 2}, 1000);
  for (int i = 1; i <= 4; ++i) chain.Submit(Tx(i));
  chain.CommitPending(1001);  // blocks 1 to 4, one transaction each; 3 and 4 kept
  chain.Submit(Tx(9));
  EXPECT_EQ(chain.first_kept_height(), 3);
  struct Case {
    const char* name;
    common::Error err;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"above the tip", chain.BlockHash(5).err, "no block at height 5: the tip is 4"},
      {"negative", chain.BlockHash(-1).err, "no block at a negative height"},
      {"pruned height", chain.BlockHash(2).err,
       "block at height 2 was pruned: only heights 3 to 4 are kept"},
      {"pruned transaction", chain.Detail(Tx(1).hash).err, "(unknown, or pruned"},
      {"pending", chain.Detail(Tx(9).hash).err, "is in the mempool, not yet in a block"},
      {"unknown block", chain.Overview(std::string(32, 'x')).err, "no block with hash 7878"},
      {"short hash", chain.Detail("ab").err, "transaction 6162 not found"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.err) << c.name;
    EXPECT_THAT(c.err.str(), HasSubstr(c.says)) << c.name;
  }
  EXPECT_FALSE(chain.Detail(Tx(3).hash).err);
  EXPECT_FALSE(chain.BlockHash(4).err);
}

TEST(ChainTest, WithoutABlockCountTheKeptBlocksHoldAtMostTheTransactionBudget) {
  Chain chain({.block_txs = 4, .keep_blocks = 0, .kept_txs = 8}, 1000);
  for (int i = 1; i <= 12; ++i) chain.Submit(Tx(i));
  chain.CommitPending(1001);  // three blocks of 4
  EXPECT_EQ(chain.height(), 3);
  EXPECT_EQ(chain.first_kept_height(), 2);  // 8 kept; with block 1 it would be 12
  EXPECT_TRUE(chain.Detail(Tx(4).hash).err);
  EXPECT_FALSE(chain.Detail(Tx(5).hash).err);
  // A block larger than the budget is still kept while it is the newest.
  Chain big({.block_txs = 10, .kept_txs = 2}, 1000);
  for (int i = 1; i <= 5; ++i) big.Submit(Tx(i));
  big.CommitPending(1001);
  EXPECT_FALSE(big.Detail(Tx(1).hash).err);
  EXPECT_EQ(big.first_kept_height(), 1);
}

TEST(ChainTest, ConcurrentSubmittersAndABlockMakerLoseNothing) {
  constexpr int kThreads = 4, kEach = 2000;
  Chain chain({.mempool_size = kThreads * kEach, .block_txs = 100}, 1000);
  std::atomic<bool> done{false};
  std::thread maker([&] {
    while (!done.load()) {
      chain.ProduceBlock(1001);
      (void)chain.LastHeader();
    }
  });
  std::vector<std::thread> submitters;
  for (int t = 0; t < kThreads; ++t) {
    submitters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(chain.Submit(Tx(2 * (t * kEach + i) + 1)), Admission::kAccepted);
        if (i % 100 == 0) chain.CommitPending(1002);
      }
    });
  }
  for (std::thread& s : submitters) s.join();
  done = true;
  maker.join();
  chain.CommitPending(1003);
  EXPECT_EQ(chain.committed_txs(), kThreads * kEach);
  EXPECT_EQ(chain.mempool_count(), 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_FALSE(chain.Detail(Tx(2 * t * kEach + 1).hash).err);
}

// Lookups run while blocks are made and old ones pruned: each answer is whole (a detail's
// transaction is the one asked for, an overview is of the block asked for) or says why not.
TEST(ChainTest, ConcurrentLookupsWhileBlocksArePrunedSeeWholeBlocks) {
  constexpr int kTxs = 4000;
  Chain chain({.mempool_size = kTxs, .block_txs = 50, .kept_txs = 500}, 1000);
  int64_t timed_blocks = 0;
  chain.SetBlockTimer([&](int64_t) { ++timed_blocks; });  // under the chain's lock
  std::atomic<bool> done{false};
  std::thread maker([&] {
    while (!done.load()) chain.ProduceBlock(1001);
  });
  std::thread reader([&] {
    while (!done.load()) {
      const types::Header tip = chain.LastHeader();
      auto overview = chain.Overview(tip.hash());
      if (overview.err) continue;  // pruned meanwhile
      EXPECT_EQ(overview.value.head().hash(), tip.hash());
      if (overview.value.txhashes_size() > 0) {
        auto detail = chain.Detail(overview.value.txhashes(0));
        if (!detail.err) {
          EXPECT_EQ(types::Hash(detail.value.tx()), overview.value.txhashes(0));
        }
      }
      (void)chain.BlockHash(chain.first_kept_height());
      (void)chain.MemPool();
      (void)chain.NormGet("k2");
    }
  });
  for (int i = 1; i <= kTxs; ++i) EXPECT_EQ(chain.Submit(Tx(i)), Admission::kAccepted);
  while (chain.mempool_count() > 0) std::this_thread::yield();
  done = true;
  maker.join();
  reader.join();
  EXPECT_EQ(chain.committed_txs(), kTxs);
  EXPECT_EQ(timed_blocks, chain.height());
  EXPECT_GT(chain.first_kept_height(), 0);
  EXPECT_EQ(chain.NormGet("k2"), "v2");
}

// A range read gives what the single-block lookups give, block for block: the block's own hash
// (over its header), its parent and its transactions, and stops at its caps.
TEST(ChainTest, BlocksOfARangeMatchTheSingleLookupsAndStopAtTheCaps) {
  Chain chain({.block_txs = 2}, 1000);
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(chain.Submit(Tx(i)), Admission::kAccepted);
  chain.CommitPending(1001);  // heights 1..5
  for (bool detail : {false, true}) {
    auto got = chain.Blocks(2, 99, detail);
    ASSERT_FALSE(got.err) << got.err.message();
    types::BlockDetails details;
    ASSERT_FALSE(types::Decode(got.value, &details));
    ASSERT_EQ(details.items_size(), 4);  // 2..5: cut to the tip
    for (int i = 0; i < details.items_size(); ++i) {
      const types::Block& block = details.items(i).block();
      auto hash = chain.BlockHash(2 + i);
      ASSERT_FALSE(hash.err);
      EXPECT_EQ(types::Hash(block), hash.value);
      auto overview = chain.Overview(hash.value);
      ASSERT_FALSE(overview.err);
      EXPECT_EQ(block.parenthash(), overview.value.head().parenthash());
      ASSERT_EQ(block.txs_size(), overview.value.txhashes_size());
      for (int t = 0; t < block.txs_size(); ++t) {
        EXPECT_EQ(types::Hash(block.txs(t)), overview.value.txhashes(t));
      }
      EXPECT_EQ(details.items(i).receipts_size(), detail ? block.txs_size() : 0);
    }
    EXPECT_EQ(types::Encode(details), got.value) << "canonical";
  }
  struct Case {
    int64_t start, end;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{{6, 9, "no block at height 6: the tip is 5"},
                                         {-1, 3, "no blocks from height -1 to 3"},
                                         {4, 3, "no blocks from height 4 to 3"}}) {
    auto got = chain.Blocks(c.start, c.end, false);
    ASSERT_TRUE(got.err) << c.start;
    EXPECT_THAT(got.err.message(), HasSubstr(c.error));
  }
}

TEST(ChainTest, ARangeStopsAtItsBlockCap) {
  Chain chain({.block_txs = 1}, 1000);
  const int64_t n = Chain::kMaxRangeBlocks + 5;
  for (int64_t i = 1; i <= n; ++i) ASSERT_EQ(chain.Submit(Tx(i)), Admission::kAccepted);
  chain.CommitPending(1001);
  auto got = chain.Blocks(1, n, false);
  ASSERT_FALSE(got.err);
  types::BlockDetails details;
  ASSERT_FALSE(types::Decode(got.value, &details));
  EXPECT_EQ(details.items_size(), Chain::kMaxRangeBlocks);
  EXPECT_EQ(details.items(details.items_size() - 1).block().height(), Chain::kMaxRangeBlocks);
}

TEST(ChainTest, ARangeStopsBeforeItsByteCapAndRefusesABlockOverIt) {
  Chain chain({.block_txs = 1}, 1000);
  auto big = [](int64_t nonce, size_t bytes) {
    types::Transaction tx;
    tx.set_execer("none");
    tx.set_payload(std::string(bytes, 'p'));
    tx.set_nonce(nonce);
    return PendingTx{types::Hash(tx), types::Encode(tx), std::nullopt};
  };
  for (int64_t i = 1; i <= 3; ++i) ASSERT_EQ(chain.Submit(big(i, 1u << 20)), Admission::kAccepted);
  ASSERT_EQ(chain.Submit(big(4, Chain::kMaxRangeBytes)), Admission::kAccepted);
  chain.CommitPending(1001);
  auto got = chain.Blocks(1, 4, false);
  ASSERT_FALSE(got.err);
  EXPECT_LE(got.value.size(), Chain::kMaxRangeBytes);
  types::BlockDetails details;
  ASSERT_FALSE(types::Decode(got.value, &details));
  EXPECT_EQ(details.items_size(), 2);
  auto over = chain.Blocks(4, 4, false);
  ASSERT_TRUE(over.err);
  EXPECT_THAT(over.err.message(), HasSubstr("block at height 4 is"));
}

// The blocks another chain made, read back as a follower reads them (GetBlocks, then
// DecodeBlocks), each with its transactions as the chain keeps them.
struct MadeBlock {
  types::Block block;
  std::vector<PendingTx> txs;
};
std::vector<MadeBlock> ReadBlocks(const Chain& maker, int64_t from) {
  auto range = maker.Blocks(from, maker.height(), false);
  EXPECT_FALSE(range.err) << range.err.str();
  auto blocks = DecodeBlocks(range.value);
  EXPECT_FALSE(blocks.err) << blocks.err.str();
  std::vector<MadeBlock> out;
  for (types::Block& block : blocks.value) {
    MadeBlock made{block, {}};
    for (const types::Transaction& tx : block.txs()) made.txs.push_back(BlockTx(tx));
    out.push_back(std::move(made));
  }
  return out;
}

TEST(ChainTest, AFollowerTakesTheMakersBlocksWithTheSameHashesStateAndMempool) {
  Chain maker({.block_txs = 2}, 0);
  Chain follower({.block_txs = 2}, 0);
  for (int64_t n = 1; n <= 5; ++n) {
    EXPECT_EQ(maker.Submit(Tx(n)), Admission::kAccepted);
    // The follower passed these writes on and keeps them in its mempool until their block.
    EXPECT_EQ(follower.Submit(Tx(n)), Admission::kAccepted);
  }
  while (maker.ProduceBlock(77) > 0) {
  }
  const std::vector<MadeBlock> blocks = ReadBlocks(maker, 1);
  ASSERT_EQ(blocks.size(), 3u);
  ASSERT_FALSE(follower.AppendBlock(blocks[0].block, blocks[0].txs));
  EXPECT_EQ(follower.mempool_count(), 3);  // the block's two left, in the middle or the front
  for (size_t i = 1; i < blocks.size(); ++i) {
    ASSERT_FALSE(follower.AppendBlock(blocks[i].block, blocks[i].txs)) << i;
  }
  EXPECT_EQ(follower.mempool_count(), 0);
  EXPECT_EQ(follower.MemPool().txs_size(), 0);
  for (int64_t h = 0; h <= maker.height(); ++h) {
    EXPECT_EQ(follower.BlockHash(h).value, maker.BlockHash(h).value) << h;
  }
  EXPECT_EQ(follower.LastHeader().statehash(), maker.LastHeader().statehash());
  EXPECT_EQ(follower.LastHeader().txcount(), 1);
  EXPECT_EQ(follower.NormGet("k4"), "v4");
  EXPECT_EQ(follower.committed_txs(), 5);
  // A transaction already in a block is refused as one, on both.
  EXPECT_EQ(follower.Submit(Tx(2)), Admission::kInBlock);
  // The follower's own ranges serve a third node the same chain.
  Chain third({.block_txs = 2}, 0);
  for (const MadeBlock& made : ReadBlocks(follower, 1)) {
    ASSERT_FALSE(third.AppendBlock(made.block, made.txs));
  }
  EXPECT_EQ(third.LastHeader().hash(), maker.LastHeader().hash());
}

TEST(ChainTest, ABlockThatDoesNotFollowTheTipChangesNothing) {
  Chain maker({.block_txs = 10}, 0);
  ASSERT_EQ(maker.Submit(Tx(2)), Admission::kAccepted);
  maker.ProduceBlock(5);
  ASSERT_EQ(maker.Submit(Tx(4)), Admission::kAccepted);
  maker.ProduceBlock(6);
  const std::vector<MadeBlock> blocks = ReadBlocks(maker, 1);
  ASSERT_EQ(blocks.size(), 2u);
  Chain other_genesis({.block_txs = 10}, 1);  // another chain from its first block
  struct Case {
    const char* name;
    Chain* chain;
    MadeBlock made;
    const char* error;
  };
  Chain follower({.block_txs = 10}, 0);
  MadeBlock wrong_root = blocks[0];
  wrong_root.txs.push_back(Tx(9));
  Case cases[] = {
      {"height two above the tip", &follower, blocks[1], "does not follow the tip at 0"},
      {"another parent", &other_genesis, blocks[0], "has parent"},
      {"transactions that are not the root's", &follower, wrong_root, "txHash is not the root"},
  };
  for (Case& c : cases) {
    const types::Header before = c.chain->LastHeader();
    common::Error err = c.chain->AppendBlock(c.made.block, c.made.txs);
    EXPECT_THAT(err.message(), HasSubstr(c.error)) << c.name;
    EXPECT_EQ(c.chain->LastHeader().hash(), before.hash()) << c.name;
    EXPECT_FALSE(c.chain->NormGet("k2")) << c.name;
    EXPECT_EQ(c.chain->committed_txs(), 0) << c.name;
  }
  // A block whose stateHash is not the state its writes make is kept (its hash does not cover
  // the state) and said.
  MadeBlock wrong_state = blocks[0];
  wrong_state.block.set_statehash(std::string(32, 'x'));
  EXPECT_THAT(follower.AppendBlock(wrong_state.block, wrong_state.txs).message(),
              HasSubstr("the state after it is"));
  EXPECT_EQ(follower.height(), 1);
  EXPECT_EQ(follower.LastHeader().hash(), maker.BlockHash(1).value);
}

TEST(ChainTest, TheBlockMakerSkipsWritesThatLeftItsMempoolInAnotherBlock) {
  // A follower's mempool holds a write its block maker committed; its own blocks (it never
  // makes one in a network, but the mempool must stay whole) hold only what still waits.
  Chain chain({.block_txs = 10}, 0);
  Chain maker({.block_txs = 10}, 0);
  for (int64_t n : {1, 2, 3}) ASSERT_EQ(chain.Submit(Tx(n)), Admission::kAccepted);
  ASSERT_EQ(maker.Submit(Tx(2)), Admission::kAccepted);
  maker.ProduceBlock(5);
  const std::vector<MadeBlock> blocks = ReadBlocks(maker, 1);
  ASSERT_FALSE(chain.AppendBlock(blocks[0].block, blocks[0].txs));
  EXPECT_EQ(chain.mempool_count(), 2);
  EXPECT_EQ(chain.MemPool().txs_size(), 2);
  EXPECT_EQ(chain.ProduceBlock(6), 2);
  EXPECT_EQ(chain.committed_txs(), 3);
  EXPECT_EQ(chain.mempool_count(), 0);
}

}  // namespace
}  // namespace devnode
