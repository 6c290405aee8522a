// NodeService: the development node's implementation of types.grpcservice over a Chain.
//
// Every served method works on raw bytes, so requests are read with the canonical decoder
// (unknown fields dropped, text not checked for UTF-8) exactly as a chain node reads them, and
// replies are written canonically. A request that does not decode fails with INVALID_ARGUMENT
// and the decoder's text. Every method not listed here answers UNIMPLEMENTED.
//
//  - SendTransaction: the admission check with NodeOptions::min_fee, the signature check (unless
//    NodeOptions::verify is false), the payload of a "norm" transaction (a put), then the mempool:
//    a failure answers isOk false with the catalogue error's text (ErrDupTx: already in the
//    mempool; ErrTxExist: already in a kept block; ErrMemFull: the mempool is full).
//    With NodeOptions::block_ms 0 the transaction is committed before the answer is sent.
//  - SendToAddress: the wallet's signed coins transfer of the request's to, amount and note,
//    submitted like any other transaction; answers its hash (NodeOptions::reply_bytes long: the
//    hash repeated, or cut short). A refused transfer fails with FAILED_PRECONDITION (a full
//    mempool with RESOURCE_EXHAUSTED) and the error's text.
//  - QueryChain: "norm"/"NormGet" with the key as payload answers isOk true with msg = 0x0a,
//    the committed value's length as a varint, the value; an unknown key answers
//    "ErrNotFound", any other query "ErrQueryNotSupport".
//  - GetLastHeader, GetBlockHash, GetBlockOverview, QueryTransaction, GetTransactionByHashes,
//    GetMemPool: the chain's lookups (chain.h); a lookup that finds nothing (above the tip,
//    pruned, unknown, still in the mempool) fails with NOT_FOUND and a text saying which.
//    GetTransactionByHashes answers one entry per asked hash, an empty one for each not found.
//  - GetBlocks: isOk true with msg the canonical encoding of the BlockDetails of the asked
//    range (Chain::Blocks: at most 1,000 blocks and 3 MiB a reply; receipts when Isdetail);
//    isOk false with a text for a range that is not there (above the tip, pruned, reversed).
//  - IsSync: isOk true. Version: isOk true, msg the node's version text.
//
// In a network (NodeOptions::block_maker set), a node that is not the block maker makes no
// blocks: it passes each SendTransaction and SendToAddress on to the block maker as it came
// and answers what the block maker answered; a write it could not pass on (the block maker
// unreachable, or no answer within kForwardDeadline) fails UNAVAILABLE with a text naming the
// block maker. A SendTransaction the block maker accepted waits in this node's mempool too,
// until its block arrives. Its chain follows the block maker's (PeerSync, peer_sync.h), and
// every query is answered from it. The fault flags (status, refuse, delay, stall) act on the
// block maker's answers, not on the passing on. Every node of a network starts from the same
// genesis block (time 0), so every node's block hashes are the same.
//
// NodeOptions::status, delay_ms and delay_us apply to SendToAddress, SendTransaction and QueryChain
// only, and only their calls are counted in calls_served; NodeOptions::refuse applies to
// SendTransaction only (checked after status, before the admission check), not to
// SendToAddress's own transfers. During the stall window (NodeOptions::stall_after_ms after
// construction, for NodeOptions::stall_ms) no call is worked on: each is taken up when the
// window ends.
//
// Thread-safe: the handlers run on gRPC's callback threads. With NodeOptions::block_ms > 0 a
// thread of the service makes the blocks; it ends with the service.
#ifndef CHAINPERF_DEVNODE_SERVICE_H_
#define CHAINPERF_DEVNODE_SERVICE_H_

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "devnode/chain.h"
#include "devnode/delay_line.h"
#include "devnode/flags.h"
#include "devnode/peer_sync.h"
#include "devnode/wallet.h"
#include "rpc.grpc.pb.h"

namespace devnode {

// Receives one output line without its line end. Called from any thread; must be thread-safe.
using LineSink = std::function<void(std::string_view line)>;

namespace internal {
using G = types::grpcservice;
using RawBase = G::WithRawCallbackMethod_SendToAddress<
    G::WithRawCallbackMethod_SendTransaction<G::WithRawCallbackMethod_QueryChain<
        G::WithRawCallbackMethod_GetLastHeader<G::WithRawCallbackMethod_GetBlockHash<
            G::WithRawCallbackMethod_GetBlockOverview<G::WithRawCallbackMethod_QueryTransaction<
                G::WithRawCallbackMethod_GetTransactionByHashes<G::WithRawCallbackMethod_GetMemPool<
                    G::WithRawCallbackMethod_IsSync<G::WithRawCallbackMethod_Version<
                        G::WithRawCallbackMethod_GetBlocks<G::CallbackService>>>>>>>>>>>>;
}  // namespace internal

class NodeService final : public internal::RawBase {
 public:
  // `sink` receives the request lines of NodeOptions::log_requests; `wallet` signs SendToAddress
  // transfers.
  NodeService(NodeOptions options, LineSink sink, std::unique_ptr<Wallet> wallet);
  ~NodeService() override;  // stops the block maker

  NodeService(const NodeService&) = delete;
  NodeService& operator=(const NodeService&) = delete;

  // The calls of SendToAddress, SendTransaction and QueryChain whose answer has been
  // completed; the chain queries (polled by commit watchers) are not counted.
  int64_t calls_served() const { return calls_served_.load(); }
  // Every call of every served method whose handler has run, requests that never arrived
  // included: a number that moves while calls arrive.
  int64_t calls_started() const { return calls_started_.load(std::memory_order_relaxed); }
  const Chain& chain() const { return chain_; }
  Chain& chain() { return chain_; }

#define CHAINPERF_DEVNODE_METHOD(name)                                                        \
  using internal::RawBase::name;                                                              \
  grpc::ServerUnaryReactor* name(grpc::CallbackServerContext* context,                        \
                                 const grpc::ByteBuffer* request, grpc::ByteBuffer* response) \
      override;
  CHAINPERF_DEVNODE_METHOD(SendToAddress)
  CHAINPERF_DEVNODE_METHOD(SendTransaction)
  CHAINPERF_DEVNODE_METHOD(QueryChain)
  CHAINPERF_DEVNODE_METHOD(GetLastHeader)
  CHAINPERF_DEVNODE_METHOD(GetBlockHash)
  CHAINPERF_DEVNODE_METHOD(GetBlockOverview)
  CHAINPERF_DEVNODE_METHOD(GetBlocks)
  CHAINPERF_DEVNODE_METHOD(QueryTransaction)
  CHAINPERF_DEVNODE_METHOD(GetTransactionByHashes)
  CHAINPERF_DEVNODE_METHOD(GetMemPool)
  CHAINPERF_DEVNODE_METHOD(IsSync)
  CHAINPERF_DEVNODE_METHOD(Version)
#undef CHAINPERF_DEVNODE_METHOD

  // How long the block maker may take to answer a write passed on to it.
  static constexpr std::chrono::seconds kForwardDeadline{2};

  // What one call answers: a status, and when it is OK the encoded reply.
  struct Answer {
    grpc::Status status;
    std::string reply;
  };

 private:
  class Reactor;
  using Work = std::function<Answer(const std::string& request)>;

  // Answers the call with `work`'s answer; `faults` marks the three methods that
  // NodeOptions::status and delay_ms apply to. A call whose request never arrived (the client
  // cancelled it or went away after sending only its headers) ends CANCELLED without work and
  // is not counted as served.
  grpc::ServerUnaryReactor* Serve(grpc::CallbackServerContext* context,
                                  const grpc::ByteBuffer* request, grpc::ByteBuffer* response,
                                  bool faults, Work work);

  // Passes the write of `method` ("/types.grpcservice/SendTransaction") on to the block
  // maker and answers with its answer; `keep` puts an accepted transaction in this node's
  // mempool.
  grpc::ServerUnaryReactor* Forward(grpc::CallbackServerContext* context,
                                    const grpc::ByteBuffer* request, grpc::ByteBuffer* response,
                                    const std::string& method, bool keep);
  // Takes a transaction the block maker accepted into this node's mempool.
  void KeepForwarded(const grpc::ByteBuffer& request, const grpc::ByteBuffer& reply);

  Answer AnswerSendToAddress(const std::string& request);
  Answer AnswerSendTransaction(const std::string& request);
  Answer AnswerQueryChain(const std::string& request);
  Answer AnswerGetLastHeader(const std::string& request);
  Answer AnswerGetBlockHash(const std::string& request);
  Answer AnswerGetBlockOverview(const std::string& request);
  Answer AnswerGetBlocks(const std::string& request);
  Answer AnswerQueryTransaction(const std::string& request);
  Answer AnswerGetTransactionByHashes(const std::string& request);
  Answer AnswerGetMemPool(const std::string& request);

  // Submits an admitted transaction (and commits it with instant mining); the refusal's
  // catalogue error, or none.
  common::Error Submit(PendingTx pending);
  // When the stall window is still ahead or open at `now`, its end; otherwise nothing.
  std::optional<std::chrono::steady_clock::time_point> StallEnd(
      std::chrono::steady_clock::time_point now) const;
  void MakeBlocks();

  const NodeOptions options_;
  const LineSink sink_;
  const std::unique_ptr<Wallet> wallet_;
  const std::chrono::steady_clock::time_point stall_begin_;
  const std::chrono::steady_clock::time_point stall_end_;
  std::atomic<int64_t> calls_served_{0};
  std::atomic<int64_t> calls_started_{0};
  Chain chain_;

  // Holds the answers of NodeOptions::delay_us; null without it.
  std::unique_ptr<DelayLine> delay_line_;

  // In a network: the block maker's generic stub, when this node passes its writes on, and the
  // follower of the peers' chain. Null otherwise.
  std::unique_ptr<grpc::GenericStub> forward_;
  std::unique_ptr<PeerSync> sync_;

  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;  // guarded by stop_mu_
  int64_t forwards_ = 0;   // writes passed on and not yet answered; guarded by stop_mu_
  std::thread block_maker_;
};

// Seconds since 1970-01-01 UTC, the time of the blocks.
int64_t UnixSeconds();

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_SERVICE_H_
