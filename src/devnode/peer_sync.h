// PeerSync: how a node of a development network follows the chain its block maker makes.
//
// The network speaks only the node service (types.grpcservice), the same calls any client
// makes: a node reads each peer's tip with GetLastHeader and the blocks above its own from the
// peer with the highest tip with GetBlocks, so a node started late or restarted reads the whole
// chain from whichever peer still has it, and a node whose block maker is gone still reads
// from the others. Each block read is taken into the chain (Chain::AppendBlock, which checks
// that it follows the tip) `peer_delay_ms` after it was read. A block that does not follow
// (another chain) is left out and said once on the sink; the node keeps the chain it has.
//
// The block maker runs one too: restarted, it must not make blocks on a chain shorter than
// a peer's, so MayMakeBlocks() is false until every peer has been asked once (or found
// unreachable) and while a reachable peer's tip is above this node's.
//
// Thread-safe: one thread of its own polls, every kPollPeriod; it ends with the object.
#ifndef CHAINPERF_DEVNODE_PEER_SYNC_H_
#define CHAINPERF_DEVNODE_PEER_SYNC_H_

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "blockchain.pb.h"
#include "common/error.h"
#include "devnode/chain.h"
#include "rpc.grpc.pb.h"

namespace devnode {

// The transaction of a block as the chain keeps it: its hash, encoding and "norm" put. A
// "norm" transaction whose payload is not a put makes no write.
PendingTx BlockTx(const types::Transaction& tx);

// The blocks of a GetBlocks answer's msg (a BlockDetails encoding), or the decoder's error.
common::Result<std::vector<types::Block>> DecodeBlocks(const std::string& msg);

class PeerSync {
 public:
  static constexpr std::chrono::milliseconds kPollPeriod{5};
  // How long one tip or block range may take before the peer counts as unreachable this round.
  static constexpr std::chrono::milliseconds kCallDeadline{1000};

  // `chain` must outlive the object; `say` receives one line per sync fault, from the thread.
  PeerSync(std::vector<std::string> peers, int64_t peer_delay_ms, Chain* chain,
           std::function<void(std::string_view)> say);
  ~PeerSync();

  PeerSync(const PeerSync&) = delete;
  PeerSync& operator=(const PeerSync&) = delete;

  // False until every peer was asked once, and while a peer that answered has a higher tip.
  bool MayMakeBlocks() const { return may_make_blocks_.load(); }

 private:
  struct Peer {
    std::string address;
    std::unique_ptr<types::grpcservice::Stub> stub;
  };
  struct Due {
    std::chrono::steady_clock::time_point at;
    types::Block block;
  };

  void Run();
  void Round();
  // Reads blocks `from` to `to` from `peer` into due_; false when the peer failed.
  bool Fetch(Peer& peer, int64_t from, int64_t to);
  void ApplyDue(std::chrono::steady_clock::time_point now);
  void SayOnce(const std::string& line);

  std::vector<Peer> peers_;
  const std::chrono::milliseconds delay_;
  Chain* const chain_;
  const std::function<void(std::string_view)> say_;
  std::atomic<bool> may_make_blocks_{false};
  // Used by the thread alone.
  std::deque<Due> due_;  // read, not yet taken: heights chain tip + 1 on, in order
  std::string last_said_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_PEER_SYNC_H_
