// The lean transport: bench's calls on the h2 library's HTTP/2 client, turned by the sender's
// own thread.
//
// One thread does everything, as h2load does: the sender starts calls, and while it waits for
// the next arrival it writes them and reads the answers. On the 2-processor machine this was
// measured on, every hand-off between threads (a wake-up, a lock another thread holds) cost
// more than the rest of a call: with the client's own loop threads the sending path held about
// 20,000 calls a second at 37 us of CPU a call against the empty node; one thread that writes
// and reads in ticks held about 30,000 at 13 us (measure/lean_tick.cc, measure_lean.sh).
#include <algorithm>
#include <memory>

#include "bench/transport.h"
#include "h2/client.h"

namespace bench {
namespace {

// Calls that come due within this of the last write leave with the next write, so that at
// high rates a few dozen calls go in one write and one read brings their answers, instead of
// a wake-up, a write and a read each. Half the late threshold (1 ms): batching alone never
// makes a send late.
constexpr int64_t kTickNs = 500'000;

// The sender's call and the client's in one allocation; the client frees it after answering.
struct LeanCall final : TransportCall, h2::Call {};

class LeanTransport final : public Transport {
 public:
  LeanTransport(const std::string& target, std::vector<std::string> methods, int connections,
                bool threaded, AnswerFn answered)
      : methods_(std::move(methods)), answered_(std::move(answered)), threaded_(threaded) {
    h2::ClientSettings settings;
    settings.target = target;
    settings.connections = connections;
    settings.loops = threaded ? 1 : 0;  // else turned here
    client_ = std::make_unique<h2::Client>(
        settings, [this](void* tag, const h2::Status& status, std::string_view reply) {
          answered_(*static_cast<LeanCall*>(tag),
                    TransportAnswer{status.code, status.message, reply, status.unsent});
        });
  }

  TransportCall* Prepare(uint32_t method, std::string_view request, uint64_t /*seq*/) override {
    auto* call = new LeanCall;
    call->Set(methods_[method], request, call);
    return call;
  }

  void Start(TransportCall* c) override {
    client_->Start(std::unique_ptr<h2::Call>(static_cast<LeanCall*>(c)));
    if (threaded_) return;
    // A sender that never waits (behind its schedule, or spinning) still writes and reads
    // once a tick.
    const int64_t now = h2::Client::Now();
    if (now - last_turn_ >= kTickNs) Turn(now);
  }

  void Flush() override { client_->Flush(); }

  bool Wait(int64_t until_ns) override {
    if (threaded_) return false;
    // Answers that wake the sender past half a tick, when a call is due, end the tick there:
    // the due calls leave on that wake-up, and the tick's own wake-up is saved.
    Turn(std::max(until_ns, last_turn_ + kTickNs),
         std::max(until_ns, last_turn_ + kTickNs / 2));
    return true;
  }

 private:
  void Turn(int64_t until_ns, int64_t early_ns = INT64_MAX) {
    client_->Poll(until_ns, early_ns);
    last_turn_ = h2::Client::Now();
  }

  const std::vector<std::string> methods_;  // the calls' :path, which they point into
  const AnswerFn answered_;
  const bool threaded_;
  std::unique_ptr<h2::Client> client_;
  int64_t last_turn_ = 0;  // when the client was last turned
};

}  // namespace

std::unique_ptr<Transport> NewLeanTransport(const std::string& target,
                                            std::vector<std::string> methods, int connections,
                                            AnswerFn answered, bool threaded) {
  return std::make_unique<LeanTransport>(target, std::move(methods), connections, threaded,
                                         std::move(answered));
}

std::vector<std::string> MethodsOf(const std::vector<Route>& routes) {
  std::vector<std::string> methods;
  for (const Route& r : routes) methods.push_back(r.method);
  return methods;
}

}  // namespace bench
