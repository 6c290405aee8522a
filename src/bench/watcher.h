// CommitWatcher: follows the node's new blocks and finds the run's accepted calls in them.
//
// A thread asks the node for its tip every poll interval and reads the blocks above the last
// one it read (ChainSource: ranges of blocks, several reads in flight, or one block at a time on
// a node without GetBlocks), looking up every transaction hash of each block in the table of
// accepted, uncommitted calls. A call's commit latency runs from its intended time to the moment
// the answer carrying its block arrived. A block can be read before the answer of one of its
// calls arrives (instant mining), so the hashes of a block that match nothing are kept for a
// while and an accepted call is looked up there first.
//
// It keeps the hashes of the blocks it read (all that hold commits of the run not yet final,
// and the newest kKeptHashes others). When the tip goes below the last block read, the tip's
// hash is not the one read at its height, or a new block's parent is not the block read below
// it (a fork, a restarted node), it finds the highest block both chains share, takes the
// commits of the blocks above it back (they wait again, and are found again if the new chain
// holds them, so a call committed in both branches counts once) and reads on from there.
//
// What it holds is bounded whatever the run's length (Held): at most kMaxPending calls waiting
// for their block; the newest kMaxKeptCommits commits (older ones are final: a chain change no
// longer takes them back); the hashes of the blocks that hold those and of the newest
// kKeptHashes others (up to twice that many between trims); and at most kMaxUnmatched hashes
// seen in blocks before their call was tracked, or sent by others, for kKeepUnmatchedNs.
//
// Its own lag is measured: for every block, the time from the poll that first saw the tip reach
// its height to the read of the block, and the most blocks the tip was ahead of the reads.
//
// The watcher's calls go through its ChainSource, on a connection of their own
// (client::Connection::Watcher), and are not counted as load. A watcher knows only its source,
// its recorder (the run's clock) and its sink (CommitSink: where what it finds goes; the
// recorder itself when none is given): one watcher per node is one source per node, and over
// several nodes one sink (bench/network_commits.h) hears them all.
//
// Over several nodes of one chain the watchers may share a BlockCache (bench/block_cache.h):
// each block this watcher reads in full goes there, and the blocks from the tip's hash down
// through the parents that the cache holds are taken from it (seen when the poll that showed
// that tip came back) without a call; only the heights below those are read from the node. One
// watcher of a network reads each block's transactions; the others poll their tips.
//
// Thread-safe.
#ifndef CHAINPERF_BENCH_WATCHER_H_
#define CHAINPERF_BENCH_WATCHER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/chain_source.h"
#include "bench/keyed_recorder.h"
#include "report/model/recorder.h"
#include "report/model/run.h"

namespace bench {

class BlockCache;

// Where a watcher's findings go, on its thread (and on the thread of Track for a call seen in a
// block before it was tracked).
class CommitSink {
 public:
  virtual ~CommitSink() = default;
  // A tracked call (due and sent at these run times) seen in a block at `seen_ns`.
  virtual void Committed(const std::string& hash, int64_t due_ns, int64_t sent_ns, int64_t seen_ns,
                         int64_t block_time_s) = 0;
  // A commit told earlier whose block left the node's chain: the call waits again.
  virtual void Retracted(const std::string& hash, int64_t due_ns, int64_t sent_ns, int64_t seen_ns,
                         int64_t block_time_s) = 0;
  // A write in doubt seen in a block.
  virtual void InDoubtCommitted(const std::string& hash) = 0;
  // The node's tip at a poll that got one.
  virtual void Tip(int64_t /*height*/) {}
};

// What a run's commit tracking offers the sender and the run: one node's watcher, or the
// watchers of a network together (bench/network_commits.h).
class Commits {
 public:
  virtual ~Commits() = default;
  // An accepted call whose transaction has hash `hash`, due and sent at these run times, of
  // `key` in the keyed recorder RecordPerKey set (a mix's workload; -1: none). Every override
  // has the same default.
  virtual void Track(const std::string& hash, int64_t due_ns, int64_t sent_ns, int key = -1) = 0;
  // Where the commits of calls tracked with a key are recorded again (and taken back again),
  // once for the run however many nodes show them; null: nowhere. REQUIRES: called before the
  // first Track; `keyed` outlives the tracking.
  virtual void RecordPerKey(KeyedRecorder* keyed) = 0;
  // A write in doubt (it left a node and got no answer; bench/transport.h): settled when a
  // block shows it (Recorder::InDoubtCommitted), or not by the end. A settled write stays
  // settled through a chain change.
  virtual void TrackInDoubt(const std::string& hash) = 0;
  // Accepted calls not yet seen in a block.
  virtual uint64_t Outstanding() const = 0;
  // Writes in doubt not yet seen in a block.
  virtual uint64_t OutstandingInDoubt() const = 0;
  // Waits until nothing is outstanding, `deadline_ns` (run time) passes or `stop` is set.
  virtual void WaitForCommits(int64_t deadline_ns, const std::atomic<bool>& stop) const = 0;
  // Ends the threads and the calls under way. Idempotent.
  virtual void Stop() = 0;
  // What the watching measured of itself. REQUIRES: Stop was called.
  virtual report::Watch Stats() const = 0;
};

class CommitWatcher final : public Commits {
 public:
  // Accepted calls tracked at most; later ones count as not committed.
  static constexpr size_t kMaxPending = 4'000'000;
  // Commits kept so that a chain change can take them back: the newest this many (about 120
  // bytes each, 12 MB in all). Older ones are final: 17 s of commits at 6,000 a second, a
  // bound a steady run reaches within its first minute.
  static constexpr size_t kMaxKeptCommits = 100'000;
  // Hashes of blocks without the run's commits kept for finding where chains part.
  static constexpr size_t kKeptHashes = 10'000;
  // How long the unmatched hashes of a block are kept, and how many at most (the oldest go
  // first).
  static constexpr int64_t kKeepUnmatchedNs = 60'000'000'000;
  static constexpr size_t kMaxUnmatched = 100'000;
  static constexpr std::chrono::milliseconds kPoll{10};

  // Starts following, through `source` (one node's chain, read by nothing else while the watcher
  // runs), the blocks above `from` (the tip when the run began).
  // `on_transaction` (may be null) is called on the watcher's thread with every transaction of
  // every block read, in the block's order, and the run time the block was seen. `sink` (may be
  // null: `recorder` itself) gets the commits, must outlive the watcher, and `recorder` gives
  // the run's clock. `cache` (may be null: none) is shared with the watchers of the other nodes
  // of one chain and must outlive the watcher.
  using TransactionSeen = std::function<void(const std::string& hash, int64_t seen_ns)>;
  CommitWatcher(std::unique_ptr<ChainSource> source, report::Recorder* recorder, TipInfo from,
                std::chrono::milliseconds poll = kPoll, TransactionSeen on_transaction = nullptr,
                CommitSink* sink = nullptr, BlockCache* cache = nullptr);
  ~CommitWatcher() override { Stop(); }

  CommitWatcher(const CommitWatcher&) = delete;
  CommitWatcher& operator=(const CommitWatcher&) = delete;

  // An accepted call whose transaction has hash `hash`, due and sent at these run times; it is
  // recorded on `key` of the keyed recorder too when one is set (a mix's workload): not
  // committed until its block is seen, then committed.
  void Track(const std::string& hash, int64_t due_ns, int64_t sent_ns, int key = -1) override;
  void RecordPerKey(KeyedRecorder* keyed) override { keyed_ = keyed; }
  void TrackInDoubt(const std::string& hash) override;
  // Stops waiting for `hash` (tracked or in doubt): others settled it, and a sight of it on this
  // node no longer counts (NetworkCommits: a node ejected, or its entry gone).
  void Forget(const std::string& hash);
  uint64_t Outstanding() const override;
  uint64_t OutstandingInDoubt() const override;
  void WaitForCommits(int64_t deadline_ns, const std::atomic<bool>& stop) const override;
  void Stop() override;
  report::Watch Stats() const override;

  // The sizes of what the watcher holds, each bounded (above).
  struct Holding {
    size_t pending = 0;       // accepted calls waiting for their block
    size_t unmatched = 0;     // hashes seen in blocks before their call was tracked, or others'
    size_t kept_blocks = 0;   // hashes of blocks read
    size_t kept_commits = 0;  // commits a chain change can take back
    size_t commit_room = 0;   // commits the kept blocks have memory for
  };
  // REQUIRES: Stop was called.
  Holding Held() const;

 private:
  struct Pending {
    int64_t due_ns;
    int64_t sent_ns;
    int key;  // Track's, -1 for none
  };
  struct Seen {
    int64_t seen_ns;
    int64_t block_time_s;
    int64_t height;
  };
  struct Commit {
    std::string hash;
    int64_t due_ns;
    int64_t sent_ns;
    int64_t seen_ns;
    int64_t block_time_s;
    int key;
  };
  // A block read: its hash and the run's commits in it.
  struct Kept {
    int64_t height;
    std::string hash;
    std::vector<Commit> commits;
  };

  void Loop();
  // Records `c` as committed, or takes it back, on the recorder and on its key.
  void Record(const Commit& c);
  void Retract(const Commit& c);
  // One poll: the tip, a chain change, the blocks up to the tip. True when there is more to
  // read at once.
  bool Round();
  // The blocks above height_ up to `tip`, seen at `now_ns`: the top ones from cache_, the rest
  // read from the node (and put in cache_).
  std::vector<BlockInfo> ReadShared(const TipInfo& tip, int64_t now_ns);
  void Apply(const BlockInfo& block);
  // Finds where the node's chain parts from the blocks read, at or below `upper`, and goes
  // back there. False when a call failed (tried again at the next poll).
  bool ChainChanged(int64_t upper);
  // Takes back the commits of the blocks above `fork` and reads on from it.
  void Abandon(int64_t fork);
  // The kept block at `height`, or null.
  const Kept* KeptAt(int64_t height) const;
  // Moves commits found by Track into their kept blocks. REQUIRES: mu_ held.
  void KeepLateCommits();
  void Trim();

  // The sink of a watcher given none: the run's recorder.
  class RecorderSink final : public CommitSink {
   public:
    explicit RecorderSink(report::Recorder* recorder) : recorder_(recorder) {}
    void Committed(const std::string&, int64_t due_ns, int64_t sent_ns, int64_t seen_ns,
                   int64_t block_time_s) override {
      recorder_->Committed(due_ns, sent_ns, seen_ns, block_time_s);
    }
    void Retracted(const std::string&, int64_t due_ns, int64_t sent_ns, int64_t seen_ns,
                   int64_t block_time_s) override {
      recorder_->Retract(due_ns, sent_ns, seen_ns, block_time_s);
    }
    void InDoubtCommitted(const std::string&) override { recorder_->InDoubtCommitted(); }

   private:
    report::Recorder* const recorder_;
  };

  std::unique_ptr<ChainSource> source_;
  report::Recorder* const recorder_;
  KeyedRecorder* keyed_ = nullptr;
  RecorderSink recorder_sink_;
  CommitSink* const sink_;
  BlockCache* const cache_;
  const std::chrono::milliseconds poll_;
  const TransactionSeen on_transaction_;

  // Used by the thread only (and by Stats after Stop).
  int64_t height_;         // the last height read
  std::deque<Kept> kept_;  // ascending heights
  size_t kept_commits_ = 0;
  // The commits of blocks at or below this height are final (kMaxKeptCommits).
  int64_t final_height_ = INT64_MIN;
  // kept_ is trimmed when it grows past this, so each block is moved a bounded number of times.
  size_t trim_at_ = 2 * kKeptHashes;
  int64_t last_tip_ = 0;
  std::deque<std::pair<int64_t, int64_t>> tip_seen_;  // (height, NowNs of the poll that saw it)
  report::Watch stats_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool stop_ = false;                                            // guarded by mu_
  std::unordered_map<std::string, Pending> pending_;             // guarded by mu_
  std::unordered_set<std::string> in_doubt_;                     // guarded by mu_
  uint64_t untracked_ = 0;                                       // guarded by mu_
  std::unordered_map<std::string, Seen> unmatched_;              // guarded by mu_
  std::deque<std::pair<int64_t, std::string>> unmatched_order_;  // guarded by mu_
  std::vector<std::pair<int64_t, Commit>> late_commits_;         // (height, commit); guarded by mu_
  std::thread thread_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_WATCHER_H_
