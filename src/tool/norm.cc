#include "tool/norm.h"

#include <grpcpp/alarm.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "common.pb.h"
#include "common/console.h"
#include "common/quote.h"
#include "executor.pb.h"
#include "tool/closed_loop_report.h"
#include "tool/node.h"
#include "tool/parse.h"
#include "tool/privkey.h"
#include "transaction.pb.h"
#include "types/norm_write.h"
#include "types/sign.h"

namespace tool {
namespace {

using types::kNormExecer;
using types::kNormGetFunc;
constexpr int64_t kWriteFee = types::kNormWriteFee;
constexpr size_t kKeyLetters = types::kNormKeyLetters;
constexpr int64_t kMaxWorkers = 10;
constexpr auto kCyclePause = std::chrono::seconds(1);
constexpr int64_t kCyclePauseNs = std::chrono::nanoseconds(kCyclePause).count();

// Sizes on the wire of a write's parts, for the largest write of a given value size.
constexpr uint64_t kPubKeyBytes = 33;         // compressed
constexpr uint64_t kMaxSignatureBytes = 72;   // DER, both numbers 33 bytes
constexpr uint64_t kMaxNonceVarintBytes = 9;  // nonces are below 2^63

uint64_t VarintBytes(uint64_t v) { return (std::bit_width(v | 1) + 6) / 7; }

// A field with a one-byte tag (every field number of a write is below 16) and `n` bytes.
uint64_t FieldBytes(uint64_t n) { return 1 + VarintBytes(n) + n; }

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
  common::PrintLine(common::Stream::kOut, line);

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
    common::PrintLine(common::Stream::kErr, StatusText(status));
  } else if (!reply.isok()) {
    common::PrintLine(common::Stream::kErr, reply.msg());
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
    report::ScheduleClock schedule;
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
      if (run_recorder != nullptr) w->lag = std::max<int64_t>(0, MeasureStart() - w->due);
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
  w->schedule.BeginCycle(run_recorder, MeasureStart());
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
  w->schedule.EndCalls(run_recorder, MeasureStart());
  w->due = MeasureStart() + kCyclePauseNs;
  w->pause.Set(cq, std::chrono::system_clock::now() + kCyclePause, &w->pause_done);
}

}  // namespace

std::string RandStringBytes(size_t n) { return r->Letters(n, kLetters); }

uint64_t MaxNormWriteBytes(uint64_t letters) {
  const uint64_t put = FieldBytes(kKeyLetters) + (letters > 0 ? FieldBytes(letters) : 0);
  const uint64_t action = 2 /* ty */ + FieldBytes(put);
  const uint64_t signature = 2 /* ty */ + FieldBytes(kPubKeyBytes) + FieldBytes(kMaxSignatureBytes);
  return FieldBytes(kNormExecer.size()) + FieldBytes(action) + FieldBytes(signature) + 1 +
         VarintBytes(kWriteFee) + 1 + kMaxNonceVarintBytes;
}

uint64_t MaxNormPerfSize() {
  static const uint64_t max = [] {
    uint64_t n = kNodeMaxRequestBytes;
    while (n > 0 && MaxNormWriteBytes(n) > kNodeMaxRequestBytes) --n;
    return n;
  }();
  return max;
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
    common::PrintLine(common::Stream::kErr, StatusText(status));
    return;
  }
  if (!reply.isok()) {
    common::PrintLine(common::Stream::kErr, reply.msg());
    return;
  }
  common::PrintLine(common::Stream::kOut, "GetValue = " + std::string(NormGetValue(reply.msg())));
}

std::string_view NormGetValue(std::string_view msg) {
  constexpr char kValueTag = 0x0a;       // field 1, length-delimited
  constexpr size_t kMaxLengthBytes = 5;  // 35 bits: more than any reply can hold
  if (!msg.empty() && msg[0] == kValueTag) {
    uint64_t length = 0;
    for (size_t i = 1; i < msg.size() && i <= kMaxLengthBytes; ++i) {
      const auto byte = static_cast<uint8_t>(msg[i]);
      length |= uint64_t{byte & 0x7fu} << (7 * (i - 1));
      if (byte >= 0x80) continue;
      // The shortest form only: a trailing 0 byte would be a longer spelling of a short length.
      const bool shortest = i == 1 || byte != 0;
      if (shortest && length == msg.size() - (i + 1)) return msg.substr(i + 1);
      break;
    }
  }
  return msg.substr(std::min<size_t>(2, msg.size()));
}

void NormPerf(std::string_view privkey, std::string_view size, std::string_view num,
              std::string_view duration) {
  int64_t letters = 0, rate = 0, cycles = 0;
  if (auto err = ParseInts({{size, &letters}, {num, &rate}, {duration, &cycles}})) {
    common::PrintLine(common::Stream::kErr, err.message());
    return;
  }
  if (letters < 0) {
    common::PrintLine(common::Stream::kErr,
                      "invalid size " + common::Quote(size) + ": must not be negative");
    return;
  }
  if (static_cast<uint64_t>(letters) > MaxNormPerfSize()) {
    common::PrintLine(common::Stream::kErr, "invalid size " + common::Quote(size) +
                                                ": a write would exceed the node's " +
                                                std::to_string(kNodeMaxRequestBytes) +
                                                "-byte request limit; the largest size is " +
                                                std::to_string(MaxNormPerfSize()));
    return;
  }

  const int64_t workers = WorkerCount(rate);
  const int64_t batch = rate / workers;  // the remainder is not written
  SetTargetRate(static_cast<double>(workers * batch), cycles);
  // Each worker's end stands for its completion token; Run returns when all have come.
  NormWorkers(privkey, static_cast<size_t>(letters), batch, cycles).Run(workers);
}

}  // namespace tool
