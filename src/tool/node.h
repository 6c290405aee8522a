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

// The channel; null until createConn.
extern std::shared_ptr<grpc::Channel> conn;
// The node client on `conn`; null until createConn.
extern types::grpcservice::Stub* c;
// The generator, seeded from the clock; null until createConn.
extern Generator* r;

// Prints "grpc url: " and client::DialTarget(ip), then dials that target with
// client::NewChannel, without waiting for the connection (a node that cannot be reached shows in
// the calls, as status Unavailable), and creates `c` and `r`. Also routes the gRPC and protobuf
// libraries' own log output nowhere, so that standard error carries only the tool's lines. Call
// once, from the main thread.
void createConn(std::string_view ip);

// A second channel to the address createConn dialled, on gRPC's minimal filter stack
// (client::NewMinimalStackChannel, whose contract its calls keep), for transferperf's many
// calls. It connects at its first call, like `conn`. Call after createConn.
std::shared_ptr<grpc::Channel> MinimalStackConn();

// "rpc error: code = <Name> desc = <message>", the code named as in the status-code list
// (Unavailable, DeadlineExceeded, InvalidArgument, ...).
std::string StatusText(const grpc::Status& status);

// The name of a status code (common::StatusCodeText): "OK", "Canceled", "Unknown", ...,
// "Unauthenticated"; "Code(N)" for a number outside 0 to 16.
std::string CodeName(grpc::StatusCode code);

}  // namespace tool

#endif  // CHAINPERF_TOOL_NODE_H_
