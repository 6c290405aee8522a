// What an open-loop sender on h2's protocol code costs when one thread does everything, as
// h2load does: each tick it starts the calls that have come due, writes once per connection,
// reads what has arrived and sleeps (epoll with a nanosecond timeout) until the next arrival
// or answer. No recorder, no sender: the floor of the lean transport's design, beside
// transport_hold's figure of the real sending path.
//
//   lean_tick IP RATE SECONDS [CONNECTIONS [TICK_US]]
//       CONNECTIONS (2) to IP:8802; at most one turn every TICK_US (500), the lean transport's
//       tick
//
// Prints the figures of transport_hold: sent_ratio, late_ratio (started over 1 ms after its
// time), response_p99_ms, failed, cpu_us_per_sent, held.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "h2/session.h"
#include "measure/presigned.h"

namespace {

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Tagged : h2::Call {
  int64_t due = 0;
};

struct Conn : h2::Session::Owner {
  int fd = -1;
  std::unique_ptr<h2::Session> session;
  std::string out;
  std::vector<int64_t>* latencies = nullptr;
  uint64_t* failed = nullptr;
  void Answered(h2::Call* call, const h2::Status& status, std::string_view) override {
    auto* t = static_cast<Tagged*>(call);
    if (status.code != 0) ++*failed;
    latencies->push_back(NowNs() - t->due);
    delete t;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: lean_tick IP RATE SECONDS [CONNECTIONS [TICK_US]]\n");
    return 2;
  }
  const std::string ip = argv[1];
  const double rate = std::atof(argv[2]);
  const double seconds = std::atof(argv[3]);
  const int nconn = argc > 4 ? std::atoi(argv[4]) : 2;
  const int64_t tick = (argc > 5 ? std::atoll(argv[5]) : 500) * 1000;
  const std::vector<std::string> writes = bench_tools::PresignedBytes(30000);
  const std::string path = "/types.grpcservice/SendTransaction";
  std::vector<int64_t> latencies;
  latencies.reserve(static_cast<size_t>(rate * seconds) + 16);
  uint64_t failed = 0;

  const int ep = epoll_create1(0);
  std::vector<std::unique_ptr<Conn>> conns;
  for (int i = 0; i < nconn; ++i) {
    auto c = std::make_unique<Conn>();
    c->fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(8802);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (connect(c->fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return 1;
    const int one = 1;
    setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    int flags = 1;
    ioctl(c->fd, FIONBIO, &flags);
    h2::SessionSettings s;
    s.authority = ip + ":8802";
    c->session = std::make_unique<h2::Session>(s, c.get());
    c->latencies = &latencies;
    c->failed = &failed;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = c.get();
    epoll_ctl(ep, EPOLL_CTL_ADD, c->fd, &ev);
    conns.push_back(std::move(c));
  }
  auto flush = [](Conn* c) {
    c->out.clear();
    c->session->Produce(&c->out, 1 << 20);
    size_t at = 0;
    while (at < c->out.size()) {
      const ssize_t n = send(c->fd, c->out.data() + at, c->out.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;  // loopback at these rates: the buffer never fills
      at += static_cast<size_t>(n);
    }
  };
  for (auto& c : conns) flush(c.get());

  const int64_t gap = static_cast<int64_t>(1e9 / rate);
  const uint64_t total = static_cast<uint64_t>(rate * seconds);
  const int64_t start = NowNs() + 200'000'000;
  uint64_t next = 0, late = 0;
  std::vector<char> buf(256 * 1024);
  epoll_event events[16];
  const double cpu0 = CpuSeconds();
  while (latencies.size() < total) {
    const int64_t now = NowNs();
    bool started = false;
    while (next < total && start + static_cast<int64_t>(next) * gap <= now) {
      auto* t = new Tagged;
      t->due = start + static_cast<int64_t>(next) * gap;
      if (now - t->due > 1'000'000) ++late;
      t->Set(path, writes[next % writes.size()], t);
      conns[next % conns.size()]->session->Add(t);
      ++next;
      started = true;
    }
    if (started) {
      for (auto& c : conns) flush(c.get());
    }
    int64_t wait_ns = next < total ? start + static_cast<int64_t>(next) * gap - NowNs() : 50'000'000;
    wait_ns = std::max(wait_ns, now + tick - NowNs());
    timespec ts{0, std::max<int64_t>(0, wait_ns)};
    const int n = epoll_pwait2(ep, events, 16, &ts, nullptr);
    for (int i = 0; i < n; ++i) {
      auto* c = static_cast<Conn*>(events[i].data.ptr);
      for (;;) {
        const ssize_t r = read(c->fd, buf.data(), buf.size());
        if (r <= 0) break;
        (void)c->session->Receive({buf.data(), static_cast<size_t>(r)});
        if (static_cast<size_t>(r) < buf.size()) break;
      }
      flush(c);  // window updates, settings acks
    }
  }
  const double cpu = CpuSeconds() - cpu0;
  std::vector<int64_t> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  const double p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100] / 1e6;
  const double late_ratio = static_cast<double>(late) / std::max<uint64_t>(1, next);
  std::printf(
      "transport=tick rate=%.0f sent=%llu late_ratio=%.4f response_p99_ms=%.3f failed=%llu "
      "cpu_us_per_sent=%.2f held=%d\n",
      rate, static_cast<unsigned long long>(next), late_ratio, p99,
      static_cast<unsigned long long>(failed), cpu / std::max<uint64_t>(1, next) * 1e6,
      late_ratio <= 0.01 && p99 < 10 && failed == 0 ? 1 : 0);
  return 0;
}
