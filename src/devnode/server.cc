#include "devnode/server.h"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "common/console.h"
#include "metrics/call_interceptor.h"
#include "metrics/endpoint.h"
#include "types/library_logs.h"

namespace devnode {
namespace {

// How long calls still running at shutdown may take before they are cancelled.
constexpr std::chrono::milliseconds kShutdownGrace{500};
// How long no call must start before the node hands its free memory back to the system.
constexpr std::chrono::milliseconds kIdleTrimPeriod{1000};

}  // namespace

void PrintStdoutLine(std::string_view line) { common::PrintLine(common::Stream::kOut, line); }

DevNode::DevNode(NodeOptions options, LineSink sink, std::unique_ptr<Wallet> wallet)
    : options_(std::move(options)), sink_(std::move(sink)), wallet_(std::move(wallet)) {}

DevNode::~DevNode() { Shutdown(); }

common::Error DevNode::Start() {
  auto addr = ParseListenAddress(options_.listen);
  if (!addr) {
    return common::Error::New("not a loopback IP address with a port: " + options_.listen);
  }
  if (service_) return common::Error::New("the node was started before");
  if (!wallet_) {
    auto wallet = LoadWallet(options_);
    if (wallet.err) return wallet.err;
    wallet_ = std::move(wallet.value);
  }
  service_ = std::make_unique<NodeService>(options_, sink_, std::move(wallet_));
  grpc::ServerBuilder builder;
  ConfigureServer(&builder, options_);
  if (!options_.metrics.empty()) {
    const Chain* chain = &service_->chain();
    metrics_ = std::make_shared<metrics::NodeMetrics>([chain] {
      return metrics::NodeState{static_cast<uint64_t>(chain->mempool_count()),
                                static_cast<uint64_t>(chain->height()),
                                static_cast<uint64_t>(chain->committed_txs())};
    });
    service_->chain().SetBlockTimer([m = metrics_.get()](int64_t ns) { m->RecordBlock(ns); });
    std::vector<std::unique_ptr<grpc::experimental::ServerInterceptorFactoryInterface>> counters;
    counters.push_back(metrics::NewCallInterceptor(metrics_.get()));
    builder.experimental().SetInterceptorCreators(std::move(counters));
  }
  builder.AddListeningPort(options_.listen, grpc::InsecureServerCredentials(), &port_);
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  if (!server_ || port_ == 0) {
    server_.reset();
    return common::Error::New("cannot listen on " + options_.listen);
  }
  address_ = addr->host + ":" + std::to_string(port_);
  idle_trim_ = std::make_unique<IdleTrim>(
      [service = service_.get()] { return service->calls_started(); }, kIdleTrimPeriod);
  return {};
}

void DevNode::Shutdown() {
  if (!server_) return;
  idle_trim_.reset();
  server_->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  server_.reset();
}

void ConfigureServer(grpc::ServerBuilder* builder, const NodeOptions& options) {
  // Without this a second node on the same address would share the port silently.
  builder->AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  // Without a limit one connection could open calls (streams) without end: each holds some
  // 12 KiB on the node until its request arrives, so 50,000 half-open calls held 600 MB. With
  // the limit the client's further calls wait on its side and start as others end, so a client
  // with 100,000 calls in flight on one connection still gets every one served.
  builder->AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS,
                              static_cast<int>(options.max_streams));
}

common::Result<std::unique_ptr<Wallet>> LoadWallet(const NodeOptions& options) {
  if (options.wallet_key_file.empty()) return Wallet::Generate();
  return Wallet::FromFile(options.wallet_key_file);
}

int Run(const NodeOptions& options) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before gRPC starts its threads, so they inherit the mask and only sigwait below
  // takes the signals.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  types::SilenceLibraryLogs();
  auto wallet = LoadWallet(options);
  if (wallet.err) {
    common::Write(common::Stream::kErr, "chainperf-devnode: " + wallet.err.str() + "\n");
    return 2;
  }
  std::unique_ptr<metrics::Endpoint> endpoint;
  if (!options.metrics.empty()) {
    auto [started, err] = metrics::Endpoint::Start(options.metrics);
    if (!started) {
      common::Write(common::Stream::kErr, "chainperf-devnode: " + err + "\n");
      return 2;
    }
    endpoint = std::move(started);
  }
  DevNode node(options, PrintStdoutLine, std::move(wallet.value));
  if (common::Error err = node.Start()) {
    common::Write(common::Stream::kErr, "chainperf-devnode: " + err.str() + "\n");
    return 1;
  }
  if (endpoint) endpoint->Add(node.metrics());
  common::PrintLine(common::Stream::kOut, "listening on " + node.address());
  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  if (endpoint) endpoint->Stop();  // before the node it reads goes
  node.Shutdown();
  common::PrintLine(common::Stream::kOut,
                    "served " + std::to_string(node.calls_served()) + " calls");
  common::PrintLine(common::Stream::kOut,
                    "committed " + std::to_string(node.chain().committed_txs()) +
                        " transactions in " + std::to_string(node.chain().height()) + " blocks");
  return 0;
}

}  // namespace devnode
