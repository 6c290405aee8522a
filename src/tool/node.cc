#include "tool/node.h"

#include <chrono>

#include "common/status_code.h"
#include "tool/output.h"
#include "types/library_logs.h"

namespace tool {

std::shared_ptr<grpc::Channel> conn;
types::grpcservice::Stub* c = nullptr;
Generator* r = nullptr;

namespace {

// Nanoseconds since 1970-01-01 00:00:00 UTC, as a signed 64-bit count.
int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void createConn(std::string_view ip) {
  types::SilenceLibraryLogs();
  std::string target(ip);
  target.append(kNodePort);
  PrintLine(Stream::kOut, "grpc url: " + target);

  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kMaxReceiveBytes);
  // gRPC makes a channel for any target (a bad one fails its calls), never null.
  conn = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
  // Deliberately never deleted: calls may still be running on gRPC's threads at exit.
  c = types::grpcservice::NewStub(conn).release();
  r = new Generator(NowNanos());
}

std::string CodeName(grpc::StatusCode code) {
  return common::StatusCodeText(static_cast<int>(code));
}

std::string StatusText(const grpc::Status& status) {
  return "rpc error: code = " + CodeName(status.error_code()) + " desc = " + status.error_message();
}

}  // namespace tool
