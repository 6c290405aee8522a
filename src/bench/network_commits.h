// NetworkCommits: commit tracking over several nodes, a CommitWatcher per node, each on its own
// connection, and one table that hears them all.
//
// A write's commit is its first sight on any node (Run::commit and Counters::committed, as for
// one node); with a quorum K its commit_k is its sight on the K-th node, and its commit_all its
// sight on the last node that stayed healthy (never ejected by the router so far; none when
// every node was ejected). Per node
// (NodeFigures): committed and commit (that node's own sight), its propagation lag (the first
// sight on any node to this node's) and its height lag (the blocks its tip was behind the
// highest tip of the nodes, at each of its watcher's polls; NodeFigures::HeightLag). Sights
// are taken in the order the watchers tell them, each no earlier than the one before it, so
// for every write commit <= commit_k <= commit_all and no propagation lag is negative.
//
// A commit taken back on a node (a chain change there) leaves that node's figures, and the
// write's commit when no node shows it any more; commit_k and commit_all once recorded stay.
// A write in doubt is settled by its first sight on any node.
//
// What it holds is bounded: a write's entry (about 100 bytes) from its Track until every
// healthy node showed it, or `keep_ns` after its first sight (the commit timeout), whichever is
// first; at most CommitWatcher::kMaxPending entries and writes in doubt; each watcher holds
// what CommitWatcher says, and a write whose entry left (or a write in doubt once settled) leaves
// the watchers still waiting for it (CommitWatcher::Forget), so the watcher of a dead node holds
// no more than the others. A node's sight after its write's entry left counts on that node
// (committed, commit) without a propagation lag.
//
// The watchers of two or more nodes share one BlockCache (bench/block_cache.h): the first to
// read a block reads its transactions, the others take them from the cache by the block's hash.
// One node's watcher has no cache and reads as CommitWatcher alone does.
//
// Thread-safe.
#ifndef CHAINPERF_BENCH_NETWORK_COMMITS_H_
#define CHAINPERF_BENCH_NETWORK_COMMITS_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/block_cache.h"
#include "bench/chain_source.h"
#include "bench/node_figures.h"
#include "bench/watcher.h"
#include "report/model/recorder.h"

namespace bench {

class NetworkCommits final : public Commits {
 public:
  // The most nodes whose commits are followed (a write's sights are one bit a node).
  static constexpr size_t kMaxNodes = 64;

  struct Node {
    std::unique_ptr<ChainSource> source;  // the node's chain, on a connection of its own
    TipInfo from;                         // its tip when the run began
  };
  // Follows `nodes` (at most kMaxNodes, in the run's order: NodeFigures' indexes), recording
  // into `recorder` and `figures` (both must outlive it). `quorum` 0: no commit_k. An entry
  // leaves `keep_ns` after its first sight at the latest.
  NetworkCommits(std::vector<Node> nodes, report::Recorder* recorder, NodeFigures* figures,
                 int quorum, int64_t keep_ns, std::chrono::milliseconds poll = CommitWatcher::kPoll,
                 CommitWatcher::TransactionSeen on_transaction = nullptr);
  ~NetworkCommits() override { Stop(); }

  NetworkCommits(const NetworkCommits&) = delete;
  NetworkCommits& operator=(const NetworkCommits&) = delete;

  // `node` was ejected: from now on a write's commit_all no longer waits for it.
  void Ejected(int node);

  void Track(const std::string& hash, int64_t due_ns, int64_t sent_ns, int key = -1) override;
  // A write's commit on its key is its first sight on any node, as the run's is.
  void RecordPerKey(KeyedRecorder* keyed) override { keyed_ = keyed; }
  void TrackInDoubt(const std::string& hash) override;
  // Accepted writes seen on no node yet.
  uint64_t Outstanding() const override;
  uint64_t OutstandingInDoubt() const override;
  // Waits until every tracked write was seen on every healthy node (or its entry left) and
  // every write in doubt was settled, `deadline_ns` passes or `stop` is set.
  void WaitForCommits(int64_t deadline_ns, const std::atomic<bool>& stop) const override;
  void Stop() override;
  // The watchers together: blocks read and chain changes added up, the most blocks behind,
  // their lags in one histogram.
  report::Watch Stats() const override;

  // What each node's watcher holds. REQUIRES: Stop was called.
  std::vector<CommitWatcher::Holding> WatchersHeld() const;
  // What the watchers' shared cache holds (nothing with one node).
  BlockCache::Holding CacheHeld() const;
  // Entries and writes in doubt held now (for the bounds above; the order the entries leave in
  // holds a write's hash for keep_ns after its first sight, at most kMaxPending).
  size_t Held() const;

 private:
  static constexpr int64_t kUnseen = INT64_MIN;
  struct Entry {
    int64_t due_ns;
    int64_t sent_ns;
    int64_t first_ns = kUnseen;  // the first sight on any node; kUnseen: none shows it now
    int64_t first_block_time_s = 0;
    int64_t last_ns = kUnseen;  // the latest sight so far
    uint64_t seen = 0;          // a bit per node that shows it
    int count = 0;              // of those bits
    bool k_recorded = false;
    int key = -1;  // in keyed_
  };
  // A watcher's findings, told with its node.
  class NodeSink final : public CommitSink {
   public:
    NodeSink(NetworkCommits* net, int node) : net_(net), node_(node) {}
    void Committed(const std::string& hash, int64_t due_ns, int64_t, int64_t seen_ns,
                   int64_t block_time_s) override {
      net_->Seen(node_, hash, due_ns, seen_ns, block_time_s);
    }
    void Retracted(const std::string& hash, int64_t due_ns, int64_t, int64_t seen_ns,
                   int64_t) override {
      net_->Unseen(node_, hash, due_ns, seen_ns);
    }
    void InDoubtCommitted(const std::string& hash) override { net_->Settled(hash); }
    void Tip(int64_t height) override { net_->TipOf(node_, height); }

   private:
    NetworkCommits* const net_;
    const int node_;
  };

  void Seen(int node, const std::string& hash, int64_t due_ns, int64_t seen_ns,
            int64_t block_time_s);
  void Unseen(int node, const std::string& hash, int64_t due_ns, int64_t seen_ns);
  void Settled(const std::string& hash);
  void TipOf(int node, int64_t height);
  // Records commit_all and drops the entry when every healthy node shows it. REQUIRES: mu_.
  bool Complete(std::unordered_map<std::string, Entry>::iterator it);
  // Drops the entries first seen more than keep_ns before `now_ns`. REQUIRES: mu_.
  void Expire(int64_t now_ns);
  // Tells the watchers of the nodes not in `seen` to stop waiting for `hash`. REQUIRES: mu_
  // (the watchers never call their sink with their own lock held).
  void ForgetElsewhere(const std::string& hash, uint64_t seen);

  report::Recorder* const recorder_;
  NodeFigures* const figures_;
  KeyedRecorder* keyed_ = nullptr;
  const int quorum_;
  const int64_t keep_ns_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool stopped_ = false;                               // guarded by mu_
  uint64_t healthy_ = 0;                               // a bit per node; guarded by mu_
  std::unordered_map<std::string, Entry> entries_;     // guarded by mu_
  std::deque<std::pair<int64_t, std::string>> order_;  // (first sight, hash); guarded by mu_
  std::unordered_set<std::string> in_doubt_;           // guarded by mu_
  uint64_t unseen_ = 0;                                // entries no node shows; guarded by mu_
  uint64_t untracked_ = 0;                             // writes past kMaxPending; guarded by mu_
  std::vector<int64_t> tips_;  // each node's last tip, -1 before its first; guarded by mu_

  std::vector<std::unique_ptr<NodeSink>> sinks_;
  std::unique_ptr<BlockCache> cache_;                     // null with one node
  std::vector<std::unique_ptr<CommitWatcher>> watchers_;  // last: their threads end first
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_NETWORK_COMMITS_H_
