// The gRPC C++ transport: generic unary calls (the request bytes as they are, nothing encoded on
// the sending path), one completion queue and poller thread per processor.
#include <grpcpp/generic/generic_stub.h>

#include <algorithm>
#include <thread>

#include "bench/transport.h"

namespace bench {
namespace {

// The slice copies the bytes, so the caller's request may go away as soon as Prepare returns.
grpc::ByteBuffer ToBuffer(std::string_view bytes) {
  grpc::Slice slice(bytes.data(), bytes.size());
  return grpc::ByteBuffer(&slice, 1);
}

// A reply may arrive in several slices, which are joined in order. On failure `out` keeps its old
// content, so the caller must look at the result first.
bool ToString(const grpc::ByteBuffer& buffer, std::string* out) {
  std::vector<grpc::Slice> slices;
  if (!buffer.Dump(&slices).ok()) return false;
  out->clear();
  for (const grpc::Slice& s : slices) {
    out->append(reinterpret_cast<const char*>(s.begin()), s.size());
  }
  return true;
}

// gRPC writes into these fields until the call finishes, so the object must neither move nor die
// before then. It lives on the heap, and its address serves as the completion tag.
struct GrpcCall final : TransportCall {
  grpc::ClientContext context;  // empty: no deadline, no metadata
  grpc::ByteBuffer reply;
  grpc::Status status;
  std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader;
};

class GrpcTransport final : public Transport {
 public:
  // `channels` must not be empty, since Prepare takes a remainder by the number of stubs. At least
  // one queue is made whatever `pollers` says, and all queues exist before the first thread
  // starts, because Poll indexes a vector that must no longer grow.
  GrpcTransport(std::vector<std::shared_ptr<grpc::Channel>> channels, std::string method,
                int pollers, AnswerFn answered)
      : channels_(std::move(channels)), method_(std::move(method)), answered_(std::move(answered)) {
    for (const auto& ch : channels_) stubs_.push_back(std::make_unique<grpc::GenericStub>(ch));
    pollers = std::max(1, pollers);
    for (int i = 0; i < pollers; ++i) queues_.push_back(std::make_unique<grpc::CompletionQueue>());
    for (int i = 0; i < pollers; ++i) pollers_.emplace_back([this, i] { Poll(i); });
  }

  // After Shutdown, Next still hands out the calls already under way and then returns false, so
  // join waits until they are answered. No call may be started once this begins.
  ~GrpcTransport() override {
    for (auto& q : queues_) q->Shutdown();
    for (std::thread& t : pollers_) t.join();
  }

  // Nothing is sent yet. `seq` spreads calls over stubs and queues: with 4 stubs and 2 queues, seq
  // 5 uses stub 1 and queue 1. Once started, the call is deleted by Poll.
  TransportCall* Prepare(std::string_view request, uint64_t seq) override {
    auto* call = new GrpcCall;
    grpc::CompletionQueue* cq = queues_[seq % queues_.size()].get();
    call->reader = stubs_[seq % stubs_.size()]->PrepareUnaryCall(&call->context, method_,
                                                                 ToBuffer(request), cq);
    return call;
  }

  void Start(TransportCall* c) override {
    auto* call = static_cast<GrpcCall*>(c);
    call->reader->StartCall();
    // The call may be answered (and deleted) from here on.
    call->reader->Finish(&call->reply, &call->status, call);
  }

 private:
  void Poll(int index) {
    grpc::CompletionQueue* cq = queues_[index].get();
    void* tag = nullptr;
    bool ok = false;
    std::string bytes;
    // Blocks until a call finishes, and returns false once the queue is shut down and drained.
    while (cq->Next(&tag, &ok)) {
      auto* call = static_cast<GrpcCall*>(tag);
      Answer answer;
      answer.code = call->status.error_code();
      answer.message = call->status.error_message();
      if (call->status.ok()) {
        if (ToString(call->reply, &bytes)) {
          answer.reply = bytes;
        } else {
          answer.code = grpc::StatusCode::INTERNAL;  // an answer that cannot be read
        }
      }
      // Runs on the poller thread, so a slow callback holds up the other calls of this queue. The
      // call is deleted right after, so the callback must not keep a reference to it.
      answered_(*call, answer);
      delete call;
    }
  }

  std::vector<std::shared_ptr<grpc::Channel>> channels_;
  std::vector<std::unique_ptr<grpc::GenericStub>> stubs_;
  const std::string method_;
  const AnswerFn answered_;
  std::vector<std::unique_ptr<grpc::CompletionQueue>> queues_;
  std::vector<std::thread> pollers_;
};

}  // namespace

std::unique_ptr<Transport> NewGrpcTransport(std::vector<std::shared_ptr<grpc::Channel>> channels,
                                            std::string method, int pollers,
                                            AnswerFn answered) {
  return std::make_unique<GrpcTransport>(std::move(channels), std::move(method), pollers,
                                         std::move(answered));
}

}  // namespace bench
