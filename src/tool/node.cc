#include "tool/node.h"

#include <arpa/inet.h>
#include <google/protobuf/stubs/logging.h>
#include <grpc/support/log.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>

#include "tool/output.h"

namespace tool {

std::shared_ptr<grpc::Channel> conn;
types::grpcservice::Stub* c = nullptr;
Generator* r = nullptr;

namespace {

void DropGrpcLog(gpr_log_func_args* /*args*/) {}

void SilenceLibraryLogs() {
  gpr_set_log_function(DropGrpcLog);
  google::protobuf::SetLogHandler(nullptr);  // null installs protobuf's discarding handler
}

// Nanoseconds since 1970-01-01 00:00:00 UTC, as a signed 64-bit count.
int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An IPv6 address as inet_pton reads it, optionally with a zone ("fe80::1%eth0"): a name or
// number of letters, digits, '-', '_' and '.'.
bool IsIpv6Literal(std::string_view text) {
  const size_t percent = text.find('%');
  if (percent != std::string_view::npos) {
    const std::string_view zone = text.substr(percent + 1);
    const bool zone_ok = !zone.empty() && std::all_of(zone.begin(), zone.end(), [](char ch) {
      return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.';
    });
    if (!zone_ok) return false;
  }
  const std::string address(text.substr(0, percent));
  in6_addr parsed;
  return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

}  // namespace

std::string DialTarget(std::string_view ip) {
  std::string target(ip);
  if (IsIpv6Literal(ip)) target = "[" + target + "]";
  target.append(kNodePort);
  return target;
}

void createConn(std::string_view ip) {
  SilenceLibraryLogs();
  const std::string target = DialTarget(ip);
  PrintLine(Stream::kOut, "grpc url: " + target);

  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kMaxReceiveBytes);
  conn = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
  if (conn == nullptr) {
    PrintLine(Stream::kErr, "grpc: cannot dial " + target);
    return;
  }
  // Deliberately never deleted: calls may still be running on gRPC's threads at exit.
  c = types::grpcservice::NewStub(conn).release();
  r = new Generator(NowNanos());
}

std::string CodeName(grpc::StatusCode code) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "OK",       "Canceled",        "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",   "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",      "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated",
  };
  int n = static_cast<int>(code);
  if (n >= 0 && n < static_cast<int>(kNames.size())) return std::string(kNames[n]);
  return "Code(" + std::to_string(n) + ")";
}

std::string StatusText(const grpc::Status& status) {
  return "rpc error: code = " + CodeName(status.error_code()) + " desc = " + status.error_message();
}

}  // namespace tool
