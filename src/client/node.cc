#include "client/node.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "common/quote.h"

namespace client {
namespace {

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

NodeListResult SplitNodeList(std::string_view list) {
  NodeListResult out;
  size_t begin = 0;
  while (true) {
    const size_t comma = list.find(',', begin);
    const std::string_view one = list.substr(
        begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    if (one.empty()) {
      out.error = "an empty address in the list " + common::Quote(list);
      out.nodes.clear();
      return out;
    }
    for (const std::string& seen : out.nodes) {
      if (DialTarget(seen) == DialTarget(one)) {
        out.error = "the address " + common::Quote(one) + " is listed twice";
        out.nodes.clear();
        return out;
      }
    }
    out.nodes.emplace_back(one);
    if (comma == std::string_view::npos) return out;
    begin = comma + 1;
  }
}

std::string Connection::Key() const {
  switch (role_) {
    case Role::kShared:
      return "";
    case Role::kSender:
      return "sender " + std::to_string(index_);
    case Role::kWatcher:
      return "watcher " + std::to_string(index_);
    case Role::kMempoolReader:
      return "mempool reader";
  }
  return "";
}

std::shared_ptr<grpc::Channel> NewChannel(const std::string& target, Connection connection) {
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kMaxReceiveBytes);
  if (const std::string key = connection.Key(); !key.empty()) {
    args.SetString("chainperf.connection", key);
  }
  return grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
}

std::shared_ptr<grpc::Channel> NewMinimalStackChannel(const std::string& target) {
  grpc::ChannelArguments args;
  // The minimal stack leaves out the layers that cost every call CPU and arena bytes for
  // features these calls do not use: deadline timers (no call sets a deadline), compression of
  // what is sent (nothing is), the receive-size check (ReceiveLimitStatus does it instead) and
  // the retry layer. Measured with gRPC 1.51 at 20,000 workers x 3 transfers: a quarter less
  // CPU, a 3 KiB retry block and 3 KiB of call arena less per call in flight.
  args.SetInt(GRPC_ARG_MINIMAL_STACK, 1);
  // Said explicitly, since the minimal stack already drops it: without the retry layer, a call
  // the node refuses before reading it fails as Unavailable instead of being sent again, and
  // its caller goes on as after any failed call.
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  // The minimal stack would also drop decompression, and a node may compress its replies.
  args.SetInt(GRPC_ARG_ENABLE_PER_MESSAGE_DECOMPRESSION, 1);
  return grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
}

grpc::Status ReceiveLimitStatus(size_t reply_bytes) {
  if (reply_bytes <= static_cast<size_t>(kMaxReceiveBytes)) return grpc::Status::OK;
  return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                      "Received message larger than max (" + std::to_string(reply_bytes) + " vs. " +
                          std::to_string(kMaxReceiveBytes) + ")");
}

}  // namespace client
