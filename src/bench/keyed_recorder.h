// KeyedRecorder: a run's figures again under each key of one dimension (report::KeyedFigures),
// recorded as the calls are sent and answered: the nodes of a network (bench/node_figures.h)
// or the workloads of a mix (keyed by the entries' names, a call's key its route). Each event
// is recorded by whoever sees it, on the key it belongs to; what a dimension does not keep is
// never recorded on it (a mix has nothing rerouted per workload, a node no offered arrivals).
//
// Thread-safe: a lock per key (the sender's thread sends, the transports' threads answer, the
// watcher's thread sees commits); keys stay apart, so the locks are rarely contended.
#ifndef CHAINPERF_BENCH_KEYED_RECORDER_H_
#define CHAINPERF_BENCH_KEYED_RECORDER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "report/model/recorder.h"
#include "report/model/run.h"

namespace bench {

class KeyedRecorder {
 public:
  // One entry per key, in this order.
  explicit KeyedRecorder(const std::vector<std::string>& keys);

  // An arrival of `key` dropped at the in-flight cap (offered and dropped).
  void Dropped(int key);
  // A call sent to `key` (a node: only its sent count).
  void Sent(int key);
  // An arrival of `key` offered and sent at `sent_ns`: its lateness and late counts as
  // report::Recorder::Sent keeps them.
  void SentArrival(int key, int64_t due_ns, int64_t sent_ns, bool signing_late);
  void Rerouted(int key);
  // The answer of a call of `key` (response and service times in nanoseconds).
  void Answered(int key, report::Outcome outcome, int code, int64_t response_ns,
                int64_t service_ns);
  // A call of `key` that left its node and got no answer (bench/sender.h's in doubt).
  void InDoubt(int key);
  // A stale read of `key` (bench/staleness.h), its staleness `ns`.
  void StaleRead(int key, int64_t ns);
  // An accepted call of `key` whose commit is looked for: not committed until Committed.
  void Tracked(int key);
  // A tracked call of `key` seen committed (its commit and block latencies, report::Recorder's),
  // and one such commit taken back by a chain change (not committed again).
  void Committed(int key, int64_t commit_ns, int64_t commit_block_ns);
  void Retract(int key, int64_t commit_ns, int64_t commit_block_ns);
  // A node's own sight of a write (`key` a node): seen `commit_ns` after its intended time and
  // `propagation_ns` after its first sight on any node (none: not known), and such a sight
  // taken back. The node's not_committed is worked out at the end (bench/network_commits.h).
  void SeenOnNode(int key, int64_t commit_ns, std::optional<int64_t> propagation_ns);
  void UnseenOnNode(int key, int64_t commit_ns, std::optional<int64_t> propagation_ns);
  // A poll of node `key`'s tip, `blocks` below the highest tip of the nodes.
  void HeightLag(int key, int64_t blocks);
  // The figures so far, in the keys' order.
  std::vector<report::KeyedFigures> Take() const;

 private:
  struct Key {
    mutable std::mutex mu;
    report::KeyedFigures figures;  // guarded by mu
  };
  std::vector<std::unique_ptr<Key>> keys_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_KEYED_RECORDER_H_
