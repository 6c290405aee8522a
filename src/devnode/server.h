// DevNode: the development node's gRPC server around NodeService, and Run, the program's body.
#ifndef CHAINPERF_DEVNODE_SERVER_H_
#define CHAINPERF_DEVNODE_SERVER_H_

#include <grpcpp/grpcpp.h>
#include <grpcpp/server_builder.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "devnode/flags.h"
#include "devnode/idle_trim.h"
#include "devnode/service.h"
#include "devnode/wallet.h"
#include "metrics/node_metrics.h"

namespace devnode {

// Writes `line` and a line feed to standard output through the console: the node's own lines.
void PrintStdoutLine(std::string_view line);

// One server of types.grpcservice, plaintext, on NodeOptions::listen. Not thread-safe itself:
// start and shut it down from one thread; the calls it serves run on gRPC's threads.
class DevNode {
 public:
  // `wallet` signs SendToAddress transfers; without one, Start loads NodeOptions::wallet_key_file
  // or makes a new key.
  explicit DevNode(NodeOptions options, LineSink sink = PrintStdoutLine,
                   std::unique_ptr<Wallet> wallet = nullptr);
  ~DevNode();  // shuts down

  DevNode(const DevNode&) = delete;
  DevNode& operator=(const DevNode&) = delete;

  // Binds the address and starts serving. Fails when the address is not a loopback IP literal
  // or cannot be bound (also when another process already listens there), or when the wallet
  // key file is unusable.
  [[nodiscard]] common::Error Start();

  // After Start: the address served, with the port the system chose when 0 was asked.
  const std::string& address() const { return address_; }
  int port() const { return port_; }

  // Stops accepting calls; calls still running get a short grace and are then cancelled.
  // Returns when every call is done. Idempotent.
  void Shutdown();

  int64_t calls_served() const { return service_ ? service_->calls_served() : 0; }
  // After Start: the chain the node serves.
  const Chain& chain() const { return service_->chain(); }
  // After Start with NodeOptions::metrics set: the node's metrics, for an endpoint; else null.
  std::shared_ptr<metrics::NodeMetrics> metrics() const { return metrics_; }

 private:
  const NodeOptions options_;
  LineSink sink_;
  std::unique_ptr<Wallet> wallet_;
  std::unique_ptr<NodeService> service_;
  std::shared_ptr<metrics::NodeMetrics> metrics_;  // counts the calls of server_
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<IdleTrim> idle_trim_;  // while server_ serves
  std::string address_;
  int port_ = 0;
};

// The settings of every server the development node builds (and of the empty reference server
// of its benchmark): no port sharing with another process, at most NodeOptions::max_streams calls
// open at once on one connection.
void ConfigureServer(grpc::ServerBuilder* builder, const NodeOptions& options);

// The wallet of `options`: the key of NodeOptions::wallet_key_file, or a new one.
common::Result<std::unique_ptr<Wallet>> LoadWallet(const NodeOptions& options);

// The program: serves `options` until SIGINT or SIGTERM, printing "listening on ADDR" once
// serving, and "served N calls" and "committed K transactions in B blocks" at the end.
// Returns the exit status: 0 after a signal, 2 when the wallet key file is unusable, 1 when
// the server cannot start (the reason on standard error, one line). Blocks SIGINT and SIGTERM in
// the calling thread, so call it before any other thread exists.
int Run(const NodeOptions& options);

}  // namespace devnode

#endif  // CHAINPERF_DEVNODE_SERVER_H_
