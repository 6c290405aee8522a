// Sender: sends each arrival at its intended time over C connections, never later on purpose
// and never earlier, with at most max_inflight calls in flight.
//
// One dispatcher thread (the caller of Run) takes each arrival's request and prepares its call
// ahead, sleeps to just before the arrival's intended time, spins the rest and then only
// starts the call (the send time it records is taken right before); an arrival that finds
// max_inflight calls in flight is dropped and counted, never delayed. The answers come on one
// completion queue per poller thread, which records them (response time from the intended time,
// service time from the send) and hands accepted calls to the commit watcher. Requests go out as
// the bytes the source encoded (a generic call), so nothing is encoded or signed on the sending
// path.
//
// Thread-safe: Run from one thread; Drain and Shutdown after Run.
#ifndef CHAINPERF_BENCH_SENDER_H_
#define CHAINPERF_BENCH_SENDER_H_

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "report/recorder.h"
#include "bench/schedule.h"
#include "bench/source.h"
#include "bench/watcher.h"

namespace bench {

// How an answer's bytes are read.
enum class ReplyKind {
  kReply,      // types.Reply: isOk, msg (SendTransaction, QueryChain)
  kReplyHash,  // types.ReplyHash: accepted, the hash tracked for commits (SendToAddress)
};

struct SenderSettings {
  std::string method;  // "/types.grpcservice/SendTransaction"
  ReplyKind reply = ReplyKind::kReply;
  uint64_t max_inflight = 20000;
  int pollers = 1;
  // The dispatcher spins instead of sleeping the last this long before each arrival: a
  // sleep's wake-up comes late by a varying few microseconds even on an idle machine, which
  // at 10,000 arrivals a second is most of what makes the gaps between sends uneven.
  int64_t spin_ns = 20'000;
  // For measuring programs: called on the dispatcher with each call's send time (the run's
  // clock) right after it is sent. Null in the tool.
  std::function<void(int64_t sent_ns)> on_sent;
};

// Returns at the monotonic time `until_ns` (report::NowNs clock) or soon after `stop` is set:
// sleeps to `spin_ns` before it, then spins. The dispatcher's wait for each arrival.
void WaitUntil(int64_t until_ns, int64_t spin_ns, const std::atomic<bool>& stop);

// `channels` carry the calls in turn; `watcher` (may be null) gets the accepted calls.
class Sender {
 public:
  Sender(std::vector<std::shared_ptr<grpc::Channel>> channels, SenderSettings settings,
         report::Recorder* recorder, CommitWatcher* watcher);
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
  struct Call;
  void Poll(int index);
  // A call of `request` on its connection and queue, ready to start.
  Call* Prepare(Request* request, uint64_t seq);

  std::vector<std::shared_ptr<grpc::Channel>> channels_;
  std::vector<std::unique_ptr<grpc::GenericStub>> stubs_;
  const SenderSettings settings_;
  report::Recorder* const recorder_;
  CommitWatcher* const watcher_;
  std::vector<std::unique_ptr<grpc::CompletionQueue>> queues_;
  std::vector<std::thread> pollers_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_SENDER_H_
