// How the sender's calls reach the node: a narrow interface with two implementations,
//  - grpc: gRPC C++'s generic unary calls (client::UnaryCall) over the run's channels, answered
//    on poller threads that each wait on a completion queue;
//  - lean: the h2 library's HTTP/2 client (h2/client.h) on libnghttp2, whose one event loop
//    (for one node or every node of a network) the sender's thread turns while it waits
//    (Wait), which costs a fraction of gRPC C++'s CPU per call.
// Both speak gRPC's protocol for unary calls: the same request bytes, the same status codes
// (an unreachable node is kUnavailable, answers are accepted up to 4 MiB).
//
// Thread-safe: Prepare, Start, Discard, Flush and Wait from the sender's thread; answers come on
// the transport's own threads, or on the sender's thread in Start and Wait.
#ifndef CHAINPERF_BENCH_TRANSPORT_H_
#define CHAINPERF_BENCH_TRANSPORT_H_

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/source.h"
#include "bench/node_figures.h"
#include "bench/router.h"

namespace bench {

// A call in flight: what the sender gets back with its answer. Each transport adds its state.
struct TransportCall {
  virtual ~TransportCall() = default;
  uint32_t route = 0;  // the sender's route (SenderSettings::routes) of the call
  int64_t due_ns = 0;
  int64_t sent_ns = 0;
  std::string hash;  // a write's transaction hash, for commit tracking
  std::optional<ReadCheck> check;  // a read checked for staleness
  // Over several nodes (NewRoutedTransport): the node it went to, its signing key, and its
  // request, kept in case it never leaves and goes to another node.
  int node = 0;
  uint64_t key = 0;
  std::string request;
};

struct TransportAnswer {
  int code = 0;              // the gRPC status code, 0 when the call succeeded
  std::string_view message;  // the status message
  std::string_view reply;    // when code is 0: the reply message's bytes
  // A failure of a call that never left the client (the lean transport's: no connection, a
  // stream refused unprocessed); gRPC C++ does not say, so its failures never are.
  bool unsent = false;
};

// Called on a transport thread with each answered call, which the transport frees afterwards.
using AnswerFn = std::function<void(TransportCall& call, const TransportAnswer& answer)>;

class Transport {
 public:
  virtual ~Transport() = default;
  // A call of method number `method` (of those the transport was made with) with `request`
  // (an encoded request message), ready to start; `seq`, the arrival's number, may choose its
  // connection. REQUIRES: method below the number of methods.
  virtual TransportCall* Prepare(uint32_t method, std::string_view request, uint64_t seq) = 0;
  // The same for the write of signing key `key`: a routed transport sends each key's writes to
  // one node when asked to (sticky routing).
  virtual TransportCall* Prepare(uint32_t method, std::string_view request, uint64_t seq,
                                 uint64_t /*key*/) {
    return Prepare(method, request, seq);
  }
  // Starts a prepared call; it then belongs to the transport, which answers it exactly once.
  // The call may wait for the next Flush to be written.
  virtual void Start(TransportCall* call) = 0;
  // Writes the calls started and not written yet; the sender calls it before it waits, so
  // that calls started back to back leave together.
  virtual void Flush() {}
  // Does the transport's own work (writing, reading, answering) on the sender's thread until
  // the monotonic time `until_ns` (report::NowNs) or a little later; false, at once, when the
  // transport's threads do that work and the sender should just sleep.
  virtual bool Wait(int64_t /*until_ns*/) { return false; }
  // Frees a prepared call that is not to be started.
  virtual void Discard(TransportCall* call) { delete call; }
};

// gRPC C++: calls of `methods` over `channels` in turn (by seq), answered by `pollers` threads.
std::unique_ptr<Transport> NewGrpcTransport(std::vector<std::shared_ptr<grpc::Channel>> channels,
                                            std::vector<std::string> methods, int pollers,
                                            AnswerFn answered);

// The lean HTTP/2 transport: calls of `methods` over `connections` connections to `target`
// (client::DialTarget's "HOST:PORT"), all on one event loop that the sender's thread turns.
std::unique_ptr<Transport> NewLeanTransport(const std::string& target,
                                            std::vector<std::string> methods, int connections,
                                            AnswerFn answered);

// Makes node `node`'s transport of several, answering with `answered`.
using NodeTransportMaker = std::function<std::unique_ptr<Transport>(int node, AnswerFn answered)>;

// The lean transport to several nodes (`targets`, as NewLeanTransport's), `connections` to
// each, all on one event loop that the sender's thread turns: node i's transport (node below
// the number of targets, each made once, before any call starts) sends to targets[i], and the
// Wait of any of them does every node's work.
NodeTransportMaker NewLeanNodes(std::vector<std::string> targets, std::vector<std::string> methods,
                                int connections);

// The methods of `routes`, in order: what a transport of the sender's routes is made with.
std::vector<std::string> MethodsOf(const std::vector<Route>& routes);

// What a routed transport counts, read at any time.
struct RouteCounts {
  std::atomic<uint64_t> rerouted{0};  // calls that never left a node and went to another
  NodeFigures* nodes = nullptr;       // each node's, when kept: rerouted on the node left
  // Told once per node, under the transport's lock, when the router ejects it first.
  std::function<void(int node)> ejected;
};

// Several nodes: one transport per node (made by `make` with the node's index and the answer
// function it must call), each call's node chosen by `router` when it is prepared. The nodes'
// transports answer on threads of their own (gRPC), or share one loop that the sender's thread
// turns in Wait (NewLeanNodes): the first node's Wait that turns it does all of them. A call
// that failed without leaving the client (TransportAnswer::unsent) goes to another node, on
// the sender's thread at its next Start, Flush or Wait, and counts as rerouted; every other
// answer is handed to `answered` with the node's outcome told to the router first. `counts`
// (may be null) must outlive the transport.
std::unique_ptr<Transport> NewRoutedTransport(int nodes, const NodeTransportMaker& make,
                                              Router router, AnswerFn answered,
                                              RouteCounts* counts);

}  // namespace bench

#endif  // CHAINPERF_BENCH_TRANSPORT_H_
