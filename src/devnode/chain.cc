#include "devnode/chain.h"

#include <chrono>
#include <utility>

#include "common/hex.h"
#include "devnode/merkle.h"
#include "types/action.h"
#include "types/block.h"
#include "types/codec.h"
#include "types/receipt.h"

namespace devnode {

Chain::Key Chain::KeyOf(const std::string& hash) {
  Key key{};
  std::memcpy(key.data(), hash.data(), std::min(hash.size(), key.size()));
  return key;
}

Chain::Chain(const Limits& limits, int64_t genesis_time) : limits_(limits) {
  StoredBlock genesis;
  genesis.header.set_blocktime(genesis_time);
  genesis.header.set_statehash(state_.Digest());
  types::Block block;
  block.set_blocktime(genesis_time);
  genesis.header.set_hash(types::Hash(block));
  Append(std::move(genesis));
}

Admission Chain::Submit(PendingTx tx) {
  const Key key = KeyOf(tx.hash);
  std::lock_guard<std::mutex> lock(mu_);
  if (mempool_keys_.contains(key)) return Admission::kInMempool;
  if (tx_index_.contains(key)) return Admission::kInBlock;
  if (static_cast<int64_t>(mempool_keys_.size()) >= limits_.mempool_size) return Admission::kFull;
  ++accepted_;
  if (limits_.drop_every > 0 && accepted_ % limits_.drop_every == 0) return Admission::kDropped;
  mempool_keys_.insert(key);
  mempool_.push_back(std::move(tx));
  return Admission::kAccepted;
}

int64_t Chain::ProduceBlock(int64_t block_time) {
  std::lock_guard<std::mutex> lock(mu_);
  return ProduceBlockLocked(block_time);
}

void Chain::CommitPending(int64_t block_time) {
  std::lock_guard<std::mutex> lock(mu_);
  while (ProduceBlockLocked(block_time) > 0) {
  }
}

void Chain::DropLeftFront() {
  while (!mempool_.empty() && !mempool_keys_.contains(KeyOf(mempool_.front().hash))) {
    mempool_.pop_front();
  }
}

int64_t Chain::ProduceBlockLocked(int64_t block_time) {
  DropLeftFront();
  if (mempool_.empty()) return 0;
  const auto started = std::chrono::steady_clock::now();
  const size_t n = std::min(mempool_keys_.size(), static_cast<size_t>(limits_.block_txs));
  StoredBlock stored;
  std::vector<std::string> hashes;
  hashes.reserve(n);
  stored.tx_hashes.reserve(n);
  stored.tx_end.reserve(n);
  while (hashes.size() < n) {
    PendingTx& tx = mempool_.front();
    const Key key = KeyOf(tx.hash);
    if (mempool_keys_.erase(key) == 0) {  // left in another node's block
      mempool_.pop_front();
      continue;
    }
    if (tx.put) state_.Put(tx.put->first, tx.put->second);
    stored.tx_hashes.push_back(key);
    stored.tx_bytes.append(tx.encoded);
    stored.tx_end.push_back(static_cast<uint32_t>(stored.tx_bytes.size()));
    hashes.push_back(std::move(tx.hash));
    mempool_.pop_front();
  }
  stored.tx_bytes.shrink_to_fit();

  const types::Header& parent = blocks_.back().header;
  types::Block block;
  block.set_parenthash(parent.hash());
  block.set_txhash(MerkleRoot(hashes));
  block.set_height(parent.height() + 1);
  block.set_blocktime(block_time);
  stored.header = types::GetHeader(block);
  stored.header.set_statehash(state_.Digest());
  stored.header.set_txcount(static_cast<int64_t>(n));
  stored.header.set_hash(types::Hash(block));
  committed_ += static_cast<int64_t>(n);
  Append(std::move(stored));
  Prune();
  if (block_timer_) {
    block_timer_(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count());
  }
  return static_cast<int64_t>(n);
}

common::Error Chain::AppendBlock(const types::Block& block, std::vector<PendingTx> txs) {
  std::vector<std::string> hashes;
  hashes.reserve(txs.size());
  for (const PendingTx& tx : txs) hashes.push_back(tx.hash);
  const std::string tx_root = MerkleRoot(hashes);
  types::Block head;  // the header fields alone, for the hash
  head.set_version(block.version());
  head.set_parenthash(block.parenthash());
  head.set_txhash(block.txhash());
  head.set_height(block.height());
  head.set_blocktime(block.blocktime());
  const std::string hash = types::Hash(head);
  std::lock_guard<std::mutex> lock(mu_);
  const types::Header& tip = blocks_.back().header;
  if (block.height() != tip.height() + 1) {
    return common::Error::New("block at height " + std::to_string(block.height()) +
                              " does not follow the tip at " + std::to_string(tip.height()));
  }
  if (block.parenthash() != tip.hash()) {
    return common::Error::New("block at height " + std::to_string(block.height()) + " has parent " +
                              common::Bytes2Hex(block.parenthash()) + ", not the tip " +
                              common::Bytes2Hex(tip.hash()));
  }
  if (block.txhash() != tx_root) {
    return common::Error::New("block at height " + std::to_string(block.height()) +
                              ": txHash is not the root of its transactions");
  }
  StoredBlock stored;
  stored.header = types::GetHeader(head);
  stored.tx_hashes.reserve(txs.size());
  stored.tx_end.reserve(txs.size());
  for (PendingTx& tx : txs) {
    const Key key = KeyOf(tx.hash);
    mempool_keys_.erase(key);
    if (tx.put) state_.Put(tx.put->first, tx.put->second);
    stored.tx_hashes.push_back(key);
    stored.tx_bytes.append(tx.encoded);
    stored.tx_end.push_back(static_cast<uint32_t>(stored.tx_bytes.size()));
  }
  DropLeftFront();
  const std::string state = state_.Digest();
  stored.header.set_statehash(state);
  stored.header.set_txcount(static_cast<int64_t>(txs.size()));
  stored.header.set_hash(hash);
  committed_ += static_cast<int64_t>(txs.size());
  Append(std::move(stored));
  Prune();
  if (state != block.statehash()) {
    return common::Error::New("block at height " + std::to_string(block.height()) +
                              ": the state after it is " + common::Bytes2Hex(state) +
                              ", the block says " + common::Bytes2Hex(block.statehash()));
  }
  return {};
}

void Chain::Append(StoredBlock block) {
  const int64_t height = block.header.height();
  for (uint32_t i = 0; i < block.tx_hashes.size(); ++i) {
    tx_index_[block.tx_hashes[i]] = Location{height, i};
  }
  kept_txs_ += static_cast<int64_t>(block.tx_hashes.size());
  block_index_[KeyOf(block.header.hash())] = height;
  blocks_.push_back(std::move(block));
}

void Chain::Prune() {
  auto too_many = [this] {
    if (limits_.keep_blocks > 0) return static_cast<int64_t>(blocks_.size()) > limits_.keep_blocks;
    return kept_txs_ > limits_.kept_txs;
  };
  while (blocks_.size() > 1 && too_many()) {
    const StoredBlock& old = blocks_.front();
    for (const Key& key : old.tx_hashes) tx_index_.erase(key);
    kept_txs_ -= static_cast<int64_t>(old.tx_hashes.size());
    block_index_.erase(KeyOf(old.header.hash()));
    blocks_.pop_front();
    ++first_height_;
  }
}

const Chain::StoredBlock* Chain::BlockAt(int64_t height) const {
  if (height < first_height_ || height > blocks_.back().header.height()) return nullptr;
  return &blocks_[static_cast<size_t>(height - first_height_)];
}

std::string Chain::Pruned() const {
  return "pruned: only heights " + std::to_string(first_height_) + " to " +
         std::to_string(blocks_.back().header.height()) + " are kept";
}

common::Error Chain::MissingBlock(int64_t height) const {
  const int64_t tip = blocks_.back().header.height();
  if (height > tip) {
    return common::Error::New("no block at height " + std::to_string(height) + ": the tip is " +
                              std::to_string(tip));
  }
  if (height < 0) return common::Error::New("no block at a negative height");
  return common::Error::New("block at height " + std::to_string(height) + " was " + Pruned());
}

types::Header Chain::LastHeader() const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_.back().header;
}

common::Result<std::string> Chain::BlockHash(int64_t height) const {
  std::lock_guard<std::mutex> lock(mu_);
  const StoredBlock* block = BlockAt(height);
  if (!block) return {{}, MissingBlock(height)};
  return {block->header.hash(), {}};
}

common::Result<types::BlockOverview> Chain::Overview(const std::string& hash) const {
  std::lock_guard<std::mutex> lock(mu_);
  const int64_t* height = block_index_.Find(KeyOf(hash));
  if (hash.size() != 32 || height == nullptr) {
    std::string text = "no block with hash " + common::Bytes2Hex(hash);
    if (first_height_ > 0) text += " (unknown, or " + Pruned() + ")";
    return {{}, common::Error::New(std::move(text))};
  }
  const StoredBlock& block = *BlockAt(*height);
  common::Result<types::BlockOverview> out;
  *out.value.mutable_head() = block.header;
  out.value.set_txcount(block.header.txcount());
  for (const Key& key : block.tx_hashes) out.value.add_txhashes(key.data(), key.size());
  return out;
}

namespace {

void AppendVarint(uint64_t v, std::string* out) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

// A length-delimited field of number `field` (below 16) holding `bytes`.
void AppendField(int field, std::string_view bytes, std::string* out) {
  out->push_back(static_cast<char>(field << 3 | 2));
  AppendVarint(bytes.size(), out);
  out->append(bytes);
}

}  // namespace

common::Result<std::string> Chain::Blocks(int64_t start, int64_t end, bool detail) const {
  if (start < 0 || end < start) {
    return {{},
            common::Error::New("no blocks from height " + std::to_string(start) + " to " +
                               std::to_string(end))};
  }
  // An ExecOk receipt of a "norm" write or a transfer: the same bytes for every transaction.
  std::string receipt;
  if (detail) {
    types::ReceiptData r;
    r.set_ty(types::ExecOk);
    receipt = types::Encode(r);
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (BlockAt(start) == nullptr) return {{}, MissingBlock(start)};
  end = std::min(end, blocks_.back().header.height());
  std::string out;
  std::string block_bytes;
  std::string detail_bytes;
  for (int64_t h = start; h <= end && h - start < kMaxRangeBlocks; ++h) {
    const StoredBlock& stored = *BlockAt(h);
    const types::Header& head = stored.header;
    // Field order is by number: the head's fields 1 to 6, then the transactions (7); the
    // development node's blocks have no signature (8) and difficulty 0 (11).
    types::Block shell;
    shell.set_version(head.version());
    shell.set_parenthash(head.parenthash());
    shell.set_txhash(head.txhash());
    shell.set_statehash(head.statehash());
    shell.set_height(head.height());
    shell.set_blocktime(head.blocktime());
    block_bytes = types::Encode(shell);
    for (size_t i = 0; i < stored.tx_end.size(); ++i) {
      const uint32_t begin = i == 0 ? 0 : stored.tx_end[i - 1];
      AppendField(7, std::string_view(stored.tx_bytes).substr(begin, stored.tx_end[i] - begin),
                  &block_bytes);
    }
    detail_bytes.clear();
    AppendField(1, block_bytes, &detail_bytes);
    if (detail) {
      for (size_t i = 0; i < stored.tx_end.size(); ++i) AppendField(2, receipt, &detail_bytes);
    }
    const size_t before = out.size();
    AppendField(1, detail_bytes, &out);
    if (out.size() > kMaxRangeBytes) {
      if (before == 0) {
        return {{},
                common::Error::New("block at height " + std::to_string(h) + " is " +
                                   std::to_string(out.size()) + " bytes, over a reply's limit of " +
                                   std::to_string(kMaxRangeBytes))};
      }
      out.resize(before);
      break;
    }
  }
  return {std::move(out), {}};
}

common::Result<types::TransactionDetail> Chain::Detail(const std::string& hash) const {
  const Key key = KeyOf(hash);
  std::string encoded;
  common::Result<types::TransactionDetail> out;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const Location* at = tx_index_.Find(key);
    if (hash.size() != 32 || at == nullptr) {
      std::string text = "transaction " + common::Bytes2Hex(hash);
      if (hash.size() == 32 && mempool_keys_.contains(key)) {
        text += " is in the mempool, not yet in a block";
      } else {
        text += " not found";
        if (first_height_ > 0) text += " (unknown, or " + Pruned() + ")";
      }
      return {{}, common::Error::New(std::move(text))};
    }
    const StoredBlock& block = *BlockAt(at->height);
    const uint32_t i = at->index;
    const uint32_t begin = i == 0 ? 0 : block.tx_end[i - 1];
    encoded = block.tx_bytes.substr(begin, block.tx_end[i] - begin);
    out.value.set_height(block.header.height());
    out.value.set_index(i);
    out.value.set_blocktime(block.header.blocktime());
  }
  types::Transaction* tx = out.value.mutable_tx();
  if (common::Error err = types::Decode(encoded, tx)) return {{}, err};
  out.value.mutable_receipt()->set_ty(types::ExecOk);
  out.value.set_amount(types::Amount(*tx).value);
  out.value.set_actionname(std::string(types::ActionName(*tx)));
  return out;
}

types::ReplyTxList Chain::MemPool() const {
  types::ReplyTxList out;
  std::lock_guard<std::mutex> lock(mu_);
  for (const PendingTx& tx : mempool_) {
    if (!mempool_keys_.contains(KeyOf(tx.hash))) continue;
    if (types::Decode(tx.encoded, out.add_txs())) out.mutable_txs()->RemoveLast();
  }
  return out;
}

std::optional<std::string> Chain::NormGet(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.Get(key);
}

int64_t Chain::height() const {
  std::lock_guard<std::mutex> lock(mu_);
  return blocks_.back().header.height();
}

int64_t Chain::committed_txs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return committed_;
}

int64_t Chain::mempool_count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int64_t>(mempool_keys_.size());
}

int64_t Chain::first_kept_height() const {
  std::lock_guard<std::mutex> lock(mu_);
  return first_height_;
}

}  // namespace devnode
