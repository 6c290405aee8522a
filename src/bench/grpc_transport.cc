// The gRPC C++ transport: generic unary calls (client::UnaryCall: the request bytes as they are,
// nothing encoded on the sending path), one completion queue and poller thread per processor.
#include <algorithm>
#include <thread>

#include "bench/transport.h"
#include "client/unary_call.h"

namespace bench {
namespace {

// One call in flight, allocated in Prepare. Its address is also the completion queue tag, which is
// how Poll finds it again.
struct GrpcCall final : TransportCall {
  client::UnaryCall rpc;
};

class GrpcTransport final : public Transport {
 public:
  // The channel list must not be empty, since Prepare takes a remainder by its size. The queues
  // are all created before the first thread starts, because Poll reads `queues_` and a push_back
  // could move its elements under a running thread.
  GrpcTransport(std::vector<std::shared_ptr<grpc::Channel>> channels,
                std::vector<std::string> methods, int pollers, AnswerFn answered)
      : channels_(std::move(channels)),
        methods_(std::move(methods)),
        answered_(std::move(answered)) {
    for (const auto& ch : channels_) stubs_.push_back(std::make_unique<grpc::GenericStub>(ch));
    // Zero or a negative count becomes one, so there is a queue to pick and a thread to drain it.
    pollers = std::max(1, pollers);
    for (int i = 0; i < pollers; ++i) queues_.push_back(std::make_unique<grpc::CompletionQueue>());
    for (int i = 0; i < pollers; ++i) pollers_.emplace_back([this, i] { Poll(i); });
  }

  // After Shutdown, Next hands out the events still pending and then returns false, which ends
  // Poll. The join must come before the queues are destroyed, and no call may be started once this
  // runs.
  ~GrpcTransport() override {
    for (auto& q : queues_) q->Shutdown();
    for (std::thread& t : pollers_) t.join();
  }

  // `seq` spreads calls over channels and queues independently: with 2 channels and 3 queues, 4
  // picks channel 0 and queue 1. `method` indexes the constructor's list unchecked. Poll deletes
  // the call after its answer.
  TransportCall* Prepare(uint32_t method, std::string_view request, uint64_t seq) override {
    auto* call = new GrpcCall;
    call->rpc.Prepare(stubs_[seq % stubs_.size()].get(), methods_[method],
                      client::RequestBuffer(request), queues_[seq % queues_.size()].get());
    return call;
  }

  void Start(TransportCall* c) override {
    auto* call = static_cast<GrpcCall*>(c);
    // The call may be answered (and deleted) from here on.
    call->rpc.Start(call);
  }

 private:
  void Poll(int index) {
    grpc::CompletionQueue* cq = queues_[index].get();
    void* tag = nullptr;
    bool ok = false;
    while (cq->Next(&tag, &ok)) {
      // Start passes a GrpcCall pointer as the tag, so the cast back must name that same type.
      auto* call = static_cast<GrpcCall*>(tag);
      const grpc::Status& status = call->rpc.status();
      TransportAnswer answer;
      answer.code = status.error_code();
      answer.message = status.error_message();
      if (status.ok() && !call->rpc.Reply(&answer.reply)) {
        answer.code = grpc::StatusCode::INTERNAL;  // an answer that cannot be read
      }
      // Runs on the poller's thread, so with several pollers the callback can run concurrently.
      // The call is deleted right after, and the callback must not keep a reference to it.
      answered_(*call, answer);
      delete call;
    }
  }

  std::vector<std::shared_ptr<grpc::Channel>> channels_;
  std::vector<std::unique_ptr<grpc::GenericStub>> stubs_;
  const std::vector<std::string> methods_;
  const AnswerFn answered_;
  std::vector<std::unique_ptr<grpc::CompletionQueue>> queues_;
  std::vector<std::thread> pollers_;
};

}  // namespace

std::unique_ptr<Transport> NewGrpcTransport(std::vector<std::shared_ptr<grpc::Channel>> channels,
                                            std::vector<std::string> methods, int pollers,
                                            AnswerFn answered) {
  return std::make_unique<GrpcTransport>(std::move(channels), std::move(methods), pollers,
                                         std::move(answered));
}

}  // namespace bench
