// One open-loop bench run against a node: it owns the channels, the recorder, the request
// source, the sender, the commit watcher and the tickers, and runs them in order: Dial,
// ProbeNode, WriteKeysToRead, Start, Execute, Record. A process may make several, one after
// another (the capacity search does): each dials its own connections.
//
// Not thread-safe: one thread calls the steps in order. The stop flags are read by its
// threads and may be set from any thread.
#ifndef CHAINPERF_BENCH_OPEN_LOOP_RUN_H_
#define CHAINPERF_BENCH_OPEN_LOOP_RUN_H_

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/inputs.h"
#include "bench/network_commits.h"
#include "bench/sender.h"
#include "bench/watcher.h"
#include "bench/workload.h"
#include "metrics/run_metrics.h"
#include "report/model/recorder.h"
#include "report/model/run.h"
#include "report/model/summary.h"
#include "report/model/ticker.h"

namespace bench {

// Time 0 of a run's schedule, on both clocks.
struct Clocks {
  std::chrono::system_clock::time_point start_wall;
  int64_t start_mono_ns = 0;
};

// `start_at` when given, else `wall_now` plus the signers' head start (300 ms), moved on to
// the next whole second when `whole_second`; and the monotonic time of that instant, given
// that `wall_now` and `mono_now_ns` are one instant. A rate curve starts on a whole second:
// its seconds are then the wall clock's, which blocks' times count in, so a replayed history
// puts each second's transactions in a second of their own again.
Clocks StartClocks(std::optional<std::chrono::system_clock::time_point> start_at,
                   std::chrono::system_clock::time_point wall_now, int64_t mono_now_ns,
                   bool whole_second = false);

// `c` moved on by less than a second, so that `whole_second_at_ns` after its start is a whole
// second of the wall clock; `c` itself when whole_second_at_ns <= 0.
Clocks AlignClocks(Clocks c, int64_t whole_second_at_ns);

// What stops a run early: `stop` ends the arrivals and the waits (a signal, a failed
// threshold), `interrupted` records that a signal asked for it.
struct StopFlags {
  std::atomic<bool> stop{false};
  std::atomic<bool> interrupted{false};
  std::atomic<int> signal{0};  // the signal that interrupted, when one did
};

// An error when `ip` is not a usable node or list of nodes (client::SplitNodeList; at most
// NetworkCommits::kMaxNodes), when `plan` does not fit its count of nodes, or when
// `commit_quorum` (0: none) is more than its nodes, or given for one node.
common::Error CheckNodes(std::string_view ip, const RoutePlan& plan, int commit_quorum = 0);

class OpenLoopRun {
 public:
  // A run of `inputs` against the node at `ip` (or the nodes of a comma-separated list that
  // client::SplitNodeList reads without an error), `args` being the words after "bench" (for
  // the record). `stop` must outlive the run.
  OpenLoopRun(std::string_view ip, std::span<const std::string_view> args, Inputs inputs,
              StopFlags* stop);
  // Closes the run's connections when none of its calls is in flight. A call still in flight
  // may be answered at any time on the sender's threads, which record it and hand it to the
  // watcher: then the sender, the recorder and the watcher are left for the process's life.
  ~OpenLoopRun();

  OpenLoopRun(const OpenLoopRun&) = delete;
  OpenLoopRun& operator=(const OpenLoopRun&) = delete;

  // Prints the dial line ("grpc url: " and client::DialTarget) on standard error, unless
  // `print_target` is false, and makes a channel for each sender connection and the chain
  // source that the commit watcher reads through, on a connection of its own.
  void Dial(bool print_target = true);

  // Asks the node for its version (Version, for the record; a node that does not answer within
  // a second has none) and, unless commits are off or the workload reads, its last height; a
  // node that does not answer that turns commit tracking off with one line on standard error.
  void ProbeNode();

  // get without --keys-file: writes the keys to read first, with the first key; when the node
  // accepts none, says so in one line and reads one key that is not there.
  void WriteKeysToRead();

  // Starts the clocks and the recorder, then the request source, the commit watcher, the
  // sender and the tickers (seconds folded, progress lines, --abort-on-fail's judge); `live`
  // (may be null) reads the recorder when scraped.
  void Start(metrics::RunMetrics* live);

  // Sends until the schedule ends or a stop, then waits for the answers and the commits until
  // --commit-timeout after the last arrival, and stops the tickers. After a stop the answers
  // and commits get report::kStopGraceNs at most: what is still open then counts as unanswered,
  // or not committed.
  void Execute();

  // The record of the finished run: the recorder's figures and what the run knows of itself.
  report::Run Record();

  const Inputs& inputs() const { return in_; }
  // The keys the get workload reads: those given, or those WriteKeysToRead wrote.
  const std::vector<std::string>& keys_to_read() const { return keys_to_read_; }

  // Whether a failed threshold stopped the run (--abort-on-fail).
  bool aborted() const { return aborted_; }

 private:
  // The run's recorder: made by Start, read by Record.
  void StartRecorder(const Clocks& clocks);
  void StartTickers();

  const std::string ip_;
  // The nodes of ip_ (a comma-separated list, or one address): over several, the sender
  // routes each arrival (bench/router.h), a commit watcher follows each (NetworkCommits), and
  // the keys to read use the first.
  const std::vector<std::string> nodes_;
  const std::vector<std::string> arguments_;  // the words after the workload's name
  const Inputs in_;
  StopFlags* const stop_;
  const int connections_;
  const int signer_threads_;

  std::vector<std::shared_ptr<grpc::Channel>> channels_;                    // the first node's
  std::vector<std::vector<std::shared_ptr<grpc::Channel>>> node_channels_;  // per node
  // What the routed transport counts; left with the sender when calls stay in flight.
  std::unique_ptr<RouteCounts> route_counts_ = std::make_unique<RouteCounts>();
  std::unique_ptr<NodeFigures> node_figures_;        // over several nodes; left as route_counts_ is
  std::unique_ptr<KeyedRecorder> workload_figures_;  // a mix's, per workload; left likewise
  std::unique_ptr<ChainSource> chain_;               // the watcher's, once Start made it
  // Over several nodes: the chains of the others (their watchers'), and their tips at the start.
  std::vector<std::unique_ptr<ChainSource>> other_chains_;
  std::vector<TipInfo> other_from_;
  bool tracking_ = false;
  std::string node_version_;  // what the node's Version answered, printable; empty: nothing
  TipInfo from_;
  std::vector<std::string> keys_to_read_;

  std::unique_ptr<report::Recorder> recorder_;
  // A mix of writes and reads of one key space: what its reads should find; else null.
  std::unique_ptr<StalenessTracker> staleness_;
  Requests requests_;
  std::unique_ptr<Commits> watcher_;  // one node's CommitWatcher, or NetworkCommits
  Sender* sender_ = nullptr;  // destroyed only when no call is in flight (~OpenLoopRun)
  std::unique_ptr<report::Progress> progress_;
  std::unique_ptr<report::Ticker> judge_;
  std::atomic<bool> aborted_{false};

  int64_t active_end_ = 0;
  int64_t end_ = 0;
  uint64_t not_committed_ = 0;
  double active_cpu_s_ = 0;  // the process's CPU time over the arrival phase
  report::Watch watch_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_OPEN_LOOP_RUN_H_
