#include "client/node.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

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

std::shared_ptr<grpc::Channel> NewChannel(const std::string& target,
                                          std::optional<int> connection) {
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kMaxReceiveBytes);
  if (connection) args.SetInt("chainperf.connection", *connection);
  return grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
}

}  // namespace client
