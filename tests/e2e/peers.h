// The servers the transports are tried against: the development node (gRPC C++) and the two
// interop peers of tests/e2e/peers, grpc-go's and Python grpcio's, whose HTTP/2 stacks are not
// gRPC C++'s. All take the same flags for what the tests need (--max-streams N, --delay-ms N,
// --status CODE:TEXT) and log each call received as a line starting with its method's name.
#ifndef CHAINPERF_TESTS_E2E_PEERS_H_
#define CHAINPERF_TESTS_E2E_PEERS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/process.h"

namespace e2e {

enum class PeerKind { kDevnode, kGo, kPython };

std::string_view Name(PeerKind kind);

// `kind` on Loopback(host):8802 with `flags`, started and waited for. The Go peer's --status
// takes a number for the code (the others also take a name).
std::unique_ptr<DevNode> StartPeer(PeerKind kind, int host,
                                   const std::vector<std::string>& flags = {});

// The method every peer answers as the node does: types.Reply, after --delay-ms.
inline std::string NodeMethod() { return "SendTransaction"; }

}  // namespace e2e

#endif  // CHAINPERF_TESTS_E2E_PEERS_H_
