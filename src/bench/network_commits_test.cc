// Commit tracking over three fake nodes of one chain that the test moves one by one: the first
// sight, the K-th and every healthy node's; per-node sights, propagation and height lags; an
// ejected node; a commit taken back on one node and on all; writes in doubt settled once; the
// entries leaving.
#include "bench/network_commits.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/fake_chain.h"
#include "bench/node_figures.h"
#include "report/model/recorder.h"

namespace bench {
namespace {

constexpr int kNodes = 3;

// Three nodes at the same genesis, followed by one NetworkCommits with quorum 2.
class Network {
 public:
  explicit Network(int64_t keep_ns = 60'000'000'000) : figures_({"a", "b", "c"}) {
    std::vector<NetworkCommits::Node> nodes;
    for (int i = 0; i < kNodes; ++i) {
      auto chain = std::make_unique<FakeChain>();
      chains_[i] = chain.get();
      chain->set_shared();
      TipInfo from;
      chain->Tip(&from);
      nodes.push_back({std::move(chain), from});
    }
    net_ = std::make_unique<NetworkCommits>(std::move(nodes), &recorder_, &figures_, 2, keep_ns,
                                            std::chrono::milliseconds(1));
    net_->RecordPerKey(&workloads_);
  }

  FakeChain& chain(int i) { return *chains_[i]; }
  NetworkCommits& net() { return *net_; }
  // The same block on `nodes`, each read by its watcher before the next gets it.
  void Mine(const std::vector<int>& nodes, const std::vector<std::string>& txs) {
    for (int n : nodes) {
      chains_[n]->Mine(txs);
      chains_[n]->Settle();
    }
  }
  void Rewind(int node, int blocks) {
    chains_[node]->Rewind(blocks);
    chains_[node]->Settle();
  }
  void Finish() {
    net_->Stop();
    run_ = recorder_.Finish(recorder_.Now());
    nodes_ = figures_.Take();
    workloads_taken_ = workloads_.Take();
  }
  const report::Run& run() const { return run_; }
  const report::Figures& node(int i) const { return nodes_[i].figures; }
  // A mix's two workloads (keys 0 and 1 of Track).
  const report::Figures& workload(int i) const { return workloads_taken_[i].figures; }

 private:
  report::Recorder recorder_;
  NodeFigures figures_;
  KeyedRecorder workloads_{{"norm", "transfer"}};
  std::vector<report::KeyedFigures> workloads_taken_;
  FakeChain* chains_[kNodes] = {};
  std::unique_ptr<NetworkCommits> net_;
  report::Run run_;
  std::vector<report::KeyedFigures> nodes_;
};

std::vector<std::string> Txs(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("t" + std::to_string(i));
  return out;
}

// The nodes see each block one after another: the first sight is the commit, the second the
// commit_k, the third the commit_all, each no earlier than the one before for every write
// (here, as the nodes see them in turn, even the slowest commit before the quickest commit_k);
// each node counts its own sights, the later ones with a propagation lag, and nothing is held.
TEST(NetworkCommitsTest, FirstKthAndLastSightOfEveryWriteInOrder) {
  Network n;
  for (const std::string& tx : Txs(6)) n.net().Track(tx, 0, 0);
  n.Mine({0, 1, 2}, {"t0", "t1", "t2"});
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  n.Mine({0, 1, 2}, {"t3", "t4", "t5"});
  EXPECT_EQ(n.net().Outstanding(), 0u);
  EXPECT_EQ(n.net().Held(), 0u);
  n.Finish();
  const report::Run& r = n.run();
  EXPECT_EQ(r.counters.committed, 6u);
  EXPECT_EQ(r.commit.count(), 6u);
  EXPECT_EQ(r.commit_k.count(), 6u);
  EXPECT_EQ(r.commit_all.count(), 6u);
  // Per block the nodes saw it in turn: every write's K-th sight after its first.
  EXPECT_LE(r.commit.min(), r.commit_k.min());
  EXPECT_LE(r.commit_k.max(), r.commit_all.max());
  EXPECT_LE(r.commit_k.min(), r.commit_all.min());
  for (int i = 0; i < kNodes; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(n.node(i).counters.committed, 6u);
    EXPECT_EQ(n.node(i).commit.count(), 6u);
    EXPECT_EQ(n.node(i).propagation.count(), 6u);
    EXPECT_GT(n.node(i).counters.height_lag_polls, 0u);
  }
  EXPECT_EQ(n.node(0).propagation.max(), 0);
  EXPECT_GT(n.node(1).propagation.min(), 0);
  EXPECT_GE(n.node(2).propagation.min(), n.node(1).propagation.min());
}

// A node that never shows the writes holds commit_all back until the router ejects it; its
// height lag counts the blocks it stayed behind. No node left healthy: no commit_all.
TEST(NetworkCommitsTest, CommitAllWaitsForTheHealthyNodesOnly) {
  Network n;
  for (const std::string& tx : Txs(3)) n.net().Track(tx, 0, 0);
  n.Mine({0, 1}, {"t0"});
  n.Mine({0, 1}, {"t1", "t2"});
  n.chain(2).Settle();
  EXPECT_EQ(n.net().Held(), 3u);
  n.net().Ejected(2);
  EXPECT_EQ(n.net().Held(), 0u);
  n.Finish();
  // The ejected node's watcher waits for none of them any more.
  EXPECT_EQ(n.net().WatchersHeld()[2].pending, 0u);
  EXPECT_EQ(n.run().counters.committed, 3u);
  EXPECT_EQ(n.run().commit_all.count(), 3u);
  EXPECT_EQ(n.node(2).counters.committed, 0u);
  EXPECT_GT(n.node(2).counters.height_lag_blocks, 0u);
  EXPECT_EQ(n.node(0).counters.height_lag_blocks, 0u);

  // With every node ejected none stayed healthy: a write seen on one has no commit_all.
  Network all;
  all.net().Track("t0", 0, 0);
  all.Mine({0}, {"t0"});
  for (int i = 0; i < kNodes; ++i) all.net().Ejected(i);
  all.Finish();
  EXPECT_EQ(all.run().counters.committed, 1u);
  EXPECT_EQ(all.run().commit_all.count(), 0u);
}

// A block that leaves one node's chain takes its commits back on that node only; when it leaves
// every node that showed it, the write waits again and counts once when a block shows it anew.
TEST(NetworkCommitsTest, CommitsTakenBackPerNodeAndOnTheNetwork) {
  Network n;
  n.net().Track("t0", 0, 0);
  n.net().Track("t1", 0, 0);
  n.Mine({0, 1}, {"t0"});
  n.Rewind(1, 1);  // b drops it, a still shows it
  n.Mine({0}, {"t1"});
  n.Rewind(0, 2);  // a drops both: t0 shown nowhere now, t1 neither
  EXPECT_EQ(n.net().Outstanding(), 2u);
  n.Mine({0, 1, 2}, {"t0", "t1"});
  EXPECT_EQ(n.net().Outstanding(), 0u);
  n.Finish();
  EXPECT_EQ(n.run().counters.committed, 2u);
  EXPECT_EQ(n.run().commit.count(), 2u);
  EXPECT_EQ(n.run().commit_all.count(), 2u);
  for (int i = 0; i < kNodes; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(n.node(i).counters.committed, 2u);
    EXPECT_EQ(n.node(i).commit.count(), 2u);
    EXPECT_EQ(n.node(i).propagation.count(), 2u);
  }
}

// A mix's writes count once on their workload, at their first sight, however many nodes show
// them; a commit taken back on every node waits again on its workload too.
TEST(NetworkCommitsTest, AWorkloadsCommitsCountOnceAtTheFirstSight) {
  Network n;
  n.net().Track("n0", 0, 0, 0);
  n.net().Track("n1", 0, 0, 0);
  n.net().Track("x0", 0, 0, 1);
  n.net().Track("none", 0, 0);  // no workload: the run's alone
  n.Mine({0, 1, 2}, {"n0", "x0", "none"});
  n.Mine({0, 1}, {"n1"});
  n.Rewind(0, 1);
  n.Rewind(1, 1);  // n1 shown nowhere now
  n.Finish();
  EXPECT_EQ(n.run().counters.committed, 3u);
  EXPECT_EQ(n.workload(0).counters.committed, 1u);
  EXPECT_EQ(n.workload(0).counters.not_committed, 1u);
  EXPECT_EQ(n.workload(0).commit.count(), 1u);
  EXPECT_EQ(n.workload(1).counters.committed, 1u);
  EXPECT_EQ(n.workload(1).counters.not_committed, 0u);
  // The first sight's latency (node a's), before the others showed it.
  EXPECT_LT(n.workload(1).commit.max(), n.node(1).commit.min());
  EXPECT_LE(n.workload(1).commit.max(), n.run().commit.max());
}

// A write in doubt is settled by the first node that shows it, once, whether that block was
// read before or after the write was told to be in doubt.
TEST(NetworkCommitsTest, WritesInDoubtSettledOnceFromAnyNode) {
  Network n;
  n.Mine({1}, {"early"});
  n.net().TrackInDoubt("early");
  n.net().TrackInDoubt("late");
  n.net().TrackInDoubt("never");
  n.Mine({2, 0}, {"late"});
  n.Mine({0, 2}, {"early"});
  EXPECT_EQ(n.net().OutstandingInDoubt(), 1u);
  n.Finish();
  // Settled writes leave every watcher; only "never" is waited for on each.
  for (const CommitWatcher::Holding& h : n.net().WatchersHeld()) EXPECT_EQ(h.pending, 0u);
  EXPECT_EQ(n.run().counters.in_doubt_committed, 2u);
  EXPECT_EQ(n.run().counters.committed, 0u);
}

// The entries of writes some healthy node never shows leave at the keep time: what is held does
// not grow with the run.
TEST(NetworkCommitsTest, EntriesLeaveAtTheKeepTime) {
  Network n(/*keep_ns=*/1'000'000);
  for (int round = 0; round < 20; ++round) {
    const std::string tx = "t" + std::to_string(round);
    n.net().Track(tx, 0, 0);
    n.Mine({0}, {tx});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LE(n.net().Held(), 2u);
  n.Finish();
  // The nodes that never showed them wait for the last entries only.
  EXPECT_LE(n.net().WatchersHeld()[1].pending, 2u);
  EXPECT_LE(n.net().WatchersHeld()[2].pending, 2u);
  EXPECT_EQ(n.run().counters.committed, 20u);
  EXPECT_EQ(n.run().commit_all.count(), 0u);
  EXPECT_EQ(n.node(0).counters.committed, 20u);
}

}  // namespace
}  // namespace bench

namespace bench {
namespace {

// One watcher reads each block in full; the others take it from the shared cache by its hash.
// Each row gives one block to the nodes in `order` (each watcher done before the next node gets
// it; `fork` mines its own branch, `rewind` first drops that node's top block) and the blocks
// each node's watcher read in full by then: the first reader, a node ahead of the others, a
// fork (a hash no other watcher read) and a node back from it. Commits per node are as without
// a cache, and a single node has none.
TEST(NetworkCommitsTest, OneWatcherReadsEachBlockTheOthersTakeItFromTheCache) {
  struct Row {
    const char* what;
    std::vector<int> order;
    int fork = -1;
    int rewind = -1;
    std::array<int64_t, kNodes> read;
  };
  const Row rows[] = {
      {"node 0 first", {0, 1, 2}, -1, -1, {1, 0, 0}},
      {"node 2 ahead", {2, 0, 1}, -1, -1, {1, 0, 1}},
      {"node 1 on a fork of its own", {1, 0, 2}, 1, -1, {2, 1, 1}},
      {"node 1 back on the chain", {1}, -1, 1, {2, 1, 1}},
      {"after the fork", {1, 2, 0}, -1, -1, {2, 2, 1}},
  };
  Network n;
  for (const std::string& tx : Txs(5)) n.net().Track(tx, 0, 0);
  int block = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The row that only takes node 1 back mines the block the others have already.
    if (row.rewind < 0) ++block;
    const std::vector<std::string> txs = {"t" + std::to_string(block - 1)};
    for (int node : row.order) {
      if (node == row.rewind) n.chain(node).Rewind(1);
      n.chain(node).Mine(txs, node == row.fork ? "fork" : "");
      n.chain(node).Settle();
    }
    for (int i = 0; i < kNodes; ++i) EXPECT_EQ(n.chain(i).blocks_read(), row.read[i]) << i;
  }
  EXPECT_GT(n.net().CacheHeld().blocks, 0u);
  n.Finish();
  EXPECT_EQ(n.run().counters.committed, 4u);
  EXPECT_EQ(n.run().commit_all.count(), 4u);
  for (int i = 0; i < kNodes; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(n.node(i).counters.committed, 4u);
  }
  EXPECT_EQ(n.net().Stats().chain_changes, 1u);

  // One node: no cache, every block read from it.
  report::Recorder recorder;
  NodeFigures figures({"a"});
  auto chain = std::make_unique<FakeChain>();
  FakeChain* only = chain.get();
  TipInfo from;
  chain->Tip(&from);
  std::vector<NetworkCommits::Node> one;
  one.push_back({std::move(chain), from});
  NetworkCommits single(std::move(one), &recorder, &figures, 0, 60'000'000'000,
                        std::chrono::milliseconds(1));
  only->Mine({"x"});
  only->Settle();
  single.Stop();
  EXPECT_EQ(only->blocks_read(), 1);
  EXPECT_EQ(single.CacheHeld().blocks, 0u);
}

}  // namespace
}  // namespace bench
