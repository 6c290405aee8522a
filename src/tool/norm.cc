#include "tool/norm.h"

#include <grpcpp/alarm.h>
#include <openssl/crypto.h>
#include <secp256k1.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "common.pb.h"
#include "common/abort.h"
#include "common/hex.h"
#include "common/quote.h"
#include "executor.pb.h"
#include "tool/node.h"
#include "tool/output.h"
#include "tool/parse.h"
#include "tool/run_report.h"
#include "transaction.pb.h"
#include "types/norm_write.h"
#include "types/sign.h"

namespace tool {
namespace {

constexpr std::string_view kDriverName = "secp256k1";
constexpr size_t kKeyLetters = types::kNormKeyLetters;
constexpr int64_t kMaxWorkers = 10;
constexpr auto kCyclePause = std::chrono::seconds(1);
constexpr int64_t kCyclePauseNs = std::chrono::nanoseconds(kCyclePause).count();

// The workers of a normperf run of `num` writes a second.
int64_t WorkerCount(int64_t num) {
  if (num < 10) return 1;
  if (num <= 100) return num / 10;
  return kMaxWorkers;
}

// Prints "key = value" and builds the signed write of `key` and `value`, as normput sends it.
types::Transaction PrepareWrite(std::string_view privkey, std::string_view key,
                                std::string_view value) {
  std::string line;
  line.reserve(key.size() + value.size() + 3);
  line.append(key).append(" = ").append(value);
  PrintLine(Stream::kOut, line);

  const int64_t prepared_from = MeasureStart();
  types::Transaction tx = types::NormWrite(key, value, r->Int63());

  common::crypto::PrivKeyPtr priv = getprivkey(privkey);
  types::Sign(&tx, types::kNormSignType, *priv);
  RecordPreparation(prepared_from);
  return tx;
}

// Records the outcome of a write handed to gRPC at `start` and prints its error line, if any.
void ReportWrite(const grpc::Status& status, const types::Reply& reply, int64_t start,
                 int64_t lag_ns) {
  RecordCall(status.error_code(), status.ok() && !reply.isok() ? &reply.msg() : nullptr, start,
             lag_ns);
  if (!status.ok()) {
    PrintLine(Stream::kErr, StatusText(status));
  } else if (!reply.isok()) {
    PrintLine(Stream::kErr, reply.msg());
  }
}

// The normperf workers. Each worker runs `cycles` cycles (0: without end) of `batch` writes,
// one after the other, and a pause of a second after each cycle. A worker is a small state
// machine rather than a thread: the workers are shared out over at most one driver thread
// per processor, each of which signs its workers' writes, starts their calls and arms their
// pauses on its own completion queue and sleeps in that queue. The driver thread is then the
// one that polls the connection, so a reply reaches the write that waits for it without a
// hand-off between threads, which would otherwise cost more than the call itself.
class NormWorkers {
 public:
  NormWorkers(std::string_view privkey, size_t size, int64_t batch, int64_t cycles)
      : privkey_(privkey), size_(size), batch_(batch), cycles_(cycles) {}

  // Runs `count` workers until each has run its cycles.
  void Run(int64_t count);

 private:
  struct Worker;
  // A completion queue tag: the worker and what completed.
  struct Event {
    Worker* worker;
    bool pause_ended;
  };
  struct Worker {
    int64_t cycles_done = 0;
    int64_t written = 0;  // in the current cycle
    int64_t lag = 0;      // how much later than due the current cycle began
    int64_t due = 0;
    int64_t call_start = 0;
    std::unique_ptr<grpc::ClientContext> context;
    std::unique_ptr<grpc::ClientAsyncResponseReader<types::Reply>> call;
    types::Reply reply;
    grpc::Status status;
    grpc::Alarm pause;
    Event call_done{this, false};
    Event pause_done{this, true};
  };

  // Drives `workers` on this thread until all have ended.
  void Drive(std::span<Worker> workers) const;
  // Starts the current cycle of `w`, or ends `w`; false when it has ended.
  bool BeginCycle(Worker* w, grpc::CompletionQueue* cq) const;
  void StartWrite(Worker* w, grpc::CompletionQueue* cq) const;
  void StartPause(Worker* w, grpc::CompletionQueue* cq) const;

  std::string_view privkey_;
  size_t size_;
  int64_t batch_;
  int64_t cycles_;
};

void NormWorkers::Run(int64_t count) {
  std::vector<Worker> workers(static_cast<size_t>(count));
  const int64_t cpus = std::max<int64_t>(1, std::thread::hardware_concurrency());
  const int64_t drivers = std::min(count, cpus);
  std::vector<std::thread> threads;
  size_t from = 0;
  for (int64_t d = 0; d < drivers; ++d) {
    // Shares of count / drivers workers, the first count % drivers of them one larger.
    const size_t n = static_cast<size_t>(count / drivers + (d < count % drivers ? 1 : 0));
    threads.emplace_back([this, share = std::span<Worker>(workers).subspan(from, n)] {
      Drive(share);
    });
    from += n;
  }
  for (std::thread& t : threads) t.join();
}

void NormWorkers::Drive(std::span<Worker> workers) const {
  grpc::CompletionQueue cq;
  size_t running = 0;
  for (Worker& w : workers) running += BeginCycle(&w, &cq) ? 1 : 0;
  void* tag = nullptr;
  bool ok = false;
  while (running > 0 && cq.Next(&tag, &ok)) {
    const Event* event = static_cast<const Event*>(tag);
    Worker* w = event->worker;
    if (event->pause_ended) {
      if (run_recorder != nullptr) w->lag = std::max<int64_t>(0, report::NowNs() - w->due);
      ++w->cycles_done;
      w->written = 0;
      if (!BeginCycle(w, &cq)) --running;
      continue;
    }
    ReportWrite(w->status, w->reply, w->call_start, w->lag);
    if (++w->written < batch_) {
      StartWrite(w, &cq);
    } else {
      StartPause(w, &cq);
    }
  }
  cq.Shutdown();
  while (cq.Next(&tag, &ok)) {
  }
}

bool NormWorkers::BeginCycle(Worker* w, grpc::CompletionQueue* cq) const {
  if (cycles_ != 0 && w->cycles_done >= cycles_) return false;
  if (batch_ > 0) {
    StartWrite(w, cq);
  } else {
    StartPause(w, cq);
  }
  return true;
}

void NormWorkers::StartWrite(Worker* w, grpc::CompletionQueue* cq) const {
  const std::string key = RandStringBytes(kKeyLetters);
  const std::string value = RandStringBytes(size_);
  const types::Transaction tx = PrepareWrite(privkey_, key, value);
  w->context = std::make_unique<grpc::ClientContext>();  // empty: no deadline, no metadata
  w->reply.Clear();
  w->call_start = MeasureStart();
  w->call = c->AsyncSendTransaction(w->context.get(), tx, cq);
  w->call->Finish(&w->reply, &w->status, &w->call_done);
}

void NormWorkers::StartPause(Worker* w, grpc::CompletionQueue* cq) const {
  w->due = MeasureStart() + kCyclePauseNs;
  w->pause.Set(cq, std::chrono::system_clock::now() + kCyclePause, &w->pause_done);
}

}  // namespace

std::string RandStringBytes(size_t n) { return r->Letters(n, kLetters); }

common::crypto::PrivKeyPtr getprivkey(std::string_view privkey) {
  auto [driver, err] = common::crypto::New(kDriverName);
  if (err) common::Abort(err.message());
  auto [bytes, hex_err] = common::FromHex(privkey);
  if (hex_err) common::Abort(hex_err.message());
  auto [key, key_err] = driver->PrivKeyFromBytes(bytes);
  if (key_err) common::Abort(key_err.message());
  // The driver takes any 32 bytes; a scalar the curve cannot use would only fail at signing.
  bool usable =
      secp256k1_ec_seckey_verify(secp256k1_context_static,
                                 reinterpret_cast<const unsigned char*>(bytes.data())) == 1;
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!usable) {
    common::Abort("invalid priv key: not a secp256k1 scalar (zero, or not below the group order)");
  }
  return key;
}

void NormPut(std::string_view privkey, std::string_view key, std::string_view value) {
  const types::Transaction tx = PrepareWrite(privkey, key, value);
  grpc::ClientContext context;  // empty: no deadline, no metadata
  types::Reply reply;
  const int64_t start = MeasureStart();
  const grpc::Status status = c->SendTransaction(&context, tx, &reply);
  ReportWrite(status, reply, start, 0);
}

void NormGet(std::string_view key) {
  types::Query query;
  query.set_execer(std::string(types::kNormExecer));
  query.set_funcname(std::string(types::kNormGetFunc));
  query.set_payload(std::string(key));

  grpc::ClientContext context;
  types::Reply reply;
  const int64_t start = MeasureStart();
  grpc::Status status = c->QueryChain(&context, query, &reply);
  RecordCall(status.error_code(), status.ok() && !reply.isok() ? &reply.msg() : nullptr, start, 0);
  if (!status.ok()) {
    PrintLine(Stream::kErr, StatusText(status));
    return;
  }
  if (!reply.isok()) {
    PrintLine(Stream::kErr, reply.msg());
    return;
  }
  // The value follows two leading bytes (a field tag and length) that are not shown.
  std::string_view msg = reply.msg();
  PrintLine(Stream::kOut, "GetValue = " + std::string(msg.substr(std::min<size_t>(2, msg.size()))));
}

void NormPerf(std::string_view privkey, std::string_view size, std::string_view num,
              std::string_view duration) {
  int64_t letters = 0, rate = 0, cycles = 0;
  if (auto err = ParseInts({{size, &letters}, {num, &rate}, {duration, &cycles}})) {
    PrintLine(Stream::kErr, err.message());
    return;
  }
  if (letters < 0) {
    PrintLine(Stream::kErr, "invalid size " + common::Quote(size) + ": must not be negative");
    return;
  }

  const int64_t workers = WorkerCount(rate);
  const int64_t batch = rate / workers;  // the remainder is not written
  // Each worker's end stands for its completion token; Run returns when all have come.
  NormWorkers(privkey, static_cast<size_t>(letters), batch, cycles).Run(workers);
}

}  // namespace tool
