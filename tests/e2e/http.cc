/*
 * Fetches one page over a fresh TCP connection and percent-encodes query values. HttpGet sends its
 * request, collects bytes until the peer closes, and only then separates the head from the body.
 * Callers encode query values with UrlEncode before building the target, which goes into the
 * request line unchanged.
 */
#include "tests/e2e/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace e2e {

std::optional<HttpReply> HttpGet(const std::string& ip, int port, const std::string& target,
                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return std::nullopt;
  }
  const std::string request =
      "GET " + target + " HTTP/1.0\r\nHost: " + ip + "\r\nConnection: close\r\n\r\n";
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL makes a closed peer an error return here instead of a SIGPIPE that would end
    // the test process.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return std::nullopt;
    }
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The time left is worked out anew before each poll, so a slow trickle of bytes cannot stretch
    // the reading; a negative value must not reach poll, where it means no limit.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      close(fd);
      return std::nullopt;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  HttpReply reply;
  const size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos ||
      std::sscanf(raw.c_str(), "HTTP/%*s %d", &reply.status) != 1) {
    return std::nullopt;
  }
  reply.body = raw.substr(head_end + 4);
  return reply;
}

std::string UrlEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep isalnum defined and the shift in range: a space (0x20) gives "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace e2e
