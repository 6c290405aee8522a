// What half-open calls on one connection cost a server: opens STREAMS calls of
// types.grpcservice/SendTransaction on a single connection, sending their headers and never a
// request, and prints the server's resident memory before, while they are open and after they
// are cancelled. A server that bounds the calls of one connection holds only that many; the
// client's other calls wait on the client's side.
//
//   half_open_streams ADDR SERVER_PID [STREAMS]    STREAMS defaults to 50000
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "types/library_logs.h"

namespace {

// VmRSS of process `pid` in MiB, or -1.
double RssMiB(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: half_open_streams ADDR SERVER_PID [STREAMS]\n");
    return 2;
  }
  const std::string pid = argv[2];
  const int streams = argc > 3 ? std::atoi(argv[3]) : 50000;
  types::SilenceLibraryLogs();
  grpc::GenericStub stub(grpc::CreateChannel(argv[1], grpc::InsecureChannelCredentials()));
  grpc::CompletionQueue cq;
  std::thread drain([&cq] {
    void* tag = nullptr;
    bool ok = false;
    while (cq.Next(&tag, &ok)) {
    }
  });
  std::printf("server RSS before: %.1f MiB\n", RssMiB(pid));
  std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
  std::vector<std::unique_ptr<grpc::GenericClientAsyncReaderWriter>> calls;
  for (int i = 0; i < streams; ++i) {
    contexts.push_back(std::make_unique<grpc::ClientContext>());
    calls.push_back(
        stub.PrepareCall(contexts.back().get(), "/types.grpcservice/SendTransaction", &cq));
    calls.back()->StartCall(reinterpret_cast<void*>(1));
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::printf("server RSS with %d half-open calls on one connection: %.1f MiB\n", streams,
              RssMiB(pid));
  for (auto& ctx : contexts) ctx->TryCancel();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::printf("server RSS 5 s after they were cancelled: %.1f MiB\n", RssMiB(pid));
  std::fflush(stdout);
  // Exit without tearing down the calls one by one: the process's end closes the connection.
  std::_Exit(0);
}
