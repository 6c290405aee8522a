#include "metrics/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

namespace metrics {

std::optional<Address> ParseAddress(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(colon + 1);
  int port = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 0 ||
      port > 65535) {
    return std::nullopt;
  }
  std::string host(text.substr(0, colon));
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1 || (ntohl(v4.s_addr) >> 24) != 127) {
    return std::nullopt;
  }
  return Address{std::move(host), port};
}

}  // namespace metrics
