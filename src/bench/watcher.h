// CommitWatcher: follows the node's new blocks and finds the run's accepted calls in them.
//
// A thread asks GetLastHeader every poll interval; for each height it has not seen it asks
// GetBlockHash and GetBlockOverview and looks up every transaction hash of the block in the
// table of accepted, uncommitted calls. A block can be seen before the answer of one of its
// calls arrives (instant mining), so the hashes of a block that match nothing are kept for a
// while and an accepted call is looked up there first. The watcher's calls go over a
// connection of their own and are not counted as load.
//
// Thread-safe.
#ifndef CHAINPERF_BENCH_WATCHER_H_
#define CHAINPERF_BENCH_WATCHER_H_

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "report/recorder.h"
#include "rpc.grpc.pb.h"

namespace bench {

class CommitWatcher {
 public:
  // Accepted calls tracked at most; later ones count as not committed.
  static constexpr size_t kMaxPending = 4'000'000;
  // How long the unmatched hashes of a block are kept.
  static constexpr int64_t kKeepUnmatchedNs = 60'000'000'000;

  // GetLastHeader on `channel`: the node's height, or the call's status.
  static grpc::Status LastHeight(grpc::Channel* channel, int64_t* height);

  // Starts following blocks above `from_height`.
  CommitWatcher(std::shared_ptr<grpc::Channel> channel, report::Recorder* recorder, int64_t from_height,
                std::chrono::milliseconds poll = std::chrono::milliseconds(20));
  ~CommitWatcher() { Stop(); }

  CommitWatcher(const CommitWatcher&) = delete;
  CommitWatcher& operator=(const CommitWatcher&) = delete;

  // An accepted call whose transaction has hash `hash`, due and sent at these run times.
  void Track(const std::string& hash, int64_t due_ns, int64_t sent_ns);
  // Accepted calls not yet seen in a block.
  uint64_t Outstanding() const;
  // Waits until nothing is outstanding, `deadline_ns` (run time) passes or `stop` is set.
  void WaitForCommits(int64_t deadline_ns, const std::atomic<bool>& stop) const;
  // Ends the thread. Idempotent.
  void Stop();

 private:
  struct Pending {
    int64_t due_ns;
    int64_t sent_ns;
  };
  struct Seen {
    int64_t seen_ns;
    int64_t block_time_s;
  };
  void Loop();
  // Reads block `height`; false when a call failed (tried again at the next poll).
  bool ReadBlock(int64_t height);

  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<types::grpcservice::Stub> stub_;
  report::Recorder* const recorder_;
  const std::chrono::milliseconds poll_;
  int64_t height_;  // the last height read; used by the thread only

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool stop_ = false;                                 // guarded by mu_
  std::unordered_map<std::string, Pending> pending_;  // guarded by mu_
  uint64_t untracked_ = 0;                            // guarded by mu_
  std::unordered_map<std::string, Seen> unmatched_;   // guarded by mu_
  std::deque<std::pair<int64_t, std::string>> unmatched_order_;  // guarded by mu_
  std::thread thread_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_WATCHER_H_
