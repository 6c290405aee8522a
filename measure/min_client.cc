// The reference for the bench sender's ceiling: a minimal asynchronous gRPC client that keeps
// WINDOW calls of SendTransaction in flight over CONNECTIONS connections for SECONDS, sending
// pre-encoded, pre-signed norm writes (built before the clock starts, as the bench signers
// build them), one completion queue and thread per processor, nothing measured per call.
//
//   min_client IP CONNECTIONS WINDOW SECONDS
//
// Prints "calls=N calls_per_s=R cpu_us_per_call=C".
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "measure/presigned.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Call {
  grpc::ClientContext context;
  grpc::ByteBuffer reply;
  grpc::Status status;
  std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: min_client IP CONNECTIONS WINDOW SECONDS\n");
    return 2;
  }
  const std::string target = std::string(argv[1]) + ":8802";
  const int connections = std::atoi(argv[2]);
  const int window = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]);
  const std::vector<grpc::ByteBuffer> requests = bench_tools::PresignedWrites(30000);

  std::vector<std::unique_ptr<grpc::GenericStub>> stubs;
  for (int i = 0; i < connections; ++i) {
    grpc::ChannelArguments args;
    args.SetInt("chainperf.bench.channel", i);
    stubs.push_back(std::make_unique<grpc::GenericStub>(
        grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args)));
  }
  const int threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
  const auto start = [&](grpc::CompletionQueue* cq) {
    const uint64_t n = next.fetch_add(1);
    auto* call = new Call;
    call->reader = stubs[n % stubs.size()]->PrepareUnaryCall(
        &call->context, "/types.grpcservice/SendTransaction", requests[n % requests.size()], cq);
    call->reader->StartCall();
    call->reader->Finish(&call->reply, &call->status, call);
  };
  // Warm up the connections, then count.
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      grpc::CompletionQueue cq;
      const int share = window / threads + (t < window % threads ? 1 : 0);
      for (int i = 0; i < share; ++i) start(&cq);
      int in_flight = share;
      void* tag = nullptr;
      bool ok = false;
      while (in_flight > 0 && cq.Next(&tag, &ok)) {
        delete static_cast<Call*>(tag);
        done.fetch_add(1, std::memory_order_relaxed);
        if (stop.load(std::memory_order_relaxed)) {
          --in_flight;
        } else {
          start(&cq);
        }
      }
      cq.Shutdown();
      while (cq.Next(&tag, &ok)) {
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const uint64_t calls = done.load();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  stop = true;
  for (auto& w : workers) w.join();
  std::printf("calls=%llu calls_per_s=%.0f cpu_us_per_call=%.2f\n",
              static_cast<unsigned long long>(calls), calls / wall, cpu / calls * 1e6);
  std::fflush(stdout);
  std::_Exit(0);
}
