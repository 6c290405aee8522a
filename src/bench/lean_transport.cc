// The lean transport: bench's calls on the h2 library's HTTP/2 client.
#include <memory>

#include "bench/transport.h"
#include "h2/client.h"

namespace bench {
namespace {

// The sender's call and the client's in one allocation; the client frees it after answering.
struct LeanCall final : TransportCall, h2::Call {};

class LeanTransport final : public Transport {
 public:
  LeanTransport(const std::string& target, std::string method, int connections, int loops,
                AnswerFn answered)
      : method_(std::move(method)), answered_(std::move(answered)) {
    h2::ClientSettings settings;
    settings.target = target;
    settings.connections = connections;
    settings.loops = loops;
    client_ = std::make_unique<h2::Client>(
        settings, [this](void* tag, const h2::Status& status, std::string_view reply) {
          answered_(*static_cast<LeanCall*>(tag), Answer{status.code, status.message, reply});
        });
  }

  TransportCall* Prepare(std::string_view request, uint64_t /*seq*/) override {
    auto* call = new LeanCall;
    call->Set(method_, request, call);
    return call;
  }

  void Start(TransportCall* c) override {
    client_->Start(std::unique_ptr<h2::Call>(static_cast<LeanCall*>(c)));
  }

  void Flush() override { client_->Flush(); }

 private:
  const std::string method_;  // the calls' :path, which they point into
  const AnswerFn answered_;
  std::unique_ptr<h2::Client> client_;
};

}  // namespace

std::unique_ptr<Transport> NewLeanTransport(const std::string& target, std::string method,
                                            int connections, int loops, AnswerFn answered) {
  return std::make_unique<LeanTransport>(target, std::move(method), connections, loops,
                                         std::move(answered));
}

}  // namespace bench
