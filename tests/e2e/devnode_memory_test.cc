// What one hostile connection can make the development node hold: calls opened with their
// headers only, never a request, then cancelled.
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

// The resident memory of process `pid` in MiB, or -1.
double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib / 1024;
    }
  }
  return -1;
}

// 30,000 half-open calls held some 350 MiB on the node, and it kept them after they ended.
// Now one connection gets 10,000 calls open at once (the rest wait on the client's side), and
// once the calls are gone the node hands their memory back.
TEST(DevNodeMemoryTest, HalfOpenCallsOnOneConnectionLeaveNoMemoryBehind) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory on purpose";
#endif
  constexpr int kCalls = 30000;
  constexpr double kOpenBoundMiB = 250;  // 10,000 open calls of some 12 KiB
  constexpr double kAfterBoundMiB = 48;  // what the calls may leave behind
  DevNode node(host::kHalfOpenStreams);
  ASSERT_TRUE(node.started());
  const double idle = ResidentMiB(node.pid());
  ASSERT_GT(idle, 0);
  {
    grpc::GenericStub stub(
        grpc::CreateChannel(node.ip() + ":8802", grpc::InsecureChannelCredentials()));
    grpc::CompletionQueue cq;
    // The queue's poller is what moves the connection: someone must wait on it.
    std::thread drain([&cq] {
      void* tag = nullptr;
      bool ok = false;
      while (cq.Next(&tag, &ok)) {
      }
    });
    std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
    std::vector<std::unique_ptr<grpc::GenericClientAsyncReaderWriter>> calls;
    for (int i = 0; i < kCalls; ++i) {
      contexts.push_back(std::make_unique<grpc::ClientContext>());
      calls.push_back(
          stub.PrepareCall(contexts.back().get(), "/types.grpcservice/SendTransaction", &cq));
      calls.back()->StartCall(nullptr);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double open = ResidentMiB(node.pid());
    EXPECT_LT(open - idle, kOpenBoundMiB) << "idle " << idle << " MiB, calls open " << open;
    for (auto& ctx : contexts) ctx->TryCancel();
    cq.Shutdown();
    drain.join();
  }
  // The node works off the cancelled calls, then goes quiet and trims.
  double after = ResidentMiB(node.pid());
  for (int i = 0; i < 300 && after - idle >= kAfterBoundMiB; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = ResidentMiB(node.pid());
  }
  EXPECT_LT(after - idle, kAfterBoundMiB) << "idle " << idle << " MiB, 30 s after " << after;
  EXPECT_EQ(ServedCalls(node.Stop()), 0);  // no call got a request to work on
}

}  // namespace
}  // namespace e2e
