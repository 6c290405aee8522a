// The address a metrics endpoint listens on: an IPv4 loopback literal and a port, written as
// the development node's --listen is ("127.0.0.1:9464"). Host names are refused so that no name
// server is ever asked, and other interfaces so that a run's figures never leave the machine
// unless a scraper on it forwards them. IPv6 is refused too: the HTTP server under
// prometheus-cpp's exposer, as Debian builds it, cannot listen on IPv6.
// Pure functions, thread-safe.
#ifndef CHAINPERF_METRICS_ADDRESS_H_
#define CHAINPERF_METRICS_ADDRESS_H_

#include <optional>
#include <string>
#include <string_view>

namespace metrics {

struct Address {
  std::string host;  // as written
  int port = 0;      // 0 lets the system choose

  std::string ToString() const { return host + ":" + std::to_string(port); }
};

// The parsed address, or nothing when `text` is not an IPv4 loopback literal (127.x.x.x) with
// a port from 0 to 65535 in decimal.
std::optional<Address> ParseAddress(std::string_view text);

}  // namespace metrics

#endif  // CHAINPERF_METRICS_ADDRESS_H_
