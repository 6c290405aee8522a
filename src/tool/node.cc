#include "tool/node.h"

#include <chrono>

#include "client/node.h"
#include "common/console.h"
#include "common/status_code.h"
#include "types/library_logs.h"

namespace tool {

std::shared_ptr<grpc::Channel> conn;
types::grpcservice::Stub* c = nullptr;
Generator* r = nullptr;

namespace {

// What createConn dialled; never destroyed, like `conn`.
const std::string* dialled = nullptr;

// Nanoseconds since 1970-01-01 00:00:00 UTC, as a signed 64-bit count.
int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void createConn(std::string_view ip) {
  types::SilenceLibraryLogs();
  const std::string target = client::DialTarget(ip);
  common::PrintLine(common::Stream::kOut, "grpc url: " + target);
  dialled = new std::string(target);

  conn = client::NewChannel(target);
  // Deliberately never deleted: calls may still be running on gRPC's threads at exit.
  c = types::grpcservice::NewStub(conn).release();
  r = new Generator(NowNanos());
}

std::shared_ptr<grpc::Channel> MinimalStackConn() {
  return client::NewMinimalStackChannel(*dialled);
}

std::string CodeName(grpc::StatusCode code) {
  return common::StatusCodeText(static_cast<int>(code));
}

std::string StatusText(const grpc::Status& status) {
  return "rpc error: code = " + CodeName(status.error_code()) + " desc = " + status.error_message();
}

}  // namespace tool
