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

std::shared_ptr<grpc::Channel> LeanConn() {
  grpc::ChannelArguments args;
  // The minimal stack leaves out the layers that cost every call CPU and arena bytes for
  // features these calls do not use: deadline timers (no call sets a deadline), compression of
  // what is sent (nothing is), the receive-size check (ReceiveLimitStatus does it instead) and
  // the retry layer. Measured with gRPC 1.51 at 20,000 workers x 3 transfers: a quarter less
  // CPU, a 3 KiB retry block and 3 KiB of call arena less per call in flight.
  args.SetInt(GRPC_ARG_MINIMAL_STACK, 1);
  // Said explicitly, since the minimal stack already drops it: without the retry layer, a call
  // the node refuses before reading it (a stream refused, a connection going away) fails as
  // Unavailable instead of being sent again, and its worker goes on as after any failed call.
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  // The minimal stack would also drop decompression, and a node may compress its replies.
  args.SetInt(GRPC_ARG_ENABLE_PER_MESSAGE_DECOMPRESSION, 1);
  return grpc::CreateCustomChannel(*dialled, grpc::InsecureChannelCredentials(), args);
}

grpc::Status ReceiveLimitStatus(size_t reply_bytes) {
  if (reply_bytes <= static_cast<size_t>(client::kMaxReceiveBytes)) return grpc::Status::OK;
  return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                      "Received message larger than max (" + std::to_string(reply_bytes) + " vs. " +
                          std::to_string(client::kMaxReceiveBytes) + ")");
}

std::string CodeName(grpc::StatusCode code) {
  return common::StatusCodeText(static_cast<int>(code));
}

std::string StatusText(const grpc::Status& status) {
  return "rpc error: code = " + CodeName(status.error_code()) + " desc = " + status.error_message();
}

}  // namespace tool
