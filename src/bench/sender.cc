#include "bench/sender.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>

#include "common.pb.h"
#include "report/model/recorder.h"

namespace bench {
namespace {

// Sleeps until the monotonic time `until_ns` (report::NowNs clock) or 50 ms, whichever is
// first, so that a stop request is seen soon.
void SleepUntil(int64_t until_ns) {
  const int64_t now = report::NowNs();
  if (until_ns <= now) return;
  const int64_t t = std::min(until_ns, now + 50'000'000);
  timespec ts{static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

}  // namespace

void WaitUntil(int64_t until_ns, int64_t spin_ns, const std::atomic<bool>& stop) {
  while (!stop.load(std::memory_order_relaxed) && report::NowNs() < until_ns - spin_ns) {
    SleepUntil(until_ns - spin_ns);
  }
  while (!stop.load(std::memory_order_relaxed) && report::NowNs() < until_ns) {
  }
}

Sender::Sender(std::vector<std::shared_ptr<grpc::Channel>> channels, SenderSettings settings,
               report::Recorder* recorder, Commits* watcher)
    : Sender(
          [&channels, &settings](AnswerFn answered) {
            return NewGrpcTransport(std::move(channels), MethodsOf(settings.routes),
                                    settings.pollers, std::move(answered));
          },
          settings, recorder, watcher) {}

Sender::Sender(const TransportMaker& make, SenderSettings settings, report::Recorder* recorder,
               Commits* watcher)
    : settings_(std::move(settings)), recorder_(recorder), watcher_(watcher) {
  transport_ =
      make([this](TransportCall& call, const TransportAnswer& answer) { Answered(call, answer); });
}

Sender::~Sender() = default;

void Sender::Idle(int64_t until_ns) const {
  if (!transport_->Wait(std::min(until_ns, report::NowNs() + 50'000'000))) SleepUntil(until_ns);
}

TransportCall* Sender::Prepare(Request* request, uint64_t seq) {
  TransportCall* call = transport_->Prepare(request->route, request->bytes, seq, request->key);
  call->route = request->route;
  call->check = request->check;
  call->hash = std::move(request->hash);
  return call;
}

int64_t Sender::Run(Schedule* schedule, RequestSource* source, const std::atomic<bool>& stop) {
  // Wake-ups as close to the asked time as the kernel can, not 50 us later.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  const int64_t base = report::NowNs() - recorder_->Now();  // the monotonic time of time 0
  // A sender a moment behind at the end still sends; one further behind stops there.
  const int64_t end = base + schedule->end_ns() + kEndSlackNs;
  // The arrivals from `a` on, which the sender did not reach before the schedule ended.
  const auto not_sent = [&](std::optional<Arrival> a) {
    transport_->Flush();  // what was started leaves
    for (; a; a = schedule->Next()) {
      recorder_->Offered(a->due_ns);
      recorder_->NotSent();
    }
    return recorder_->Now();
  };
  Request request;
  while (!stop.load(std::memory_order_relaxed)) {
    std::optional<Arrival> a = schedule->Next();
    if (!a) break;
    const int64_t due = base + a->due_ns;
    if (report::NowNs() >= end) return not_sent(a);
    // Everything but the send itself is done before the arrival's time: the signed write is
    // taken and the call prepared, so that at due only the send is left.
    bool waited = false;
    while (!source->TryTake(a->seq, &request)) {
      if (!waited) transport_->Flush();
      waited = true;
      if (stop.load(std::memory_order_relaxed)) break;
      if (report::NowNs() >= end) return not_sent(a);
      Idle(report::NowNs() + 20'000);
    }
    if (stop.load(std::memory_order_relaxed)) break;
    // Late because of signing: the write was not ready when its time came.
    const bool signing_late = waited && report::NowNs() > due;
    // Not prepared when the arrival will likely be dropped: under overload that is most of
    // them, and a call prepared for nothing costs as much as one sent.
    TransportCall* call =
        recorder_->InFlight() < settings_.max_inflight ? Prepare(&request, a->seq) : nullptr;
    if (report::NowNs() < due) transport_->Flush();  // what was started leaves before the wait
    while (!stop.load(std::memory_order_relaxed) && report::NowNs() < due - settings_.spin_ns) {
      Idle(due - settings_.spin_ns);
    }
    WaitUntil(due, settings_.spin_ns, stop);
    if (stop.load(std::memory_order_relaxed)) {
      if (call != nullptr) transport_->Discard(call);  // prepared, never started
      break;
    }
    if (recorder_->InFlight() >= settings_.max_inflight) {
      if (call != nullptr) transport_->Discard(call);
      recorder_->Offered(a->due_ns);
      recorder_->Dropped(a->due_ns);
      if (settings_.workload_figures != nullptr) settings_.workload_figures->Dropped(request.route);
      continue;
    }
    if (call == nullptr) call = Prepare(&request, a->seq);
    call->due_ns = a->due_ns;
    recorder_->AddInFlight(1);
    const int64_t sent_ns = recorder_->Now();
    call->sent_ns = sent_ns;
    const int node = call->node;
    const uint32_t route = call->route;
    // The call may be answered (and deleted) from here on.
    transport_->Start(call);
    if (settings_.node_figures != nullptr && node >= 0) settings_.node_figures->Sent(node);
    recorder_->Offered(a->due_ns);
    recorder_->Sent(a->due_ns, sent_ns, signing_late);
    if (settings_.workload_figures != nullptr) {
      settings_.workload_figures->SentArrival(route, a->due_ns, sent_ns, signing_late);
    }
    if (settings_.on_sent) settings_.on_sent(sent_ns);
  }
  transport_->Flush();
  return recorder_->Now();
}

void Sender::Drain(int64_t deadline_ns, const std::atomic<bool>& stop) const {
  while (recorder_->InFlight() > 0 && !stop.load(std::memory_order_relaxed) &&
         recorder_->Now() < deadline_ns) {
    Idle(report::NowNs() + 2'000'000);
  }
}

void Sender::Answered(TransportCall& call, const TransportAnswer& answer) {
  // Per answering thread: the messages are parsed into the same objects each time.
  thread_local types::Reply reply;
  thread_local types::ReplyHash reply_hash;
  const int64_t done = recorder_->Now();
  report::Outcome outcome = report::Outcome::kFailed;
  int code = answer.code;
  std::string_view refusal;
  if (code == 0) {
    if (settings_.routes[call.route].reply == ReplyKind::kReply) {
      if (reply.ParseFromArray(answer.reply.data(), static_cast<int>(answer.reply.size()))) {
        outcome = reply.isok() ? report::Outcome::kAccepted : report::Outcome::kRefused;
        refusal = reply.msg();
        if (reply.isok() && call.check && settings_.staleness != nullptr) {
          if (std::optional<StaleRead> stale =
                  settings_.staleness->Check(*call.check, reply.msg())) {
            recorder_->StaleRead(stale->staleness_ns);
            if (settings_.workload_figures != nullptr) {
              settings_.workload_figures->StaleRead(call.route, stale->staleness_ns);
            }
            if (settings_.node_figures != nullptr && call.node >= 0) {
              settings_.node_figures->StaleRead(call.node, stale->staleness_ns);
            }
          }
        }
      } else {
        code = grpc::StatusCode::INTERNAL;  // an answer that does not decode
      }
    } else if (reply_hash.ParseFromArray(answer.reply.data(),
                                         static_cast<int>(answer.reply.size()))) {
      outcome = report::Outcome::kAccepted;
      call.hash = reply_hash.hash();
    } else {
      code = grpc::StatusCode::INTERNAL;
    }
  }
  recorder_->Answered(outcome, code, refusal, call.due_ns, call.sent_ns, done);
  NodeFigures* const nodes = call.node >= 0 ? settings_.node_figures : nullptr;
  if (nodes != nullptr) {
    nodes->Answered(call.node, outcome, code, done - call.due_ns, done - call.sent_ns);
  }
  KeyedRecorder* const workloads = settings_.workload_figures;
  if (workloads != nullptr) {
    workloads->Answered(call.route, outcome, code, done - call.due_ns, done - call.sent_ns);
  }
  if (settings_.in_doubt && code == grpc::StatusCode::UNAVAILABLE && !answer.unsent) {
    recorder_->InDoubt();
    if (nodes != nullptr) nodes->InDoubt(call.node);
    if (watcher_ != nullptr && !call.hash.empty()) watcher_->TrackInDoubt(call.hash);
  }
  if (outcome == report::Outcome::kAccepted && watcher_ != nullptr && !call.hash.empty()) {
    watcher_->Track(call.hash, call.due_ns, call.sent_ns,
                    workloads != nullptr ? static_cast<int>(call.route) : -1);
  }
  recorder_->AddInFlight(-1);
}

}  // namespace bench
