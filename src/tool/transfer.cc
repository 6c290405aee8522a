#include "tool/transfer.h"

#include <absl/synchronization/mutex.h>
#include <grpc/support/time.h>
#include <grpcpp/alarm.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "client/node.h"
#include "client/unary_call.h"
#include "common/base64.h"
#include "common/console.h"
#include "common/quote.h"
#include "tool/closed_loop_report.h"
#include "tool/memory.h"
#include "tool/node.h"
#include "tool/parse.h"
#include "wallet.pb.h"

namespace tool {
namespace {

constexpr std::string_view kPerfNote = "test";
constexpr int64_t kPauseNs = 1'000'000'000;
// Pauses that end less than this apart are ended by one timer, so a pause lasts up to this much
// longer than a second (and never less).
constexpr int64_t kTimerSlackNs = 1'000'000;
// While the driver starts the workers' first transfers, it looks at the replies already in
// after every this many, so that answered calls free their memory while later ones start.
constexpr size_t kStartBatch = 64;
// Output waiting in the driver is written once it reaches this size, or before the driver
// waits for the next event, whichever comes first.
constexpr size_t kOutputBatch = 64 * 1024;

void AppendReplyHashJson(std::string_view hash, std::string* out) {
  if (hash.empty()) {
    out->append("{}");
    return;
  }
  out->append("{\n    \"hash\": \"");
  out->append(common::Base64(hash));
  out->append("\"\n}");
}

types::ReqWalletSendToAddress MakeRequest(std::string_view from, std::string_view to, int64_t units,
                                          std::string_view note) {
  types::ReqWalletSendToAddress req;
  req.set_from(std::string(from));
  req.set_to(std::string(to));
  req.set_amount(units);
  req.set_note(std::string(note));
  return req;
}

// Prints the outcome of one transfer: the reply as JSON, or the call's error.
void ReportTransfer(const grpc::Status& status, const types::ReplyHash& reply) {
  if (!status.ok()) {
    common::PrintLine(common::Stream::kErr, StatusText(status));
    return;
  }
  common::PrintLine(common::Stream::kOut, ReplyHashJson(reply));
}

// The hash of a ReplyHash received as bytes. A reply that is exactly the one field the node
// sends (tag 1, length, bytes) is read in place; anything else is parsed as protobuf parses it.
// The result points into `bytes` or `scratch`.
std::string_view ReplyHashField(std::string_view bytes, std::string* scratch) {
  if (!bytes.empty() && bytes[0] == '\x0a') {
    uint64_t len = 0;
    size_t i = 1;
    for (int shift = 0; i < bytes.size() && shift < 64; shift += 7) {
      const auto b = static_cast<unsigned char>(bytes[i++]);
      len |= uint64_t{b & 0x7fu} << shift;
      if (b < 0x80) {
        if (len == bytes.size() - i) return bytes.substr(i);
        break;
      }
    }
  }
  types::ReplyHash reply;
  reply.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  *scratch = std::move(*reply.mutable_hash());
  return *scratch;
}

// One pause of one worker: the worker (its count of transfers) and when the pause ends.
struct Pause {
  int64_t due_ns;
  int64_t* sent;
};

// What every transferperf worker of one run does; read-only while the workers run.
struct TransferJob {
  // The request every transfer carries, encoded once; gRPC shares its bytes between calls.
  grpc::ByteBuffer request;
  // Set when the amount does not convert: then every transfer prints this line instead.
  std::optional<std::string> amount_error;
  std::string method;  // "/types.grpcservice/SendToAddress"
  int64_t duration;
};

// Drives all workers of a transferperf run on the calling thread, on one completion queue:
// starts their calls, prints the replies, and holds their pauses in a queue ended by one timer.
// The pauses all last a second, so they end in the order they begin and the queue is a FIFO.
// A worker at rest is only its count of transfers; the state of a call lives in a Call taken
// from a pool for the call's duration.
//
// One thread, not one per processor: every call of the run goes over the one connection,
// whose work gRPC serialises anyway, and a second driver measured slower (it adds hand-offs
// between the pollers) and larger. The lines of the replies handled in one go are written
// together, in one write of whole lines, before the driver waits again, so a line waits in
// the driver only while it handles replies that are already in.
class TransferDriver {
 public:
  TransferDriver(const TransferJob& job, std::vector<int64_t>* workers)
      : job_(job), workers_(*workers), stub_(MinimalStackConn()), running_(workers->size()) {}

  TransferDriver(const TransferDriver&) = delete;
  TransferDriver& operator=(const TransferDriver&) = delete;

  // Runs the workers until each has sent its transfers.
  void Run();

 private:
  struct Call {
    int64_t* sent = nullptr;  // the worker's count
    int64_t start_ns = 0;
    int64_t lag_ns = 0;
    client::UnaryCall rpc;  // Reset after each transfer
  };

  void Handle(void* tag);
  void DrainReady();
  void Print(common::Stream stream, std::string_view line);
  void Flush();
  void Send(int64_t* sent, int64_t lag_ns);
  void Replied(Call* call);
  // After each transfer, sent or not: the worker ends, or pauses a second.
  void Sent(int64_t* sent);
  void PausesEnded();
  void ArmTimer();
  // The schedule clock of the worker whose count is `sent`; only while a run is measured.
  report::ScheduleClock& ClockOf(const int64_t* sent) { return clocks_[sent - workers_.data()]; }

  const TransferJob& job_;
  std::vector<int64_t>& workers_;
  grpc::GenericStub stub_;
  grpc::CompletionQueue cq_;
  size_t running_;
  std::deque<Pause> pauses_;
  grpc::Alarm timer_;
  bool timer_armed_ = false;
  bool ending_pauses_ = false;
  std::vector<std::unique_ptr<Call>> calls_;
  std::vector<Call*> idle_calls_;
  std::string out_;      // lines for standard output not yet written
  std::string err_;      // lines for standard error not yet written
  std::string scratch_;  // a reply that is not read in place
  std::vector<report::ScheduleClock> clocks_;  // one per worker while a run is measured
};

void TransferDriver::Run() {
  if (run_recorder != nullptr) clocks_.resize(workers_.size());
  size_t started = 0;
  for (int64_t& sent : workers_) {
    Send(&sent, 0);
    if (++started % kStartBatch == 0) DrainReady();
  }
  void* tag = nullptr;
  bool ok = false;
  while (running_ > 0) {
    DrainReady();
    Flush();
    if (running_ == 0 || !cq_.Next(&tag, &ok)) break;
    Handle(tag);
  }
  Flush();
  cq_.Shutdown();
  while (cq_.Next(&tag, &ok)) {
  }
}

void TransferDriver::Handle(void* tag) {
  if (tag == &timer_) {
    PausesEnded();
  } else {
    Replied(static_cast<Call*>(tag));
  }
}

void TransferDriver::DrainReady() {
  void* tag = nullptr;
  bool ok = false;
  while (cq_.AsyncNext(&tag, &ok, gpr_inf_past(GPR_CLOCK_MONOTONIC)) ==
         grpc::CompletionQueue::GOT_EVENT) {
    Handle(tag);
  }
}

void TransferDriver::Print(common::Stream stream, std::string_view line) {
  std::string& buffer = stream == common::Stream::kOut ? out_ : err_;
  buffer.append(line).push_back('\n');
  if (buffer.size() >= kOutputBatch) Flush();
}

void TransferDriver::Flush() {
  if (!out_.empty()) common::Write(common::Stream::kOut, out_);
  if (!err_.empty()) common::Write(common::Stream::kErr, err_);
  out_.clear();
  err_.clear();
}

void TransferDriver::Send(int64_t* sent, int64_t lag_ns) {
  if (run_recorder != nullptr) ClockOf(sent).BeginCycle(run_recorder, report::NowNs());
  if (job_.amount_error) {
    Print(common::Stream::kErr, *job_.amount_error);
    Sent(sent);
    return;
  }
  Call* call;
  if (idle_calls_.empty()) {
    calls_.push_back(std::make_unique<Call>());
    call = calls_.back().get();
  } else {
    call = idle_calls_.back();
    idle_calls_.pop_back();
  }
  call->sent = sent;
  call->lag_ns = lag_ns;
  call->start_ns = MeasureStart();
  call->rpc.Prepare(&stub_, job_.method, job_.request, &cq_);
  call->rpc.Start(call);
}

void TransferDriver::Replied(Call* call) {
  const grpc::Status status = call->rpc.status().ok()
                                  ? client::ReceiveLimitStatus(call->rpc.reply_size())
                                  : call->rpc.status();
  RecordCall(status.error_code(), nullptr, call->start_ns, call->lag_ns);
  if (status.ok()) {
    std::string_view bytes;
    (void)call->rpc.Reply(&bytes);  // a reply gRPC does not hold reads as empty
    AppendReplyHashJson(ReplyHashField(bytes, &scratch_), &out_);
    out_.push_back('\n');
    if (out_.size() >= kOutputBatch) Flush();
  } else {
    Print(common::Stream::kErr, StatusText(status));
  }
  int64_t* sent = call->sent;
  call->rpc.Reset();
  idle_calls_.push_back(call);
  Sent(sent);
}

void TransferDriver::Sent(int64_t* sent) {
  if (run_recorder != nullptr) ClockOf(sent).EndCalls(run_recorder, report::NowNs());
  ++*sent;
  if (job_.duration != 0 && *sent == job_.duration) {
    --running_;
    return;
  }
  pauses_.push_back({report::NowNs() + kPauseNs, sent});
  if (!timer_armed_ && !ending_pauses_) ArmTimer();
}

void TransferDriver::PausesEnded() {
  timer_armed_ = false;
  ending_pauses_ = true;
  const int64_t now = report::NowNs();
  while (!pauses_.empty() && pauses_.front().due_ns <= now) {
    const Pause pause = pauses_.front();
    pauses_.pop_front();
    Send(pause.sent, run_recorder != nullptr ? now - pause.due_ns : 0);
  }
  ending_pauses_ = false;
  if (!pauses_.empty()) ArmTimer();
}

void TransferDriver::ArmTimer() {
  const int64_t wait_ns =
      std::max<int64_t>(0, pauses_.front().due_ns + kTimerSlackNs - report::NowNs());
  timer_.Set(&cq_,
             gpr_time_add(gpr_now(GPR_CLOCK_MONOTONIC), gpr_time_from_nanos(wait_ns, GPR_TIMESPAN)),
             &timer_);
  timer_armed_ = true;
}

}  // namespace

std::string WorkerMemoryError(int64_t workers, std::string_view txnum, uint64_t available) {
  const uint64_t fit = available / kTransferWorkerBytes;
  if (workers <= 0 || static_cast<uint64_t>(workers) <= fit) return {};
  return "invalid txNum " + common::Quote(txnum) + ": at most " + std::to_string(fit) +
         " workers fit in the " + FormatBytes(available) + " of memory available (" +
         FormatBytes(kTransferWorkerBytes) + " a worker)";
}

std::string ReplyHashJson(const types::ReplyHash& reply) {
  std::string out;
  AppendReplyHashJson(reply.hash(), &out);
  return out;
}

void SendToAddress(std::string_view from, std::string_view to, std::string_view amount,
                   std::string_view note) {
  auto [units, err] = ParseAmount(amount);
  if (err) {
    common::PrintLine(common::Stream::kErr, err.message());
    return;
  }
  const types::ReqWalletSendToAddress request = MakeRequest(from, to, units, note);
  grpc::ClientContext context;
  types::ReplyHash reply;
  const int64_t start = MeasureStart();
  grpc::Status status = c->SendToAddress(&context, request, &reply);
  RecordCall(status.error_code(), nullptr, start, 0);
  ReportTransfer(status, reply);
}

void TransferPerf(std::string_view from, std::string_view to, std::string_view amount,
                  std::string_view txNum, std::string_view duration) {
  int64_t workers = 0, cycles = 0;
  if (auto err = ParseInts({{txNum, &workers}, {duration, &cycles}})) {
    common::PrintLine(common::Stream::kErr, err.message());
    return;
  }
  if (workers < 0) {
    common::PrintLine(common::Stream::kErr,
                      "invalid txNum " + common::Quote(txNum) + ": must not be negative");
    return;
  }
  SetTargetRate(static_cast<double>(workers), cycles);  // each worker sends once a second
  if (workers == 0) return;
  if (std::optional<uint64_t> available = AvailableMemory()) {
    if (std::string err = WorkerMemoryError(workers, txNum, *available); !err.empty()) {
      common::PrintLine(common::Stream::kErr, err);
      return;
    }
  }

  TransferJob job;
  job.duration = cycles;
  job.method = "/" + std::string(types::grpcservice::service_full_name()) + "/SendToAddress";
  // Every transfer converts the same amount the same way: convert and encode once.
  if (auto [units, err] = ParseAmount(amount); err) {
    job.amount_error = err.message();
  } else {
    const std::string bytes = MakeRequest(from, to, units, kPerfNote).SerializeAsString();
    job.request = client::RequestBuffer(bytes);
  }
  // gRPC's mutexes would otherwise keep a graph of their lock order, costly with a context and
  // a call made and dropped per transfer; this run takes no lock of its own around gRPC.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  std::vector<int64_t> sent(static_cast<size_t>(workers), 0);
  TransferDriver(job, &sent).Run();
}

}  // namespace tool
