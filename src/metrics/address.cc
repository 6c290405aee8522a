#include "metrics/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "common/values.h"

namespace metrics {

std::optional<Address> ParseAddress(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<int64_t> port = common::ParseCount(text.substr(colon + 1), 0, 65535);
  if (!port) return std::nullopt;
  std::string host(text.substr(0, colon));
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1 || (ntohl(v4.s_addr) >> 24) != 127) {
    return std::nullopt;
  }
  return Address{std::move(host), static_cast<int>(*port)};
}

}  // namespace metrics
