#include "bench/sender.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>

#include "common.pb.h"
#include "report/recorder.h"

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

grpc::ByteBuffer ToBuffer(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

bool ToString(const grpc::ByteBuffer& buffer, std::string* out) {
  std::vector<grpc::Slice> slices;
  if (!buffer.Dump(&slices).ok()) return false;
  out->clear();
  for (const grpc::Slice& s : slices) {
    out->append(reinterpret_cast<const char*>(s.begin()), s.size());
  }
  return true;
}

}  // namespace

void WaitUntil(int64_t until_ns, int64_t spin_ns, const std::atomic<bool>& stop) {
  while (!stop.load(std::memory_order_relaxed) && report::NowNs() < until_ns - spin_ns) {
    SleepUntil(until_ns - spin_ns);
  }
  while (!stop.load(std::memory_order_relaxed) && report::NowNs() < until_ns) {
  }
}

struct Sender::Call {
  grpc::ClientContext context;  // empty: no deadline, no metadata
  grpc::ByteBuffer reply;
  grpc::Status status;
  std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader;
  int64_t due_ns = 0;
  int64_t sent_ns = 0;
  std::string hash;
};

Sender::Sender(std::vector<std::shared_ptr<grpc::Channel>> channels, SenderSettings settings,
               report::Recorder* recorder, CommitWatcher* watcher)
    : channels_(std::move(channels)),
      settings_(std::move(settings)),
      recorder_(recorder),
      watcher_(watcher) {
  for (const auto& ch : channels_) stubs_.push_back(std::make_unique<grpc::GenericStub>(ch));
  const int pollers = std::max(1, settings_.pollers);
  for (int i = 0; i < pollers; ++i) queues_.push_back(std::make_unique<grpc::CompletionQueue>());
  for (int i = 0; i < pollers; ++i) pollers_.emplace_back([this, i] { Poll(i); });
}

Sender::~Sender() {
  for (auto& q : queues_) q->Shutdown();
  for (std::thread& t : pollers_) t.join();
}

Sender::Call* Sender::Prepare(Request* request, uint64_t seq) {
  auto* call = new Call;
  call->hash = std::move(request->hash);
  grpc::ByteBuffer buffer = ToBuffer(request->bytes);
  grpc::CompletionQueue* cq = queues_[seq % queues_.size()].get();
  call->reader =
      stubs_[seq % stubs_.size()]->PrepareUnaryCall(&call->context, settings_.method, buffer, cq);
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
      waited = true;
      if (stop.load(std::memory_order_relaxed)) return recorder_->Now();
      if (report::NowNs() >= end) return not_sent(a);
      SleepUntil(report::NowNs() + 20'000);
    }
    // Late because of signing: the write was not ready when its time came.
    const bool signing_late = waited && report::NowNs() > due;
    // Not prepared when the arrival will likely be dropped: under overload that is most of
    // them, and a call prepared for nothing costs as much as one sent.
    Call* call =
        recorder_->InFlight() < settings_.max_inflight ? Prepare(&request, a->seq) : nullptr;
    WaitUntil(due, settings_.spin_ns, stop);
    if (stop.load(std::memory_order_relaxed)) {
      delete call;  // prepared, never started
      break;
    }
    if (recorder_->InFlight() >= settings_.max_inflight) {
      delete call;
      recorder_->Offered(a->due_ns);
      recorder_->Dropped(a->due_ns);
      continue;
    }
    if (call == nullptr) call = Prepare(&request, a->seq);
    call->due_ns = a->due_ns;
    recorder_->AddInFlight(1);
    const int64_t sent_ns = recorder_->Now();
    call->sent_ns = sent_ns;
    call->reader->StartCall();
    // The call may be answered (and deleted) from here on.
    call->reader->Finish(&call->reply, &call->status, call);
    recorder_->Offered(a->due_ns);
    recorder_->Sent(a->due_ns, sent_ns, signing_late);
    if (settings_.on_sent) settings_.on_sent(sent_ns);
  }
  return recorder_->Now();
}

void Sender::Drain(int64_t deadline_ns, const std::atomic<bool>& stop) const {
  while (recorder_->InFlight() > 0 && !stop.load(std::memory_order_relaxed) &&
         recorder_->Now() < deadline_ns) {
    SleepUntil(report::NowNs() + 2'000'000);
  }
}

void Sender::Poll(int index) {
  grpc::CompletionQueue* cq = queues_[index].get();
  void* tag = nullptr;
  bool ok = false;
  std::string bytes;
  types::Reply reply;
  types::ReplyHash reply_hash;
  while (cq->Next(&tag, &ok)) {
    auto* call = static_cast<Call*>(tag);
    const int64_t done = recorder_->Now();
    report::Outcome outcome = report::Outcome::kFailed;
    int code = call->status.error_code();
    std::string_view refusal;
    if (call->status.ok()) {
      const bool read = ToString(call->reply, &bytes);
      if (settings_.reply == ReplyKind::kReply) {
        if (read && reply.ParseFromString(bytes)) {
          outcome = reply.isok() ? report::Outcome::kAccepted : report::Outcome::kRefused;
          refusal = reply.msg();
        } else {
          code = grpc::StatusCode::INTERNAL;  // an answer that does not decode
        }
      } else if (read && reply_hash.ParseFromString(bytes)) {
        outcome = report::Outcome::kAccepted;
        call->hash = reply_hash.hash();
      } else {
        code = grpc::StatusCode::INTERNAL;
      }
    }
    recorder_->Answered(outcome, code, refusal, call->due_ns, call->sent_ns, done);
    if (outcome == report::Outcome::kAccepted && watcher_ != nullptr && !call->hash.empty()) {
      watcher_->Track(call->hash, call->due_ns, call->sent_ns);
    }
    recorder_->AddInFlight(-1);
    delete call;
  }
}

}  // namespace bench
