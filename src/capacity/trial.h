// The trials of a capacity search against a node: each is bench's open-loop run
// (bench::OpenLoopRun) at the trial's rate for the warm-up and the measured time, judged
// (capacity/judge.h), and followed by a wait for the node to drain what it left.
//
// The wait: where the node answers GetMemPool, until its mempool holds no more than it did
// before the first trial (give or take kMempoolSlack), has stopped shrinking for
// kNoProgressNs, or Settings::settle has passed. Where it does not, the trial's own wait for
// its commits (up to --commit-timeout after its last arrival) is all there is; without commit
// tracking either, nothing is waited for.
//
// Not thread-safe: one thread runs the trials, one after another. The stop flags may be set
// from any thread.
#ifndef CHAINPERF_CAPACITY_TRIAL_H_
#define CHAINPERF_CAPACITY_TRIAL_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/chain_source.h"
#include "bench/open_loop_run.h"
#include "capacity/flags.h"
#include "capacity/judge.h"
#include "capacity/search.h"
#include "report/model/run.h"

namespace capacity {

inline constexpr int64_t kMempoolSlack = 10;
inline constexpr int64_t kNoProgressNs = 2'000'000'000;
inline constexpr int64_t kMempoolPollNs = 100'000'000;

// A mempool count that did not fit in a reply (client::kMaxReceiveBytes).
inline constexpr int64_t kMempoolTooLarge = INT64_MAX;

// How the node was let drain after a trial.
struct Drain {
  std::string how = "none";  // "mempool", "commits" (the trial's own wait) or "none"
  int64_t waited_ns = 0;
  int64_t mempool_left = -1;  // the count when the wait ended; -1 when not known
  bool settled = true;        // false when the wait ended before the mempool was back
};

struct Trial {
  int number = 0;  // from 1, in the order run
  TrialRequest request;
  int64_t warmup_ns = 0;
  int64_t measure_ns = 0;
  report::Run run;
  Judgement judgement;
  Drain drain;
};

class TrialRunner {
 public:
  // Trials of `settings` against the node at `ip`. `settings` and `stop` must outlive it.
  TrialRunner(std::string ip, const Settings& settings, bench::StopFlags* stop);

  // Prints the dial line on standard error and reads the node's mempool before the first
  // trial.
  void Begin();

  // Runs one trial: the confirming phase for Settings::confirm, the others for
  // Settings::trial, each after Settings::warmup.
  Trial Run(const TrialRequest& request);

  // The mempool before the first trial; -1 when the node does not answer GetMemPool.
  int64_t mempool_baseline() const { return baseline_; }

 private:
  // The node's mempool count, kMempoolTooLarge, or -1 when it does not answer.
  int64_t MempoolCount();
  Drain DrainAfter(const report::Run& run);

  const std::string ip_;
  const Settings& settings_;
  bench::StopFlags* const stop_;
  std::vector<std::string_view> args_;        // into settings_.arguments
  std::unique_ptr<bench::ChainSource> node_;  // the mempool's reader
  int64_t baseline_ = -1;
  std::vector<std::string> keys_to_read_;  // get: those the first trial wrote
  int number_ = 0;
};

}  // namespace capacity

#endif  // CHAINPERF_CAPACITY_TRIAL_H_
