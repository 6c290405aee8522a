// The commit watcher against a fake chain that the test moves: blocks in ranges, forks at
// depth 1 and 3, a node restarted with a shorter chain, a block that vanishes and comes back.
// And the node's chain source against small gRPC servers: ranges, no GetBlocks, and a
// GetBlocks that answers bytes it cannot decode give the same blocks; the tip and the mempool
// come with their calls' statuses.
#include "bench/watcher.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/chain_source.h"
#include "bench/fake_chain.h"
#include "blockchain.pb.h"
#include "client/node.h"
#include "report/model/recorder.h"
#include "rpc.grpc.pb.h"
#include "types/block.h"
#include "types/codec.h"
#include "types/transaction.h"

namespace bench {
namespace {

struct Watched {
  report::Run run;
  report::Watch watch;
  uint64_t outstanding = 0;
};

// Tracks `tracked` and runs `script` on the chain (which should end with every tracked call
// either committed or left out for good), then waits for the watcher to reach the tip.
Watched Watch(FakeChain* chain, const std::vector<std::string>& tracked,
              const std::function<void(FakeChain&, const std::function<void()>& settle)>& script) {
  auto owned = std::unique_ptr<FakeChain>(chain);
  report::Recorder recorder;
  TipInfo from;
  chain->Tip(&from);
  std::unique_ptr<CommitWatcher> watcher = std::make_unique<CommitWatcher>(
      std::move(owned), &recorder, from, std::chrono::milliseconds(1));
  for (const std::string& tx : tracked) watcher->Track(tx, 0, 0);
  const auto settle = [chain] { chain->Settle(); };
  script(*chain, settle);
  settle();
  watcher->Stop();
  Watched w;
  w.outstanding = watcher->Outstanding();
  w.watch = watcher->Stats();
  w.run = recorder.Finish(recorder.Now());
  return w;
}

// "t<from>" ... "t<to - 1>".
std::vector<std::string> Calls(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back("t" + std::to_string(i));
  return out;
}

// Writes in doubt are settled from the blocks apart from the accepted ones: one in a block
// read after it was told, one in a block read before, one in none; none counts as committed.
TEST(CommitWatcherTest, WritesInDoubtAreSettledFromTheBlocksApartFromAcceptedOnes) {
  auto* chain = new FakeChain;
  auto owned = std::unique_ptr<FakeChain>(chain);
  report::Recorder recorder;
  TipInfo from;
  chain->Tip(&from);
  CommitWatcher watcher(std::move(owned), &recorder, from, std::chrono::milliseconds(1));
  watcher.Track("accepted", 0, 0);
  chain->Mine({"early"});  // in a block before the tool knew it was in doubt
  chain->Settle();
  watcher.TrackInDoubt("early");
  watcher.TrackInDoubt("late");
  watcher.TrackInDoubt("never");
  EXPECT_EQ(watcher.OutstandingInDoubt(), 2u);
  chain->Mine({"late", "accepted"});
  chain->Settle();
  EXPECT_EQ(watcher.OutstandingInDoubt(), 1u);
  EXPECT_EQ(watcher.Outstanding(), 0u);
  watcher.Stop();
  const report::Run run = recorder.Finish(recorder.Now());
  EXPECT_EQ(run.counters.in_doubt_committed, 2u);
  EXPECT_EQ(run.counters.committed, 1u);
  EXPECT_EQ(run.commit.count(), 1u);
}

TEST(CommitWatcherTest, FollowsTheChainThroughForksRestartsAndVanishingBlocks) {
  // Past the blocks kept without commits (CommitWatcher::kKeptHashes), twice over.
  constexpr int kLong = 25'000;
  struct Case {
    const char* name;
    std::vector<std::string> tracked;
    std::function<void(FakeChain&, const std::function<void()>&)> script;
    uint64_t committed;
    uint64_t outstanding;
    uint64_t chain_changes;
    uint64_t returned;
  };
  const std::vector<Case> cases = {
      {"ranges, several reads",
       {"a", "b", "c", "d"},
       [](FakeChain& c, auto&) {
         c.set_max_read(2);
         for (int i = 0; i < 7; ++i) c.Mine({"other" + std::to_string(i)});
         c.Mine({"a", "b"});
         c.Mine({"c"});
         c.Mine({"d", "x"});
       },
       4,
       0,
       0,
       0},
      {"fork at depth 1: the call moves to the new branch",
       {"a", "b"},
       [](FakeChain& c, auto& settle) {
         c.Mine({"b"});
         c.Mine({"a"});
         settle();
         c.Rewind(1);
         c.Mine({"z"}, "fork");
         c.Mine({"a"}, "fork");
       },
       2,
       0,
       1,
       1},
      {"fork at depth 3: a call only in the old branch is not committed",
       {"a", "b", "c"},
       [](FakeChain& c, auto& settle) {
         c.Mine({"a"});
         c.Mine({"b"});
         c.Mine({"c"});
         c.Mine({"y"});
         settle();
         c.Rewind(3);
         c.Mine({"c"}, "fork");  // c in both branches: counted once
         c.Mine({"q"}, "fork");
         c.Mine({"r"}, "fork");
         c.Mine({"s"}, "fork");
       },
       2,
       1,
       1,
       2},
      {"a node restarted with a shorter chain",
       {"a", "b"},
       [](FakeChain& c, auto& settle) {
         for (int i = 0; i < 5; ++i) c.Mine({"old" + std::to_string(i)});
         c.Mine({"a", "b"});
         settle();
         // A new chain from a new genesis, lower than the old tip, holding b only.
         c.Restore({});
         c.Mine({}, "new");  // the new genesis (height 0)
         c.Mine({"b"}, "new");
         c.Mine({"n"}, "new");
       },
       1,
       1,
       1,
       2},
      {"a block that vanishes and comes back",
       {"a"},
       [](FakeChain& c, auto& settle) {
         c.Mine({"a"});
         const std::vector<BlockInfo> saved = c.Save();
         settle();
         c.Rewind(1);
         settle();
         c.Restore(saved);
       },
       1,
       0,
       1,
       1},
      {"a long chain with a call in every block, forked deep", Calls(0, kLong),
       [](FakeChain& c, auto& settle) {
         for (const std::string& tx : Calls(0, kLong)) c.Mine({tx});
         settle();
         c.Rewind(kLong - 5'000);
         for (const std::string& tx : Calls(5'000, kLong)) c.Mine({tx}, "fork");
       },
       kLong, 0, 1, kLong - 5'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* chain = new FakeChain();
    chain->Mine({"before"});  // the run begins above a chain that has blocks
    const Watched w = Watch(chain, c.tracked, c.script);
    EXPECT_EQ(w.run.counters.committed, c.committed);
    EXPECT_EQ(w.run.commit.count(), c.committed);
    EXPECT_EQ(w.outstanding, c.outstanding);
    EXPECT_EQ(w.watch.chain_changes, c.chain_changes);
    EXPECT_EQ(w.watch.commits_returned, c.returned);
    uint64_t in_seconds = 0;
    for (const report::Second& s : w.run.series) in_seconds += s.committed;
    EXPECT_EQ(in_seconds, c.committed);
  }
}

// A long run against a chain that starts with the run (a freshly started node, every block
// full of the run's calls): what the watcher holds stops growing once the bounds are reached,
// so a run twice as long holds no more. Half the blocks are mined before their calls are
// tracked, as an instantly mining node answers after its block is made, and other clients'
// transactions fill every block too.
TEST(CommitWatcherTest, HoldsNoMoreForALongerRunAgainstAFreshChain) {
  constexpr int kPerBlock = 100;
  // About a minute at 6,000 calls a second, and half of it: a bound must be reached by then.
  constexpr int kCalls = 400'000;
  const auto run = [](int calls) {
    auto* chain = new FakeChain();
    report::Recorder recorder;
    TipInfo from;
    chain->Tip(&from);
    CommitWatcher watcher(std::unique_ptr<ChainSource>(chain), &recorder, from,
                          std::chrono::milliseconds(1));
    for (int first = 0; first < calls; first += kPerBlock) {
      std::vector<std::string> txs = Calls(first, first + kPerBlock);
      std::vector<std::string> block = txs;
      for (int i = 0; i < kPerBlock; ++i) block.push_back("other" + std::to_string(first + i));
      const bool mined_first = (first / kPerBlock) % 2 == 0;
      if (mined_first) chain->Mine(block);
      for (const std::string& tx : txs) watcher.Track(tx, 0, 0);
      if (!mined_first) chain->Mine(block);
      if ((first / kPerBlock) % 500 == 0) chain->Settle();  // the watcher keeps up
    }
    chain->Settle();
    watcher.Stop();
    EXPECT_EQ(watcher.Outstanding(), 0u);
    EXPECT_EQ(recorder.Finish(recorder.Now()).counters.committed, static_cast<uint64_t>(calls));
    return watcher.Held();
  };
  const CommitWatcher::Holding half = run(kCalls / 2);
  const CommitWatcher::Holding whole = run(kCalls);
  for (const CommitWatcher::Holding& held : {half, whole}) {
    EXPECT_EQ(held.pending, 0u);
    // No more room than a vector grows into: none left behind by commits made final.
    EXPECT_LE(held.commit_room, 2 * held.kept_commits + kPerBlock);
  }
  // The calls of the last block or two may still wait to join their block.
  EXPECT_LE(whole.kept_commits, half.kept_commits + 2 * kPerBlock);
  EXPECT_LE(whole.unmatched, half.unmatched + 2 * kPerBlock);
}

// A node's chain: real blocks of real transactions over gRPC, with GetBlocks answered as the
// development node answers it, not at all, or with bytes that do not decode.
class BlockServer final : public types::grpcservice::Service {
 public:
  enum class Ranges { kAnswered, kUnimplemented, kGarbage };
  BlockServer(Ranges ranges, int blocks) : ranges_(ranges) {
    types::Block genesis;
    genesis.set_blocktime(1000);
    blocks_.push_back(genesis);
    for (int h = 1; h <= blocks; ++h) {
      types::Block b;
      b.set_height(h);
      b.set_blocktime(1000 + h);
      b.set_parenthash(types::Hash(blocks_.back()));
      for (int t = 0; t < h % 3; ++t) {
        types::Transaction* tx = b.add_txs();
        tx->set_execer("norm");
        tx->set_nonce(h * 10 + t);
      }
      blocks_.push_back(b);
    }
  }
  grpc::Status GetLastHeader(grpc::ServerContext*, const types::ReqNil*,
                             types::Header* out) override {
    *out = types::GetHeader(blocks_.back());
    out->set_hash(types::Hash(blocks_.back()));
    return grpc::Status::OK;
  }
  grpc::Status GetBlockHash(grpc::ServerContext*, const types::ReqInt* req,
                            types::ReplyHash* out) override {
    if (req->height() < 0 || req->height() >= static_cast<int64_t>(blocks_.size())) {
      return grpc::Status(grpc::StatusCode::NOT_FOUND, "no block");
    }
    out->set_hash(types::Hash(blocks_[static_cast<size_t>(req->height())]));
    return grpc::Status::OK;
  }
  grpc::Status GetBlockOverview(grpc::ServerContext*, const types::ReqHash* req,
                                types::BlockOverview* out) override {
    for (const types::Block& b : blocks_) {
      if (types::Hash(b) != req->hash()) continue;
      *out->mutable_head() = types::GetHeader(b);
      for (const types::Transaction& tx : b.txs()) out->add_txhashes(types::Hash(tx));
      return grpc::Status::OK;
    }
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "no block");
  }
  // Two transactions waiting; only the node that answers ranges has a mempool to read.
  grpc::Status GetMemPool(grpc::ServerContext*, const types::ReqNil*,
                          types::ReplyTxList* out) override {
    if (ranges_ != Ranges::kAnswered) return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
    out->add_txs()->set_nonce(1);
    out->add_txs()->set_nonce(2);
    return grpc::Status::OK;
  }
  grpc::Status GetBlocks(grpc::ServerContext*, const types::ReqBlocks* req,
                         types::Reply* out) override {
    if (ranges_ == Ranges::kUnimplemented) {
      return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
    }
    out->set_isok(true);
    if (ranges_ == Ranges::kGarbage) {
      out->set_msg("\xff\xff\xff");
      return grpc::Status::OK;
    }
    types::BlockDetails details;
    // Answers at most 4 blocks, as a node with a small cap would.
    for (int64_t h = req->start();
         h <= req->end() && h < static_cast<int64_t>(blocks_.size()) && h < req->start() + 4; ++h) {
      *details.add_items()->mutable_block() = blocks_[static_cast<size_t>(h)];
    }
    out->set_msg(types::Encode(details));
    return grpc::Status::OK;
  }

 private:
  const Ranges ranges_;
  std::vector<types::Block> blocks_;
};

TEST(NodeChainSourceTest, RangesAndSingleBlocksReadTheSameChain) {
  constexpr int kBlocks = 30;
  std::vector<std::vector<BlockInfo>> reads;
  std::vector<std::string> modes;
  for (auto ranges : {BlockServer::Ranges::kAnswered, BlockServer::Ranges::kUnimplemented,
                      BlockServer::Ranges::kGarbage}) {
    BlockServer service(ranges, kBlocks);
    int port = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    ASSERT_NE(port, 0);
    std::unique_ptr<ChainSource> source = NewNodeChainSource(
        client::NewChannel("127.0.0.1:" + std::to_string(port), client::Connection::Watcher()));
    TipInfo tip;
    ASSERT_TRUE(source->Tip(&tip).ok());
    EXPECT_EQ(tip.height, kBlocks);
    int64_t mempool = -1;
    const grpc::Status mempool_status = source->MempoolSize(&mempool);
    if (ranges == BlockServer::Ranges::kAnswered) {
      EXPECT_TRUE(mempool_status.ok());
      EXPECT_EQ(mempool, 2);
    } else {
      EXPECT_EQ(mempool_status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
      EXPECT_EQ(mempool, -1);
    }
    std::vector<BlockInfo> all;
    while (all.size() < static_cast<size_t>(kBlocks)) {
      std::vector<BlockInfo> got = source->Read(static_cast<int64_t>(all.size()) + 1, kBlocks);
      ASSERT_FALSE(got.empty());
      for (BlockInfo& b : got) all.push_back(std::move(b));
    }
    EXPECT_EQ(source->HashAt(tip.height), tip.hash);
    EXPECT_EQ(source->HashAt(kBlocks + 5), std::string());
    modes.emplace_back(source->Mode());
    reads.push_back(std::move(all));
    server->Shutdown();
    server.reset();
    // A node gone: the tip's call fails with its status, and the tip is left as it was.
    TipInfo after = tip;
    EXPECT_EQ(source->Tip(&after).error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(after.height, tip.height);
  }
  EXPECT_EQ(modes, (std::vector<std::string>{"ranges", "single blocks", "single blocks"}));
  for (size_t r = 1; r < reads.size(); ++r) {
    ASSERT_EQ(reads[r].size(), reads[0].size());
    for (size_t i = 0; i < reads[0].size(); ++i) {
      EXPECT_EQ(reads[r][i].height, reads[0][i].height);
      EXPECT_EQ(reads[r][i].hash, reads[0][i].hash);
      EXPECT_EQ(reads[r][i].parent, reads[0][i].parent);
      EXPECT_EQ(reads[r][i].block_time_s, reads[0][i].block_time_s);
      EXPECT_EQ(reads[r][i].tx_hashes, reads[0][i].tx_hashes);
    }
  }
  // Each block's parent is the block read below it.
  for (size_t i = 1; i < reads[0].size(); ++i) EXPECT_EQ(reads[0][i].parent, reads[0][i - 1].hash);
}

}  // namespace
}  // namespace bench
