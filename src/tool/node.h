// The tool's one connection to the node, its node client and its shared generator.
//
// createConn sets `conn`, `c` and `r` once, on the main thread before any worker starts; they
// are only read afterwards and live until the process ends (they are never destroyed, so no
// gRPC thread can outlive them). The client accepts calls from any number of threads; the
// generator locks itself.
#ifndef CHAINPERF_TOOL_NODE_H_
#define CHAINPERF_TOOL_NODE_H_

#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rpc.grpc.pb.h"
#include "tool/generator.h"

namespace tool {

// The node's port, appended to the address as plain text.
inline constexpr std::string_view kNodePort = ":8802";

// The largest reply accepted: gRPC's default receive limit, 4 MiB.
inline constexpr int kMaxReceiveBytes = 4 * 1024 * 1024;

// The channel; null until createConn.
extern std::shared_ptr<grpc::Channel> conn;
// The node client on `conn`; null until createConn.
extern types::grpcservice::Stub* c;
// The generator, seeded from the clock; null until createConn.
extern Generator* r;

// Prints "grpc url: <ip>:8802", then dials that target in plaintext without waiting for the
// connection (a node that cannot be reached shows in the calls, as status Unavailable) and
// creates `c` and `r`. Also routes the gRPC and protobuf libraries' own log output nowhere, so
// that standard error carries only the tool's lines. Call once, from the main thread.
void createConn(std::string_view ip);

// "rpc error: code = <Name> desc = <message>", the code named as in the status-code list
// (Unavailable, DeadlineExceeded, InvalidArgument, ...).
std::string StatusText(const grpc::Status& status);

// The name of a status code (common::StatusCodeText): "OK", "Canceled", "Unknown", ...,
// "Unauthenticated"; "Code(N)" for a number outside 0 to 16.
std::string CodeName(grpc::StatusCode code);

}  // namespace tool

#endif  // CHAINPERF_TOOL_NODE_H_
