#include "devnode/service.h"

#include <grpcpp/alarm.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common.pb.h"
#include "common/hex.h"
#include "common/sha256.h"
#include "executor.pb.h"
#include "transaction.pb.h"
#include "types/codec.h"
#include "types/errors.h"
#include "types/executor.h"
#include "types/sign.h"
#include "types/transaction.h"
#include "types/wire.h"
#include "wallet.pb.h"

namespace devnode {
namespace {

using Answer = NodeService::Answer;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string BufferBytes(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!buffer.Dump(&slices).ok()) return out;
  out.reserve(buffer.Length());
  for (const grpc::Slice& s : slices) {
    out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  }
  return out;
}

template <typename Message>
Answer Ok(const Message& reply) {
  return {grpc::Status::OK, types::Encode(reply)};
}

Answer OkReply(bool is_ok, std::string_view msg) {
  types::Reply reply;
  reply.set_isok(is_ok);
  reply.set_msg(std::string(msg));
  return Ok(reply);
}

Answer NotFound(const common::Error& err) {
  return {grpc::Status(grpc::StatusCode::NOT_FOUND, err.str()), {}};
}

// The value as one length-delimited field 1: tag 0x0a, varint length, bytes.
std::string ValueField(std::string_view value) {
  char head[11] = {'\x0a'};
  std::string out(head, types::wire::WriteVarint(value.size(), head + 1));
  out.append(value);
  return out;
}

// `n` bytes from `digest`, repeated as often as needed.
std::string Stretched(std::string_view digest, int64_t n) {
  std::string out;
  out.reserve(static_cast<size_t>(n));
  while (static_cast<int64_t>(out.size()) < n) {
    out.append(digest.substr(0, static_cast<size_t>(n) - out.size()));
  }
  return out;
}

// Decodes `bytes` into `msg`; on failure the INVALID_ARGUMENT answer with the decoder's text.
template <typename Message>
std::optional<Answer> DecodeOrFail(const std::string& bytes, Message* msg) {
  common::Error err = types::Decode(bytes, msg);
  if (!err) return std::nullopt;
  return Answer{grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                             "cannot decode " + msg->GetTypeName().substr(6) + ": " + err.str()),
                {}};
}

grpc::Status ForcedStatus(const StatusFlag& flag) {
  return grpc::Status(static_cast<grpc::StatusCode>(flag.code), flag.text);
}

constexpr std::string_view kSendToAddress = "SendToAddress";
constexpr std::string_view kSendTransaction = "SendTransaction";

// The --log-requests line of a write of `method` (one of the two above): what it asks (a
// transaction's signer is its public key, so that a test can tell whose writes came where),
// or why it does not decode. Decoded again here, so that a node that passes writes on prints the
// same lines as one that answers them.
std::string RequestLine(std::string_view method, const std::string& request) {
  const std::string name(method);
  if (method == kSendToAddress) {
    types::ReqWalletSendToAddress req;
    if (auto fail = DecodeOrFail(request, &req)) {
      return name + " decode-error=" + fail->status.error_message();
    }
    return name + " from=" + req.from() + " to=" + req.to() +
           " amount=" + std::to_string(req.amount()) + " note=" + req.note() +
           " istoken=" + (req.istoken() ? "1" : "0");
  }
  types::Transaction tx;
  if (auto fail = DecodeOrFail(request, &tx)) {
    return name + " decode-error=" + fail->status.error_message();
  }
  types::NormAction action;
  if (tx.execer() == types::kNormExecer) (void)types::Decode(tx.payload(), &action);
  return name + " execer=" + tx.execer() + " fee=" + std::to_string(tx.fee()) +
         " nonce=" + std::to_string(tx.nonce()) + " sigty=" + std::to_string(tx.signature().ty()) +
         " signer=" + common::Bytes2Hex(tx.signature().pubkey()) +
         " key=" + common::Bytes2Hex(action.nput().key()) +
         " value=" + common::Bytes2Hex(action.nput().value());
}

std::chrono::system_clock::time_point SystemTimeOf(steady_clock::time_point t) {
  return std::chrono::system_clock::now() +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(t - steady_clock::now());
}

}  // namespace

int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One call: worked on at once, or when the stall window ends; answered at once, or
// NodeOptions::delay_ms (and delay_us) later. Counts a call of the tool's three methods when gRPC
// reports it done. Deletes itself.
class NodeService::Reactor final : public grpc::ServerUnaryReactor {
 public:
  Reactor(NodeService* service, std::string request, grpc::ByteBuffer* response, bool faults,
          NodeService::Work work)
      : service_(service),
        request_(std::move(request)),
        response_(response),
        counted_(faults),
        delay_(faults ? std::chrono::microseconds(service->options_.delay_ms * 1000 +
                                                  service->options_.delay_us)
                      : std::chrono::microseconds(0)),
        work_(std::move(work)) {}

  void Start() {
    if (auto end = service_->StallEnd(steady_clock::now())) {
      std::lock_guard<std::mutex> lock(mu_);
      stalled_ = true;
      // A cancelled call (client gone, server shutting down) fires the alarm early.
      stall_alarm_.Set(SystemTimeOf(*end), [this](bool fired) { Run(fired); });
      return;
    }
    Run(true);
  }

  void OnCancel() override {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
    if (stalled_) stall_alarm_.Cancel();
    if (delayed_) delay_alarm_.Cancel();
  }

  void OnDone() override {
    if (counted_) service_->calls_served_.fetch_add(1);
    delete this;
  }

 private:
  void Run(bool in_time) {
    if (!in_time) {
      Finish(grpc::Status::CANCELLED);
      return;
    }
    Answer answer = work_(request_);
    if (answer.status.ok()) {
      grpc::Slice slice(answer.reply);
      *response_ = grpc::ByteBuffer(&slice, 1);
    }
    std::unique_lock<std::mutex> lock(mu_);
    if (delay_.count() == 0 || cancelled_) {
      lock.unlock();
      Finish(answer.status);
      return;
    }
    if (DelayLine* line = service_->delay_line_.get()) {
      // Finished at its time even when cancelled meanwhile: within a second at most.
      line->At(steady_clock::now() + delay_,
               [this, status = std::move(answer.status)] { Finish(status); });
      return;
    }
    delayed_ = true;
    delay_alarm_.Set(std::chrono::system_clock::now() + delay_,
                     [this, status = std::move(answer.status)](bool) { Finish(status); });
  }

  NodeService* const service_;
  const std::string request_;
  grpc::ByteBuffer* const response_;
  const bool counted_;
  const std::chrono::microseconds delay_;
  const NodeService::Work work_;
  std::mutex mu_;
  bool stalled_ = false;    // guarded by mu_
  bool delayed_ = false;    // guarded by mu_
  bool cancelled_ = false;  // guarded by mu_
  grpc::Alarm stall_alarm_;
  grpc::Alarm delay_alarm_;
};

NodeService::NodeService(NodeOptions options, LineSink sink, std::unique_ptr<Wallet> wallet)
    : options_(std::move(options)),
      sink_(std::move(sink)),
      wallet_(std::move(wallet)),
      stall_begin_(steady_clock::now() + milliseconds(options_.stall_after_ms)),
      stall_end_(stall_begin_ + milliseconds(options_.stall_ms)),
      chain_(Chain::Limits{.mempool_size = options_.mempool_size,
                           .block_txs = options_.block_txs,
                           .keep_blocks = options_.keep_blocks,
                           .drop_every = options_.drop_every,
                           .kept_txs = kDefaultKeptTxs},
             InNetwork(options_) ? 0 : UnixSeconds()) {
  if (options_.delay_us > 0) delay_line_ = std::make_unique<DelayLine>();
  if (InNetwork(options_)) {
    std::vector<std::string> peers = options_.peers;
    if (!MakesBlocks(options_) &&
        std::find(peers.begin(), peers.end(), options_.block_maker) == peers.end()) {
      peers.push_back(options_.block_maker);
    }
    sync_ = std::make_unique<PeerSync>(std::move(peers), options_.peer_delay_ms, &chain_, sink_);
  }
  if (!MakesBlocks(options_)) {
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000);
    forward_ = std::make_unique<grpc::GenericStub>(
        grpc::CreateCustomChannel(options_.block_maker, grpc::InsecureChannelCredentials(), args));
  } else if (options_.block_ms > 0) {
    block_maker_ = std::thread([this] { MakeBlocks(); });
  }
}

NodeService::~NodeService() {
  {
    std::lock_guard<std::mutex> lock(stop_mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (block_maker_.joinable()) block_maker_.join();
  // A write passed on is answered within kForwardDeadline; its callback uses the chain.
  std::unique_lock<std::mutex> lock(stop_mu_);
  stop_cv_.wait(lock, [this] { return forwards_ == 0; });
}

std::optional<steady_clock::time_point> NodeService::StallEnd(steady_clock::time_point now) const {
  if (options_.stall_ms > 0 && now >= stall_begin_ && now < stall_end_) return stall_end_;
  return std::nullopt;
}

void NodeService::MakeBlocks() {
  const milliseconds interval(options_.block_ms);
  steady_clock::time_point next = steady_clock::now() + interval;
  std::unique_lock<std::mutex> lock(stop_mu_);
  while (!stop_cv_.wait_until(lock, next, [this] { return stopping_; })) {
    const steady_clock::time_point now = steady_clock::now();
    if (auto end = StallEnd(now)) {
      next = *end;
      continue;
    }
    lock.unlock();
    // A block maker behind a peer (restarted) catches up before it makes a block.
    if (!sync_ || sync_->MayMakeBlocks()) chain_.ProduceBlock(UnixSeconds());
    lock.lock();
    // Blocks keep their rhythm; a block maker that fell behind starts a new one from now.
    next += interval;
    if (next < now) next = now + interval;
  }
}

grpc::ServerUnaryReactor* NodeService::Serve(grpc::CallbackServerContext* context,
                                             const grpc::ByteBuffer* request,
                                             grpc::ByteBuffer* response, bool faults, Work work) {
  calls_started_.fetch_add(1, std::memory_order_relaxed);
  // gRPC runs the handler of a raw method also for a stream that ended before its message came
  // (a half-open call cancelled by its client); such a request is no buffer at all, unlike an
  // empty message.
  if (!request->Valid()) {
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status(grpc::StatusCode::CANCELLED, "the request never arrived"));
    return reactor;
  }
  if ((faults && (options_.delay_ms > 0 || options_.delay_us > 0)) ||
      StallEnd(steady_clock::now())) {
    auto* reactor = new Reactor(this, BufferBytes(*request), response, faults, std::move(work));
    reactor->Start();
    return reactor;
  }
  // Answered at once: gRPC's own reactor, without the alarms and lock of one that may wait.
  Answer answer = work(BufferBytes(*request));
  if (answer.status.ok()) {
    grpc::Slice slice(answer.reply);
    *response = grpc::ByteBuffer(&slice, 1);
  }
  if (faults) calls_served_.fetch_add(1);
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  reactor->Finish(std::move(answer.status));
  return reactor;
}

grpc::ServerUnaryReactor* NodeService::Forward(grpc::CallbackServerContext* context,
                                               const grpc::ByteBuffer* request,
                                               grpc::ByteBuffer* response,
                                               const std::string& method, bool keep) {
  calls_started_.fetch_add(1, std::memory_order_relaxed);
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  if (!request->Valid()) {
    reactor->Finish(grpc::Status(grpc::StatusCode::CANCELLED, "the request never arrived"));
    return reactor;
  }
  struct Pass {
    grpc::ClientContext client;
    grpc::ByteBuffer request;
    grpc::ByteBuffer reply;
  };
  auto* pass = new Pass;
  pass->request = *request;
  if (options_.log_requests) {
    sink_(RequestLine(method.substr(method.rfind('/') + 1), BufferBytes(*request)));
  }
  pass->client.set_deadline(std::chrono::system_clock::now() + kForwardDeadline);
  {
    std::lock_guard<std::mutex> lock(stop_mu_);
    ++forwards_;
  }
  forward_->UnaryCall(&pass->client, method, grpc::StubOptions(), &pass->request, &pass->reply,
                      [this, pass, response, reactor, keep](grpc::Status status) {
                        if (status.ok()) {
                          if (keep) KeepForwarded(pass->request, pass->reply);
                          *response = pass->reply;
                        } else if (status.error_code() == grpc::StatusCode::UNAVAILABLE ||
                                   status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED) {
                          status = grpc::Status(grpc::StatusCode::UNAVAILABLE,
                                                "cannot pass the write on to the block maker " +
                                                    options_.block_maker + ": " +
                                                    status.error_message());
                        }
                        delete pass;
                        calls_served_.fetch_add(1);
                        reactor->Finish(std::move(status));
                        std::lock_guard<std::mutex> lock(stop_mu_);
                        if (--forwards_ == 0) stop_cv_.notify_all();
                      });
  return reactor;
}

void NodeService::KeepForwarded(const grpc::ByteBuffer& request, const grpc::ByteBuffer& reply) {
  types::Reply answer;
  if (types::Decode(BufferBytes(reply), &answer) || !answer.isok()) return;
  types::Transaction tx;
  if (types::Decode(BufferBytes(request), &tx)) return;
  chain_.Submit(BlockTx(tx));  // a refusal (already there, full) leaves it out
}

#define CHAINPERF_DEVNODE_SERVE(name, faults)                                       \
  grpc::ServerUnaryReactor* NodeService::name(grpc::CallbackServerContext* context, \
                                              const grpc::ByteBuffer* request,      \
                                              grpc::ByteBuffer* response) {         \
    return Serve(context, request, response, faults,                                \
                 [this](const std::string& bytes) { return Answer##name(bytes); }); \
  }
#define CHAINPERF_DEVNODE_WRITE(name, keep)                                                      \
  grpc::ServerUnaryReactor* NodeService::name(grpc::CallbackServerContext* context,              \
                                              const grpc::ByteBuffer* request,                   \
                                              grpc::ByteBuffer* response) {                      \
    if (forward_) return Forward(context, request, response, "/types.grpcservice/" #name, keep); \
    return Serve(context, request, response, true,                                               \
                 [this](const std::string& bytes) { return Answer##name(bytes); });              \
  }
CHAINPERF_DEVNODE_WRITE(SendToAddress, false)
CHAINPERF_DEVNODE_WRITE(SendTransaction, true)
#undef CHAINPERF_DEVNODE_WRITE
CHAINPERF_DEVNODE_SERVE(QueryChain, true)
CHAINPERF_DEVNODE_SERVE(GetLastHeader, false)
CHAINPERF_DEVNODE_SERVE(GetBlockHash, false)
CHAINPERF_DEVNODE_SERVE(GetBlockOverview, false)
CHAINPERF_DEVNODE_SERVE(GetBlocks, false)
CHAINPERF_DEVNODE_SERVE(QueryTransaction, false)
CHAINPERF_DEVNODE_SERVE(GetTransactionByHashes, false)
CHAINPERF_DEVNODE_SERVE(GetMemPool, false)
#undef CHAINPERF_DEVNODE_SERVE

grpc::ServerUnaryReactor* NodeService::IsSync(grpc::CallbackServerContext* context,
                                              const grpc::ByteBuffer* request,
                                              grpc::ByteBuffer* response) {
  return Serve(context, request, response, false, [](const std::string& bytes) {
    types::ReqNil req;
    if (auto fail = DecodeOrFail(bytes, &req)) return *fail;
    return OkReply(true, {});
  });
}

grpc::ServerUnaryReactor* NodeService::Version(grpc::CallbackServerContext* context,
                                               const grpc::ByteBuffer* request,
                                               grpc::ByteBuffer* response) {
  return Serve(context, request, response, false, [](const std::string& bytes) {
    types::ReqNil req;
    if (auto fail = DecodeOrFail(bytes, &req)) return *fail;
    return OkReply(true, VersionText());
  });
}

common::Error NodeService::Submit(PendingTx pending) {
  switch (chain_.Submit(std::move(pending))) {
    case Admission::kAccepted:
      if (options_.block_ms == 0) chain_.CommitPending(UnixSeconds());
      return {};
    case Admission::kDropped:
      return {};
    case Admission::kInMempool:
      return types::ErrDupTx;
    case Admission::kInBlock:
      return types::ErrTxExist;
    case Admission::kFull:
      return types::ErrMemFull;
  }
  return {};
}

Answer NodeService::AnswerSendToAddress(const std::string& request) {
  if (options_.log_requests) sink_(RequestLine(kSendToAddress, request));
  types::ReqWalletSendToAddress req;
  if (auto fail = DecodeOrFail(request, &req)) return *fail;
  if (options_.status) return {ForcedStatus(*options_.status), {}};
  if (req.istoken()) {
    return {grpc::Status(grpc::StatusCode::UNIMPLEMENTED,
                         "token transfers are not supported by the development node"),
            {}};
  }
  types::Transaction tx = wallet_->Transfer(req, options_.min_fee);
  common::Error err = types::Check(tx, options_.min_fee);
  std::string hash = types::Hash(tx);
  if (!err) err = Submit(PendingTx{hash, types::Encode(tx), std::nullopt});
  if (err) {
    auto code = err == types::ErrMemFull ? grpc::StatusCode::RESOURCE_EXHAUSTED
                                         : grpc::StatusCode::FAILED_PRECONDITION;
    return {grpc::Status(code, err.str()), {}};
  }
  types::ReplyHash reply;
  reply.set_hash(Stretched(hash, options_.reply_bytes));
  return Ok(reply);
}

Answer NodeService::AnswerSendTransaction(const std::string& request) {
  if (options_.log_requests) sink_(RequestLine(kSendTransaction, request));
  types::Transaction tx;
  if (auto fail = DecodeOrFail(request, &tx)) return *fail;
  const bool is_norm = tx.execer() == types::kNormExecer;
  types::NormAction action;
  common::Error payload_err = is_norm ? types::Decode(tx.payload(), &action) : common::Error();
  if (options_.status) return {ForcedStatus(*options_.status), {}};
  if (options_.refuse) return OkReply(false, *options_.refuse);
  if (common::Error err = types::Check(tx, options_.min_fee)) return OkReply(false, err.message());
  // The unsigned bytes are both what the signature covers and what the hash digests: encoded
  // once for both (CheckSign(tx) and Hash(tx) would each encode them).
  const std::string unsigned_bytes = types::EncodeUnsigned(tx);
  if (options_.verify &&
      !(tx.has_signature() && types::CheckSign(unsigned_bytes, tx.signature()))) {
    return OkReply(false, types::ErrSign.message());
  }
  PendingTx pending{common::Sha256(unsigned_bytes), types::Encode(tx), std::nullopt};
  if (is_norm) {
    if (payload_err) return OkReply(false, payload_err.message());
    if (action.ty() != types::NormActionPut || !action.has_nput()) {
      return OkReply(false, types::ErrActionNotSupport.message());
    }
    pending.put.emplace(std::move(*action.mutable_nput()->mutable_key()),
                        std::move(*action.mutable_nput()->mutable_value()));
  }
  if (common::Error err = Submit(std::move(pending))) return OkReply(false, err.message());
  return OkReply(true, {});
}

Answer NodeService::AnswerQueryChain(const std::string& request) {
  types::Query query;
  if (auto fail = DecodeOrFail(request, &query)) {
    if (options_.log_requests) sink_("QueryChain decode-error=" + fail->status.error_message());
    return *fail;
  }
  if (options_.log_requests) {
    sink_("QueryChain execer=" + query.execer() + " funcName=" + query.funcname() +
          " payload=" + common::Bytes2Hex(query.payload()));
  }
  if (options_.status) return {ForcedStatus(*options_.status), {}};
  if (query.execer() != types::kNormExecer || query.funcname() != types::kNormGetFunc) {
    return OkReply(false, types::ErrQueryNotSupport.message());
  }
  std::optional<std::string> value = chain_.NormGet(query.payload());
  if (!value) return OkReply(false, types::ErrNotFound.message());
  return OkReply(true, ValueField(*value));
}

Answer NodeService::AnswerGetLastHeader(const std::string& request) {
  types::ReqNil req;
  if (auto fail = DecodeOrFail(request, &req)) return *fail;
  return Ok(chain_.LastHeader());
}

Answer NodeService::AnswerGetBlockHash(const std::string& request) {
  types::ReqInt req;
  if (auto fail = DecodeOrFail(request, &req)) return *fail;
  auto hash = chain_.BlockHash(req.height());
  if (hash.err) return NotFound(hash.err);
  types::ReplyHash reply;
  reply.set_hash(std::move(hash.value));
  return Ok(reply);
}

Answer NodeService::AnswerGetBlockOverview(const std::string& request) {
  types::ReqHash req;
  if (auto fail = DecodeOrFail(request, &req)) return *fail;
  auto overview = chain_.Overview(req.hash());
  if (overview.err) return NotFound(overview.err);
  return Ok(overview.value);
}

Answer NodeService::AnswerGetBlocks(const std::string& request) {
  types::ReqBlocks req;
  if (auto fail = DecodeOrFail(request, &req)) return *fail;
  auto blocks = chain_.Blocks(req.start(), req.end(), req.isdetail());
  if (blocks.err) return OkReply(false, blocks.err.message());
  return OkReply(true, blocks.value);
}

Answer NodeService::AnswerQueryTransaction(const std::string& request) {
  types::ReqHash req;
  if (auto fail = DecodeOrFail(request, &req)) return *fail;
  auto detail = chain_.Detail(req.hash());
  if (detail.err) return NotFound(detail.err);
  return Ok(detail.value);
}

Answer NodeService::AnswerGetTransactionByHashes(const std::string& request) {
  types::ReqHashes req;
  if (auto fail = DecodeOrFail(request, &req)) return *fail;
  types::TransactionDetails reply;
  for (const std::string& hash : req.hashes()) {
    auto detail = chain_.Detail(hash);
    *reply.add_txs() = std::move(detail.value);  // empty when not found
  }
  return Ok(reply);
}

Answer NodeService::AnswerGetMemPool(const std::string& request) {
  types::ReqNil req;
  if (auto fail = DecodeOrFail(request, &req)) return *fail;
  return Ok(chain_.MemPool());
}

}  // namespace devnode
