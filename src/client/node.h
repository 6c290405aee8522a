// Where the node is and how a channel to it is made: the one place that knows the node's port,
// how an address becomes a dial target, and the channel arguments every caller shares.
//
// Thread-safe: pure functions (gRPC's channel creation is thread-safe).
#ifndef CHAINPERF_CLIENT_NODE_H_
#define CHAINPERF_CLIENT_NODE_H_

#include <grpcpp/grpcpp.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace client {

// The node's port, appended to the address as plain text.
inline constexpr std::string_view kNodePort = ":8802";

// The largest reply accepted: gRPC's default receive limit, 4 MiB.
inline constexpr int kMaxReceiveBytes = 4 * 1024 * 1024;

// The text dialled for the address `ip`: `ip` with kNodePort appended, as plain text (an
// address that already names a port gets a second one), except that a bare IPv6 literal
// ("::1", also with a zone: "fe80::1%eth0") is first put in brackets ("[::1]:8802"), since its
// own colons would otherwise be read as the port's.
std::string DialTarget(std::string_view ip);

// A plaintext channel to `target` (from DialTarget) that accepts replies up to
// kMaxReceiveBytes and connects in the background at its first call; never null (a bad target
// fails its calls). gRPC shares one connection among channels of equal arguments: channels
// given distinct `connection` numbers get a connection each, channels without one share.
std::shared_ptr<grpc::Channel> NewChannel(const std::string& target,
                                          std::optional<int> connection = std::nullopt);

}  // namespace client

#endif  // CHAINPERF_CLIENT_NODE_H_
