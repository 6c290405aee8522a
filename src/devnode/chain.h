// Chain: the development node's ledger. A mempool of accepted transactions keyed by their
// hash, the blocks made from it, the key-value state those blocks' "norm" writes build, and
// the lookups that the node's block and transaction queries answer.
//
// Blocks are real types::Block values: height counts from 1 after a genesis block (height 0,
// no transactions) made with the chain; parentHash is the previous block's types::Hash;
// blockTime is in seconds; txHash is MerkleRoot of the transaction hashes (merkle.h);
// stateHash is KvState::Digest after the block's writes (kv_state.h); version is 0.
//
// Memory is bounded: the newest blocks are kept whole (Limits::keep_blocks of them, or when
// that is 0 as many of the newest as hold Limits::kept_txs transactions together; the newest
// block always), with an index from transaction hash and from block hash to them. Older
// blocks are pruned; lookups of them fail with a text that says so. The tip, the counters
// and the key-value state are always kept. A transaction is refused as a duplicate while it is
// in the mempool or in a kept block; once pruned, it would be accepted again.
//
// Thread-safe: one mutex guards everything; the costly checks of a transaction (decoding,
// signature) happen before Submit, outside it.
#ifndef CHAINPERF_DEVNODE_CHAIN_H_
#define CHAINPERF_DEVNODE_CHAIN_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "blockchain.pb.h"
#include "common/error.h"
#include "devnode/kv_state.h"
#include "devnode/sharded_map.h"
#include "transaction.pb.h"

namespace devnode {

// A transaction that passed the admission checks, ready for the mempool.
struct PendingTx {
  std::string hash;     // types::Hash of the transaction, 32 bytes
  std::string encoded;  // its canonical encoding, signature included
  // The write it makes when its block is made ("norm" puts only).
  std::optional<std::pair<std::string, std::string>> put;
};

// What Submit did with a transaction.
enum class Admission {
  kAccepted,   // in the mempool
  kDropped,    // the --drop-every fault: to be answered as accepted, kept nowhere
  kInMempool,  // refused: the same hash waits in the mempool
  kInBlock,    // refused: the same hash is in a kept block
  kFull,       // refused: the mempool holds Limits::mempool_size transactions
};

class Chain {
 public:
  struct Limits {
    int64_t mempool_size = 200000;
    int64_t block_txs = 10000;
    int64_t keep_blocks = 0;  // 0: by kept_txs
    int64_t drop_every = 0;   // 0: none
    // With keep_blocks 0: the most transactions the kept blocks hold together.
    int64_t kept_txs = 1'000'000;
  };

  // The genesis block gets `genesis_time` (seconds).
  Chain(const Limits& limits, int64_t genesis_time);

  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // Puts `tx` into the mempool unless it is refused or dropped; refusals change nothing.
  Admission Submit(PendingTx tx);

  // Makes one block of up to Limits::block_txs transactions from the mempool, in arrival
  // order, with `block_time`. Returns the number of transactions it holds; no block is made
  // (and 0 returned) when the mempool is empty.
  int64_t ProduceBlock(int64_t block_time);

  // Makes blocks until the mempool is empty (instant mining: every transaction submitted
  // before the call is committed when it returns).
  void CommitPending(int64_t block_time);

  // Appends a block another node made: `block` with its header fields (its transactions are
  // not read) and `txs`, its transactions in block order. The block must follow the tip (height
  // one above it, parentHash the tip's hash) and its txHash must be the Merkle root of the
  // transactions' hashes; otherwise nothing changes and the error says why. Its transactions
  // leave the mempool. After the block's writes the state's digest must be the block's
  // stateHash: a block that passed the checks above is kept either way (the block hash does
  // not cover the state), and a different digest is the error.
  [[nodiscard]] common::Error AppendBlock(const types::Block& block, std::vector<PendingTx> txs);

  // The newest block's header with its hash, stateHash and txCount filled in.
  types::Header LastHeader() const;
  // The hash of the block at `height`; NotFound-style errors for heights above the tip,
  // below zero and pruned.
  common::Result<std::string> BlockHash(int64_t height) const;
  // The overview of the kept block with hash `hash`.
  common::Result<types::BlockOverview> Overview(const std::string& hash) const;
  // The canonical encoding of the BlockDetails of heights `start` to `end` (cut to the tip),
  // each with its transactions and, when `detail`, an ExecOk receipt for each. The reply holds
  // at most kMaxRangeBlocks blocks and kMaxRangeBytes bytes: it stops before the block that
  // would pass either, so the asker reads on from the height after the last block it got.
  // Errors: a negative start, end below start, start above the tip or pruned, and a first
  // block that alone is over kMaxRangeBytes.
  static constexpr int64_t kMaxRangeBlocks = 1000;
  static constexpr size_t kMaxRangeBytes = 3u << 20;
  common::Result<std::string> Blocks(int64_t start, int64_t end, bool detail) const;
  // The committed transaction with hash `hash`: the transaction, its block's height and time,
  // its index in the block, an ExecOk receipt, amount and actionName.
  common::Result<types::TransactionDetail> Detail(const std::string& hash) const;
  // The transactions waiting in the mempool, in arrival order.
  types::ReplyTxList MemPool() const;
  // The committed value of `key`.
  std::optional<std::string> NormGet(const std::string& key) const;

  // `timer` is told how many nanoseconds each block took to make, under the chain's lock.
  // REQUIRES: before the first block is made.
  void SetBlockTimer(std::function<void(int64_t ns)> timer) { block_timer_ = std::move(timer); }

  int64_t height() const;
  int64_t committed_txs() const;
  int64_t mempool_count() const;
  // The lowest height still kept whole.
  int64_t first_kept_height() const;

 private:
  using Key = std::array<char, 32>;
  struct KeyHash {
    size_t operator()(const Key& k) const {
      size_t h;
      std::memcpy(&h, k.data(), sizeof h);
      return h;
    }
  };
  static Key KeyOf(const std::string& hash);

  struct StoredBlock {
    types::Header header;          // with hash, stateHash, txCount
    std::vector<Key> tx_hashes;    // in block order
    std::string tx_bytes;          // the canonical encodings, one after the other
    std::vector<uint32_t> tx_end;  // where each transaction's encoding ends in tx_bytes
  };
  struct Location {
    int64_t height;
    uint32_t index;
  };

  int64_t ProduceBlockLocked(int64_t block_time);
  // Drops the transactions at the front of the mempool that have left it.
  void DropLeftFront();
  void Append(StoredBlock block);
  void Prune();
  const StoredBlock* BlockAt(int64_t height) const;
  common::Error MissingBlock(int64_t height) const;
  std::string Pruned() const;

  const Limits limits_;
  std::function<void(int64_t ns)> block_timer_;  // set before use, then only read
  mutable std::mutex mu_;
  // All guarded by mu_.
  // The transactions waiting, in arrival order; one whose key is no longer in mempool_keys_
  // left the mempool in a block another node made and is skipped (and dropped when it is
  // reached). mempool_keys_ holds exactly the waiting ones.
  std::deque<PendingTx> mempool_;
  std::unordered_set<Key, KeyHash> mempool_keys_;
  std::deque<StoredBlock> blocks_;  // heights first_height_ .. tip
  int64_t first_height_ = 0;
  int64_t kept_txs_ = 0;
  ShardedMap<Key, Location, KeyHash> tx_index_;
  ShardedMap<Key, int64_t, KeyHash> block_index_;
  KvState state_;
  int64_t accepted_ = 0;
  int64_t committed_ = 0;
};

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_CHAIN_H_
