// chainperf-empty-node: the reference server for the development node's throughput figure. It
// serves types.grpcservice/SendTransaction with a handler that answers isOk true and does
// nothing else (no decoding, no checks), built the way the development node builds its server,
// so a client's calls a second against it are the ceiling of the transport.
//
//   chainperf-empty-node [--max-streams N] ADDR
//       ADDR: a loopback IP literal with a port; stops on SIGINT or SIGTERM and prints "served N
//       calls". --max-streams: the calls one connection may have open at once (the development
//       node's default otherwise). A closed-loop client such as h2load -m 100 never opens more
//       than its -m; an open-loop client opens as many as are unanswered, and a gRPC C++ server
//       with thousands of calls open spends much of its time on fresh memory, so with a limit
//       equal to the closed-loop client's both face the same server.
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common.pb.h"
#include "common/console.h"
#include "common/values.h"
#include "devnode/flags.h"
#include "devnode/server.h"
#include "rpc.grpc.pb.h"
#include "types/codec.h"
#include "types/library_logs.h"

namespace {

class EmptyService final : public types::grpcservice::WithRawCallbackMethod_SendTransaction<
                               types::grpcservice::CallbackService> {
 public:
  EmptyService() {
    types::Reply ok;
    ok.set_isok(true);
    reply_ = types::Encode(ok);
  }

  grpc::ServerUnaryReactor* SendTransaction(grpc::CallbackServerContext* context,
                                            const grpc::ByteBuffer* /*request*/,
                                            grpc::ByteBuffer* response) override {
    grpc::Slice slice(reply_);
    *response = grpc::ByteBuffer(&slice, 1);
    served_.fetch_add(1, std::memory_order_relaxed);
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

  int64_t served() const { return served_.load(); }

 private:
  std::string reply_;
  std::atomic<int64_t> served_{0};
};

}  // namespace

int main(int argc, char** argv) {
  devnode::NodeOptions options;
  int arg = 1;
  if (argc == 4 && std::string_view(argv[1]) == "--max-streams") {
    // The development node's own bounds of --max-streams.
    const std::optional<int64_t> n = common::ParseCount(argv[2], 1, 1'000'000);
    if (!n) argc = 0;  // the usage below
    options.max_streams = n.value_or(0);
    arg = 3;
  }
  if (argc != arg + 1 || !devnode::ParseListenAddress(argv[arg])) {
    common::Write(common::Stream::kErr, "usage: chainperf-empty-node [--max-streams N] ADDR\n");
    return 2;
  }
  const std::string address = argv[arg];
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  types::SilenceLibraryLogs();

  EmptyService service;
  grpc::ServerBuilder builder;
  devnode::ConfigureServer(&builder, options);
  int port = 0;
  builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &port);
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || port == 0) {
    common::Write(common::Stream::kErr, "cannot listen on " + address + "\n");
    return 1;
  }
  common::PrintLine(common::Stream::kOut, "listening on " + address);
  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(500));
  common::PrintLine(common::Stream::kOut, "served " + std::to_string(service.served()) + " calls");
  return 0;
}
