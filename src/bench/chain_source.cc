#include "bench/chain_source.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "blockchain.pb.h"
#include "common.pb.h"
#include "report/model/recorder.h"
#include "rpc.grpc.pb.h"
#include "types/block.h"
#include "types/transaction.h"

namespace bench {
namespace {

constexpr auto kCallDeadline = std::chrono::seconds(5);
// Calls of one read in flight at once: enough to keep up with a node that makes thousands of
// blocks a second, few enough to cost it little.
constexpr int kCallsInFlight = 8;
// Heights asked for in one GetBlocks call; a node may answer fewer.
constexpr int64_t kRangeBlocks = 250;

using Done = std::function<void(grpc::Status)>;
// Starts call `i` on `ctx`; `done` is called with its status when it ends.
using Starter = std::function<void(int i, grpc::ClientContext* ctx, Done done)>;

class NodeChainSource final : public ChainSource {
 public:
  explicit NodeChainSource(std::shared_ptr<grpc::Channel> channel)
      : stub_(types::grpcservice::NewStub(std::move(channel))) {}

  grpc::Status Tip(TipInfo* tip) override {
    types::Header header;
    grpc::Status s =
        RunCall([&](grpc::ClientContext* ctx) { return stub_->GetLastHeader(ctx, nil_, &header); });
    if (s.ok()) {
      tip->height = header.height();
      tip->hash = header.hash();
    }
    return s;
  }

  grpc::Status MempoolSize(int64_t* count) override {
    types::ReplyTxList pool;
    grpc::Status s =
        RunCall([&](grpc::ClientContext* ctx) { return stub_->GetMemPool(ctx, nil_, &pool); });
    if (s.ok()) *count = pool.txs_size();
    return s;
  }

  std::vector<BlockInfo> Read(int64_t from, int64_t to) override {
    if (to < from) return {};
    if (ranges_) {
      bool fall_back = false;
      std::vector<BlockInfo> got = ReadRanges(from, to, &fall_back);
      if (!fall_back || !got.empty()) return got;
    }
    return ReadSingle(from, to);
  }

  std::optional<std::string> HashAt(int64_t height) override {
    types::ReqInt req;
    req.set_height(height);
    types::ReplyHash reply;
    const grpc::Status s =
        RunCall([&](grpc::ClientContext* ctx) { return stub_->GetBlockHash(ctx, req, &reply); });
    if (s.error_code() == grpc::StatusCode::NOT_FOUND) return std::string();
    if (!s.ok()) return std::nullopt;
    return reply.hash();
  }

  std::string_view Mode() const override { return ranges_ ? "ranges" : "single blocks"; }

  void Cancel() override {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
    for (grpc::ClientContext* ctx : open_) ctx->TryCancel();
  }

 private:
  // Runs one blocking call, on a context Cancel can end. A blocking call, not one on the
  // callback API, so that a source that only probes the tip or reads the mempool starts none
  // of the threads gRPC keeps for callbacks while its channel lives, which would also poll the
  // run's connections. Only the watcher's reads of several blocks at once need the callback API.
  template <typename Call>
  grpc::Status RunCall(const Call& call) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + kCallDeadline);
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (cancelled_) return grpc::Status(grpc::StatusCode::CANCELLED, "stopped");
      open_.push_back(&ctx);
    }
    grpc::Status status = call(&ctx);
    std::lock_guard<std::mutex> lock(mu_);
    std::erase(open_, &ctx);
    return status;
  }

  // Runs calls 0..n-1 at once and waits for all of them; their statuses in order.
  std::vector<grpc::Status> RunCalls(int n, const Starter& start) {
    std::vector<grpc::Status> statuses(static_cast<size_t>(n));
    std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (cancelled_) {
        statuses.assign(statuses.size(), grpc::Status(grpc::StatusCode::CANCELLED, "stopped"));
        return statuses;
      }
      for (int i = 0; i < n; ++i) {
        contexts.push_back(std::make_unique<grpc::ClientContext>());
        contexts.back()->set_deadline(std::chrono::system_clock::now() + kCallDeadline);
        open_.push_back(contexts.back().get());
      }
    }
    std::mutex done_mu;
    std::condition_variable all_done;
    int done = 0;
    for (int i = 0; i < n; ++i) {
      start(i, contexts[i].get(), [&, i](grpc::Status status) {
        std::lock_guard<std::mutex> lock(done_mu);
        statuses[i] = std::move(status);
        if (++done == n) all_done.notify_all();
      });
    }
    {
      std::unique_lock<std::mutex> lock(done_mu);
      all_done.wait(lock, [&] { return done == n; });
    }
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(open_, [&](grpc::ClientContext* ctx) {
      return std::any_of(contexts.begin(), contexts.end(),
                         [ctx](const auto& c) { return c.get() == ctx; });
    });
    return statuses;
  }

  // GetBlocks over [from, to] in chunks, several at once. Sets *fall_back when the node cannot
  // answer ranges: for good when it does not know the method or answers what does not decode,
  // for this read when it refuses the range.
  std::vector<BlockInfo> ReadRanges(int64_t from, int64_t to, bool* fall_back) {
    const int n = static_cast<int>(
        std::min<int64_t>(kCallsInFlight, (to - from) / kRangeBlocks + 1));
    std::vector<types::ReqBlocks> reqs(static_cast<size_t>(n));
    std::vector<types::Reply> replies(static_cast<size_t>(n));
    std::vector<int64_t> answered(static_cast<size_t>(n));
    const auto statuses = RunCalls(n, [&](int i, grpc::ClientContext* ctx, Done done) {
      reqs[i].set_start(from + i * kRangeBlocks);
      reqs[i].set_end(std::min(to, from + (i + 1) * kRangeBlocks - 1));
      stub_->async()->GetBlocks(ctx, &reqs[i], &replies[i],
                                [&answered, i, done = std::move(done)](grpc::Status s) {
                                  answered[i] = report::NowNs();
                                  done(std::move(s));
                                });
    });
    std::vector<BlockInfo> out;
    types::BlockDetails details;
    for (int i = 0; i < n; ++i) {
      if (statuses[i].error_code() == grpc::StatusCode::UNIMPLEMENTED) {
        ranges_ = false;
        *fall_back = true;
        break;
      }
      if (!statuses[i].ok()) break;
      if (!replies[i].isok()) {
        *fall_back = true;
        break;
      }
      if (!details.ParseFromString(replies[i].msg())) {
        ranges_ = false;
        *fall_back = true;
        break;
      }
      const int64_t asked = reqs[i].end() - reqs[i].start() + 1;
      for (const types::BlockDetail& d : details.items()) {
        const types::Block& b = d.block();
        if (b.height() != from + static_cast<int64_t>(out.size())) {
          // Not the heights asked for: a range this reader does not understand.
          ranges_ = false;
          *fall_back = true;
          return out;
        }
        BlockInfo info;
        info.height = b.height();
        info.hash = types::Hash(b);
        info.parent = b.parenthash();
        info.block_time_s = b.blocktime();
        info.read_ns = answered[i];
        info.tx_hashes.reserve(static_cast<size_t>(b.txs_size()));
        info.tx_execers.reserve(static_cast<size_t>(b.txs_size()));
        for (const types::Transaction& tx : b.txs()) {
          info.tx_hashes.push_back(types::Hash(tx));
          info.tx_execers.push_back(tx.execer());
        }
        out.push_back(std::move(info));
      }
      // A short answer leaves a gap before the next chunk: read on from it next time.
      if (details.items_size() < asked) break;
    }
    return out;
  }

  // GetBlockHash, then GetBlockOverview, for several heights at once.
  std::vector<BlockInfo> ReadSingle(int64_t from, int64_t to) {
    const int n = static_cast<int>(std::min<int64_t>(kCallsInFlight * 4, to - from + 1));
    std::vector<types::ReqInt> heights(static_cast<size_t>(n));
    std::vector<types::ReplyHash> hashes(static_cast<size_t>(n));
    auto statuses = RunCalls(n, [&](int i, grpc::ClientContext* ctx, Done done) {
      heights[i].set_height(from + i);
      stub_->async()->GetBlockHash(ctx, &heights[i], &hashes[i], std::move(done));
    });
    int m = 0;
    while (m < n && statuses[m].ok()) ++m;
    std::vector<types::ReqHash> by_hash(static_cast<size_t>(m));
    std::vector<types::BlockOverview> blocks(static_cast<size_t>(m));
    std::vector<int64_t> answered(static_cast<size_t>(m));
    statuses = RunCalls(m, [&](int i, grpc::ClientContext* ctx, Done done) {
      by_hash[i].set_hash(hashes[i].hash());
      stub_->async()->GetBlockOverview(ctx, &by_hash[i], &blocks[i],
                                       [&answered, i, done = std::move(done)](grpc::Status s) {
                                         answered[i] = report::NowNs();
                                         done(std::move(s));
                                       });
    });
    std::vector<BlockInfo> out;
    for (int i = 0; i < m && statuses[i].ok(); ++i) {
      BlockInfo info;
      info.height = from + i;
      info.hash = hashes[i].hash();
      info.parent = blocks[i].head().parenthash();
      info.block_time_s = blocks[i].head().blocktime();
      info.read_ns = answered[i];
      info.tx_hashes.assign(blocks[i].txhashes().begin(), blocks[i].txhashes().end());
      out.push_back(std::move(info));
    }
    return out;
  }

  std::unique_ptr<types::grpcservice::Stub> stub_;
  const types::ReqNil nil_;
  std::atomic<bool> ranges_{true};
  std::mutex mu_;
  std::vector<grpc::ClientContext*> open_;  // guarded by mu_
  bool cancelled_ = false;                  // guarded by mu_
};

}  // namespace

std::unique_ptr<ChainSource> NewNodeChainSource(std::shared_ptr<grpc::Channel> channel) {
  return std::make_unique<NodeChainSource>(std::move(channel));
}

}  // namespace bench
