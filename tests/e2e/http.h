// A minimal HTTP/1.0 GET over loopback TCP, for the tests that read metrics endpoints and
// Prometheus's HTTP API. No redirects, no chunked bodies (HTTP/1.0 servers send neither).
#ifndef CHAINPERF_TESTS_E2E_HTTP_H_
#define CHAINPERF_TESTS_E2E_HTTP_H_

#include <chrono>
#include <optional>
#include <string>

namespace e2e {

struct HttpReply {
  int status = 0;
  std::string body;
};

// GET http://<ip>:<port><target>; nothing when the connection fails or the answer is not
// HTTP. `target` must already be URL-encoded.
std::optional<HttpReply> HttpGet(const std::string& ip, int port, const std::string& target,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

// `text` percent-encoded for a query string value.
std::string UrlEncode(const std::string& text);

}  // namespace e2e

#endif  // CHAINPERF_TESTS_E2E_HTTP_H_
