// The lean transport: bench's calls on the h2 library's HTTP/2 client, turned by the sender's
// own thread, for one node or for every node of a network on one event loop.
//
// One thread does everything, as h2load does: the sender starts calls, and while it waits for
// the next arrival it writes them and reads the answers. On the 2-processor machine this was
// measured on, every hand-off between threads (a wake-up, a lock another thread holds) cost
// more than the rest of a call: with the client's own loop threads the sending path held about
// 20,000 calls a second at 37 us of CPU a call against the empty node; one thread that writes
// and reads in ticks held about 30,000 at 13 us (measure/lean_tick.cc, measure_lean.sh). Over
// several nodes, a client loop thread a node cost 1.38x the CPU a call of one node; one loop
// for all of them on the sender's thread, 1.11x, the rest being the kernel's loopback delivery
// to three times the connections; 1.04x with as many connections in all as to one node
// (measure_network.sh).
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
struct LeanCall final : TransportCall, h2::Call {
  size_t target = 0;  // the node it goes to, whose answer function it is answered with
};

// One h2 client to every node, its one event loop turned on the sender's thread; each node's
// calls are answered with the node's own answer function.
class LeanLoop {
 public:
  LeanLoop(std::vector<std::string> targets, std::vector<std::string> methods, int connections)
      : methods_(std::move(methods)), answered_(targets.size()) {
    h2::ClientSettings settings;
    settings.targets = std::move(targets);
    settings.connections = connections;
    settings.loops = 0;  // turned here
    client_ = std::make_unique<h2::Client>(
        settings, [this](void* tag, const h2::Status& status, std::string_view reply) {
          auto& call = *static_cast<LeanCall*>(tag);
          answered_[call.target](
              call, TransportAnswer{status.code, status.message, reply, status.unsent});
        });
  }

  // REQUIRES: before the first call to `target` starts.
  void SetAnswered(size_t target, AnswerFn answered) { answered_[target] = std::move(answered); }

  TransportCall* Prepare(uint32_t method, std::string_view request, size_t target) {
    auto* call = new LeanCall;
    call->Set(methods_[method], request, call);
    call->target = target;
    return call;
  }

  void Start(TransportCall* c) {
    auto* call = static_cast<LeanCall*>(c);
    client_->Start(std::unique_ptr<h2::Call>(call), call->target);
    // A sender that never waits (behind its schedule, or spinning) still writes and reads
    // once a tick.
    const int64_t now = h2::Client::Now();
    if (now - last_turn_ >= kTickNs) Turn(now);
  }

  void Flush() { client_->Flush(); }

  void Wait(int64_t until_ns) {
    // Answers that wake the sender past half a tick, when a call is due, end the tick there:
    // the due calls leave on that wake-up, and the tick's own wake-up is saved.
    Turn(std::max(until_ns, last_turn_ + kTickNs), std::max(until_ns, last_turn_ + kTickNs / 2));
  }

 private:
  void Turn(int64_t until_ns, int64_t early_ns = INT64_MAX) {
    client_->Poll(until_ns, early_ns);
    last_turn_ = h2::Client::Now();
  }

  const std::vector<std::string> methods_;  // the calls' :path, which they point into
  std::vector<AnswerFn> answered_;          // by target
  std::unique_ptr<h2::Client> client_;      // after what its answers use: it goes first
  int64_t last_turn_ = 0;                   // when the client was last turned
};

// One node's calls on a loop it may share with other nodes: turning it (Wait) does every
// node's work.
class LeanTransport final : public Transport {
 public:
  LeanTransport(std::shared_ptr<LeanLoop> loop, size_t target)
      : loop_(std::move(loop)), target_(target) {}

  TransportCall* Prepare(uint32_t method, std::string_view request, uint64_t /*seq*/) override {
    return loop_->Prepare(method, request, target_);
  }
  void Start(TransportCall* call) override { loop_->Start(call); }
  void Flush() override { loop_->Flush(); }
  bool Wait(int64_t until_ns) override {
    loop_->Wait(until_ns);
    return true;
  }

 private:
  const std::shared_ptr<LeanLoop> loop_;
  const size_t target_;
};

}  // namespace

std::unique_ptr<Transport> NewLeanTransport(const std::string& target,
                                            std::vector<std::string> methods, int connections,
                                            AnswerFn answered) {
  auto loop =
      std::make_shared<LeanLoop>(std::vector<std::string>{target}, std::move(methods), connections);
  loop->SetAnswered(0, std::move(answered));
  return std::make_unique<LeanTransport>(std::move(loop), 0);
}

NodeTransportMaker NewLeanNodes(std::vector<std::string> targets, std::vector<std::string> methods,
                                int connections) {
  auto loop = std::make_shared<LeanLoop>(std::move(targets), std::move(methods), connections);
  return [loop](int node, AnswerFn answered) -> std::unique_ptr<Transport> {
    loop->SetAnswered(static_cast<size_t>(node), std::move(answered));
    return std::make_unique<LeanTransport>(loop, static_cast<size_t>(node));
  };
}

std::vector<std::string> MethodsOf(const std::vector<Route>& routes) {
  std::vector<std::string> methods;
  for (const Route& r : routes) methods.push_back(r.method);
  return methods;
}

}  // namespace bench
