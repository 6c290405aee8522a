#include "tool/transfer.h"

#include <grpcpp/alarm.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/base64.h"
#include "common/quote.h"
#include "tool/node.h"
#include "tool/output.h"
#include "tool/parse.h"
#include "tool/run_report.h"
#include "wallet.pb.h"

namespace tool {
namespace {

constexpr std::string_view kPerfNote = "test";
constexpr auto kPause = std::chrono::seconds(1);
constexpr int64_t kPauseNs = std::chrono::nanoseconds(kPause).count();

void FillRequest(types::ReqWalletSendToAddress* req, std::string_view from, std::string_view to,
                 int64_t units, std::string_view note) {
  req->set_from(std::string(from));
  req->set_to(std::string(to));
  req->set_amount(units);
  req->set_note(std::string(note));
}

// Prints the outcome of one transfer: the reply as JSON, or the call's error.
void ReportTransfer(const grpc::Status& status, const types::ReplyHash& reply) {
  if (!status.ok()) {
    PrintLine(Stream::kErr, StatusText(status));
    return;
  }
  PrintLine(Stream::kOut, ReplyHashJson(reply));
}

// Counts finished workers; the main thread waits for all of them.
class Completion {
 public:
  explicit Completion(int64_t want) : want_(want) {}

  void Done() {
    std::lock_guard<std::mutex> lock(mu_);
    if (++done_ == want_) all_done_.notify_one();
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    all_done_.wait(lock, [this] { return done_ >= want_; });
  }

 private:
  const int64_t want_;
  std::mutex mu_;
  int64_t done_ = 0;  // guarded by mu_
  std::condition_variable all_done_;
};

// What every worker of one run sends; read-only while the workers run.
struct TransferJob {
  std::string from;
  std::string to;
  std::string amount;
  int64_t duration;
  Completion* done;
};

// One transferperf worker: send, then pause on a timer, until `duration` transfers are sent.
// Only one step of a worker is ever running (a call, or the pause after it), so its members
// need no lock.
class TransferWorker {
 public:
  explicit TransferWorker(const TransferJob* job) : job_(job) {}

  TransferWorker(const TransferWorker&) = delete;
  TransferWorker& operator=(const TransferWorker&) = delete;

  // Sends the next transfer: on the main thread for the first, then on gRPC's threads.
  void Send() {
    auto [units, err] = ParseAmount(job_->amount);
    if (err) {
      PrintLine(Stream::kErr, err.message());
      Sent();
      return;
    }
    call_ = std::make_unique<Call>();
    Call* call = call_.get();
    FillRequest(&call->request, job_->from, job_->to, units, kPerfNote);
    const int64_t lag = run_recorder != nullptr && due_ns_ != 0
                            ? std::max<int64_t>(0, report::NowNs() - due_ns_)
                            : 0;
    const int64_t start = MeasureStart();
    // The callback may run before this returns (a call can fail at once), so nothing of the
    // worker is touched after starting the call.
    c->async()->SendToAddress(&call->context, &call->request, &call->reply,
                              [this, call, start, lag](grpc::Status status) {
                                RecordCall(status.error_code(), nullptr, start, lag);
                                ReportTransfer(status, call->reply);
                                // gRPC is done with the call; the context would otherwise keep
                                // the call's memory through the pause.
                                call_.reset();
                                Sent();
                              });
  }

 private:
  // The per-call state gRPC needs alive until the call's callback runs.
  struct Call {
    grpc::ClientContext context;  // empty: no deadline, no metadata
    types::ReqWalletSendToAddress request;
    types::ReplyHash reply;
  };

  // After each transfer, sent or not: finish, or pause one second and send again.
  void Sent() {
    ++count_;
    if (job_->duration != 0 && count_ == job_->duration) {
      job_->done->Done();  // the main thread may free this worker from here on
      return;
    }
    // A fresh alarm per pause: an alarm must not be set again from its own callback, and the
    // alarm replaced here may be the one whose callback is running (gRPC keeps it alive until
    // that callback returns).
    alarm_ = std::make_unique<grpc::Alarm>();
    if (run_recorder != nullptr) due_ns_ = report::NowNs() + kPauseNs;
    alarm_->Set(std::chrono::system_clock::now() + kPause, [this](bool /*fired*/) { Send(); });
  }

  const TransferJob* const job_;
  int64_t count_ = 0;
  int64_t due_ns_ = 0;  // when the pause ends, while a run is measured; 0 before the first
  std::unique_ptr<Call> call_;
  std::unique_ptr<grpc::Alarm> alarm_;
};

}  // namespace

std::string ReplyHashJson(const types::ReplyHash& reply) {
  if (reply.hash().empty()) return "{}";
  return "{\n    \"hash\": \"" + common::Base64(reply.hash()) + "\"\n}";
}

void SendToAddress(std::string_view from, std::string_view to, std::string_view amount,
                   std::string_view note) {
  auto [units, err] = ParseAmount(amount);
  if (err) {
    PrintLine(Stream::kErr, err.message());
    return;
  }
  types::ReqWalletSendToAddress request;
  FillRequest(&request, from, to, units, note);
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
    PrintLine(Stream::kErr, err.message());
    return;
  }
  if (workers < 0) {
    PrintLine(Stream::kErr, "invalid txNum " + common::Quote(txNum) + ": must not be negative");
    return;
  }
  if (workers == 0) return;

  Completion done(workers);
  const TransferJob job{std::string(from), std::string(to), std::string(amount), cycles, &done};
  std::vector<std::unique_ptr<TransferWorker>> pool;
  for (int64_t i = 0; i < workers; ++i) {
    pool.push_back(std::make_unique<TransferWorker>(&job));
    pool.back()->Send();
  }
  done.Wait();
}

}  // namespace tool
