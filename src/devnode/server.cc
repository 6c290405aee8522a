#include "devnode/server.h"

#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace devnode {
namespace {

// How long calls still running at shutdown may take before they are cancelled.
constexpr std::chrono::milliseconds kShutdownGrace{500};

void DropGrpcLog(gpr_log_func_args* /*args*/) {}

}  // namespace

DevNode::DevNode(Options options, LineSink sink, std::unique_ptr<Wallet> wallet)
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
  ConfigureServer(&builder);
  builder.AddListeningPort(options_.listen, grpc::InsecureServerCredentials(), &port_);
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  if (!server_ || port_ == 0) {
    server_.reset();
    return common::Error::New("cannot listen on " + options_.listen);
  }
  address_ = addr->host + ":" + std::to_string(port_);
  return {};
}

void DevNode::Shutdown() {
  if (!server_) return;
  server_->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  server_.reset();
}

void ConfigureServer(grpc::ServerBuilder* builder) {
  // Without this a second node on the same address would share the port silently.
  builder->AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder->AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, kMaxStreamsPerConnection);
}

common::Result<std::unique_ptr<Wallet>> LoadWallet(const Options& options) {
  if (options.wallet_key_file.empty()) return Wallet::Generate();
  return Wallet::FromFile(options.wallet_key_file);
}

void SilenceLibraryLogs() {
  gpr_set_log_function(DropGrpcLog);
  google::protobuf::SetLogHandler(nullptr);
}

int Run(const Options& options) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before gRPC starts its threads, so they inherit the mask and only sigwait below
  // takes the signals.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  SilenceLibraryLogs();
  auto wallet = LoadWallet(options);
  if (wallet.err) {
    WriteAll(STDERR_FILENO, "chainperf-devnode: " + wallet.err.str() + "\n");
    return 2;
  }
  DevNode node(options, WriteStdoutLine, std::move(wallet.value));
  if (common::Error err = node.Start()) {
    WriteAll(STDERR_FILENO, "chainperf-devnode: " + err.str() + "\n");
    return 1;
  }
  WriteStdoutLine("listening on " + node.address());
  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  node.Shutdown();
  WriteStdoutLine("served " + std::to_string(node.calls_served()) + " calls");
  WriteStdoutLine("committed " + std::to_string(node.chain().committed_txs()) +
                  " transactions in " + std::to_string(node.chain().height()) + " blocks");
  return 0;
}

}  // namespace devnode
