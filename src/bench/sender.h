// Sender: sends each arrival at its intended time over C connections, never later on purpose
// and never earlier, with at most max_inflight calls in flight.
//
// One dispatcher thread (the caller of Run) takes each arrival's request and prepares its call
// ahead, sleeps to just before the arrival's intended time, spins the rest and then only
// starts the call (the send time it records is taken right before); an arrival that finds
// max_inflight calls in flight is dropped and counted, never delayed. The calls go through a
// Transport (bench/transport.h), whose threads deliver the answers; the sender records them
// (response time from the intended time, service time from the send) and hands accepted calls
// to the commit watcher. Requests go out as the bytes the source encoded, so nothing is encoded
// or signed on the sending path.
//
// Thread-safe: Run from one thread; Drain and Shutdown after Run.
#ifndef CHAINPERF_BENCH_SENDER_H_
#define CHAINPERF_BENCH_SENDER_H_

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/schedule.h"
#include "bench/source.h"
#include "bench/transport.h"
#include "bench/node_figures.h"
#include "bench/watcher.h"
#include "report/model/recorder.h"

namespace bench {

struct SenderSettings {
  // The kinds of call the run makes; a request names its own by number (Request::route).
  std::vector<Route> routes;
  uint64_t max_inflight = 20000;
  int pollers = 1;  // the gRPC transport's poller threads (the first constructor)
  // The dispatcher spins instead of sleeping the last this long before each arrival: a
  // sleep's wake-up comes late by a varying few microseconds even on an idle machine, which
  // at 10,000 arrivals a second is most of what makes the gaps between sends uneven.
  int64_t spin_ns = 20'000;
  // For measuring programs: called on the dispatcher with each call's send time (the run's
  // clock) right after it is sent. Null in the tool.
  std::function<void(int64_t sent_ns)> on_sent;
  // Checks the answers of reads that carry a ReadCheck; null: none are checked.
  StalenessTracker* staleness = nullptr;
  // Over several nodes: a call that left its node and got no answer (Unavailable, not
  // TransportAnswer::unsent) is in doubt, and the watcher settles it from the blocks.
  bool in_doubt = false;
  // Over several nodes: each node's figures (may be null); must outlive the sender's calls.
  NodeFigures* node_figures = nullptr;
  // A mix: each workload's figures, keyed by a call's route (the mix entry); null otherwise.
  // Must outlive the sender's calls. Arrivals the sender never took a request for (not sent at
  // the schedule's end) have no workload and count in the run's figures alone.
  KeyedRecorder* workload_figures = nullptr;
};

// Returns at the monotonic time `until_ns` (report::NowNs clock) or soon after `stop` is set:
// sleeps to `spin_ns` before it, then spins. The dispatcher's wait for each arrival.
void WaitUntil(int64_t until_ns, int64_t spin_ns, const std::atomic<bool>& stop);

// Makes the sender's transport, which hands its answers to the given function.
using TransportMaker = std::function<std::unique_ptr<Transport>(AnswerFn answered)>;

// `watcher` (may be null) gets the accepted calls.
class Sender {
 public:
  // Over gRPC C++: `channels` carry the calls in turn.
  Sender(std::vector<std::shared_ptr<grpc::Channel>> channels, SenderSettings settings,
         report::Recorder* recorder, Commits* watcher);
  // Over the transport `make` makes.
  Sender(const TransportMaker& make, SenderSettings settings, report::Recorder* recorder,
         Commits* watcher);
  ~Sender();

  // Sends the arrivals of `schedule` with the requests of `source` until the schedule ends or
  // `stop` is set; returns the run time at which it stopped offering. Once the schedule's end
  // has passed by kEndSlackNs, the arrivals not yet started are offered and counted as not sent
  // (the sender was behind), never sent later: a run ends at its planned time.
  static constexpr int64_t kEndSlackNs = 100'000'000;
  int64_t Run(Schedule* schedule, RequestSource* source, const std::atomic<bool>& stop);

  // Waits until every call is answered, `deadline_ns` (run time) passes or `stop` is set.
  void Drain(int64_t deadline_ns, const std::atomic<bool>& stop) const;

 private:
  // Records an answered call; on a transport thread.
  void Answered(TransportCall& call, const TransportAnswer& answer);
  // Waits until the monotonic time `until_ns`, or 50 ms: in the transport when it has work of
  // its own to do meanwhile, else asleep.
  void Idle(int64_t until_ns) const;
  // A call of `request`, ready to start.
  TransportCall* Prepare(Request* request, uint64_t seq);

  const SenderSettings settings_;
  report::Recorder* const recorder_;
  Commits* const watcher_;
  std::unique_ptr<Transport> transport_;  // last: its threads end before the rest goes
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_SENDER_H_
