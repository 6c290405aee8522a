/*
 * Follows the peers' chain on one background thread, started by the constructor and joined by the
 * destructor. Each round asks the peers for their tips, reads the missing blocks from the highest
 * one into due_, and appends those whose delay has passed to the chain. due_ links the two halves:
 * Fetch adds at the back in height order, ApplyDue takes from the front. Only stopping_ needs mu_;
 * may_make_blocks_ is atomic because the node's block thread reads it.
 */
#include "devnode/peer_sync.h"

#include <utility>

#include "common.pb.h"
#include "executor.pb.h"
#include "rpc.grpc.pb.h"
#include "types/codec.h"
#include "types/executor.h"
#include "types/transaction.h"

namespace devnode {
namespace {

using std::chrono::steady_clock;

void SetDeadline(grpc::ClientContext* context) {
  context->set_deadline(std::chrono::system_clock::now() + PeerSync::kCallDeadline);
}

}  // namespace

// A payload that does not decode or holds no put still yields the transaction, with `put` empty,
// so a block keeps its full list. NodeService::KeepForwarded builds its mempool copy here too.
PendingTx BlockTx(const types::Transaction& tx) {
  PendingTx out{types::Hash(tx), types::Encode(tx), std::nullopt};
  if (tx.execer() != types::kNormExecer) return out;
  types::NormAction action;
  if (types::Decode(tx.payload(), &action) || action.ty() != types::NormActionPut ||
      !action.has_nput()) {
    return out;
  }
  out.put.emplace(action.nput().key(), action.nput().value());
  return out;
}

common::Result<std::vector<types::Block>> DecodeBlocks(const std::string& msg) {
  types::BlockDetails details;
  if (common::Error err = types::Decode(msg, &details)) return {{}, err};
  std::vector<types::Block> out;
  out.reserve(details.items_size());
  for (types::BlockDetail& item : *details.mutable_items()) {
    out.push_back(std::move(*item.mutable_block()));
  }
  return {std::move(out), {}};
}

PeerSync::PeerSync(std::vector<std::string> peers, int64_t peer_delay_ms, Chain* chain,
                   std::function<void(std::string_view)> say)
    : delay_(peer_delay_ms), chain_(chain), say_(std::move(say)) {
  for (std::string& address : peers) {
    // gRPC's own channel: devnode may not use src/client (docs/architecture.md). Each peer a
    // channel of its own, so a dead peer's reconnecting never holds up another's calls.
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(8 << 20);  // a range is at most 3 MiB (Chain::kMaxRangeBytes)
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000);
    auto channel = grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), args);
    peers_.push_back(Peer{std::move(address), types::grpcservice::NewStub(channel)});
  }
  // With no peers there is nothing to catch up with, so blocks may be made before the first round.
  may_make_blocks_ = peers_.empty();
  // Started last, since Run uses the peers and the flag set above.
  thread_ = std::thread([this] { Run(); });
}

PeerSync::~PeerSync() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void PeerSync::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    // Unlocked during the round, so the destructor can set stopping_ while calls to peers are
    // running.
    lock.unlock();
    Round();
    lock.lock();
    cv_.wait_for(lock, kPollPeriod, [this] { return stopping_; });
  }
}

void PeerSync::Round() {
  ApplyDue(steady_clock::now());
  const int64_t own = chain_->height();
  Peer* best = nullptr;
  int64_t best_height = -1;
  for (Peer& peer : peers_) {
    grpc::ClientContext context;
    SetDeadline(&context);
    types::Header tip;
    if (!peer.stub->GetLastHeader(&context, types::ReqNil(), &tip).ok()) continue;
    if (tip.height() > best_height) {
      best = &peer;
      best_height = tip.height();
    }
  }
  // If no peer answered, best_height is still -1 and blocks may be made.
  may_make_blocks_ = best_height <= own;
  // Blocks waiting in due_ count as read: with the tip at 10 and 11 to 13 waiting, the next one
  // asked for is 14.
  const int64_t next = due_.empty() ? own + 1 : due_.back().block.height() + 1;
  if (best != nullptr && best_height >= next) Fetch(*best, next, best_height);
  ApplyDue(steady_clock::now());
}

bool PeerSync::Fetch(Peer& peer, int64_t from, int64_t to) {
  types::ReqBlocks req;
  req.set_start(from);
  req.set_end(to);
  grpc::ClientContext context;
  SetDeadline(&context);
  types::Reply reply;
  if (!peer.stub->GetBlocks(&context, req, &reply).ok()) return false;
  if (!reply.isok()) {
    SayOnce("cannot read blocks " + std::to_string(from) + " to " + std::to_string(to) + " from " +
            peer.address + ": " + reply.msg());
    return false;
  }
  auto blocks = DecodeBlocks(reply.msg());
  if (blocks.err) {
    SayOnce("cannot decode the blocks of " + peer.address + ": " + blocks.err.str());
    return false;
  }
  // One time for the whole range; as delay_ is fixed, due_ stays ordered by time and ApplyDue can
  // stop at the first block not yet due.
  const steady_clock::time_point at = steady_clock::now() + delay_;
  for (types::Block& block : blocks.value) {
    if (block.height() != from) break;  // not the range asked for: read again next round
    ++from;
    due_.push_back(Due{at, std::move(block)});
  }
  return true;
}

void PeerSync::ApplyDue(steady_clock::time_point now) {
  while (!due_.empty() && due_.front().at <= now) {
    const types::Block& block = due_.front().block;
    std::vector<PendingTx> txs;
    txs.reserve(block.txs_size());
    for (const types::Transaction& tx : block.txs()) txs.push_back(BlockTx(tx));
    const int64_t height = chain_->height();
    if (common::Error err = chain_->AppendBlock(block, std::move(txs))) {
      SayOnce("peer block not taken: " + err.str());
      // An unchanged height means the block was refused; those queued behind it build on it, so
      // all go.
      if (chain_->height() == height) {
        due_.clear();  // another chain: read again from the tip next round
        return;
      }
    }
    due_.pop_front();
  }
}

// Compares with the last line only, so a fault that recurs every round is printed once.
void PeerSync::SayOnce(const std::string& line) {
  if (line == last_said_) return;
  last_said_ = line;
  say_(line);
}

}  // namespace devnode
