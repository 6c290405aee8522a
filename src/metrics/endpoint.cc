#include "metrics/endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <prometheus/exposer.h>
#include <prometheus/metric_family.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include "metrics/address.h"

namespace metrics {

// The one collectable the exposer knows: it asks every source and notes when scrapes begin
// and end, for AwaitNextScrape.
class Endpoint::Hub : public prometheus::Collectable {
 public:
  using Clock = std::chrono::steady_clock;

  std::vector<prometheus::MetricFamily> Collect() const override {
    uint64_t seq = 0;
    std::vector<std::shared_ptr<prometheus::Collectable>> sources;
    {
      std::lock_guard<std::mutex> lock(mu_);
      seq = ++started_;
      const Clock::time_point now = Clock::now();
      if (last_start_) interval_ = now - *last_start_;
      last_start_ = now;
      sources = sources_;
    }
    // The sources run on a thread of the default stack size: the exposer's threads have small
    // stacks, and a recorder's snapshot holds its histograms by value.
    std::vector<prometheus::MetricFamily> out;
    std::thread([&] {
      for (const auto& s : sources) {
        std::vector<prometheus::MetricFamily> part = s->Collect();
        out.insert(out.end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
      }
    }).join();
    {
      // The exposer serializes what is returned right after; a scrape counts as answered
      // once its figures are taken.
      std::lock_guard<std::mutex> lock(mu_);
      ++answered_;
      if (seq > last_answered_seq_) last_answered_seq_ = seq;
    }
    cv_.notify_all();
    return out;
  }

  void Add(std::shared_ptr<prometheus::Collectable> source) {
    std::lock_guard<std::mutex> lock(mu_);
    sources_.push_back(std::move(source));
  }

  bool AwaitNextScrape() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!last_start_) return false;
    const uint64_t after = started_;
    Clock::duration wait = interval_ ? 2 * *interval_ : std::chrono::seconds(15);
    if (wait > kMaxWait) wait = kMaxWait;
    return cv_.wait_for(lock, wait, [&] { return last_answered_seq_ > after; });
  }

  uint64_t answered() const {
    std::lock_guard<std::mutex> lock(mu_);
    return answered_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::shared_ptr<prometheus::Collectable>> sources_;  // guarded by mu_
  mutable uint64_t started_ = 0;                                   // guarded by mu_
  mutable uint64_t answered_ = 0;                                  // guarded by mu_
  mutable uint64_t last_answered_seq_ = 0;                         // guarded by mu_
  mutable std::optional<Clock::time_point> last_start_;            // guarded by mu_
  mutable std::optional<Clock::duration> interval_;                // guarded by mu_
};

namespace {

// Whether another socket already listens on the address. The exposer's own failure to bind
// says only that it failed; this tells the common reason apart.
bool InUse(const Address& addr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(addr.port));
  inet_pton(AF_INET, addr.host.c_str(), &sa.sin_addr);
  const bool in_use =
      bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno == EADDRINUSE;
  close(fd);
  return in_use;
}

}  // namespace

std::pair<std::unique_ptr<Endpoint>, std::string> Endpoint::Start(std::string_view address) {
  std::optional<Address> addr = ParseAddress(address);
  if (!addr) {
    return {nullptr, "metrics: not a 127.x.x.x address with a port (127.0.0.1:9464): " +
                         std::string(address)};
  }
  const std::string where = addr->ToString();
  if (addr->port != 0 && InUse(*addr)) {
    return {nullptr, "metrics: cannot listen on " + where + ": address already in use"};
  }
  std::unique_ptr<prometheus::Exposer> exposer;
  try {
    exposer = std::make_unique<prometheus::Exposer>(where, 2);
  } catch (const std::exception& e) {
    return {nullptr, "metrics: cannot listen on " + where + ": " + e.what()};
  }
  const std::vector<int> ports = exposer->GetListeningPorts();
  auto hub = std::make_shared<Hub>();
  exposer->RegisterCollectable(hub);
  return {std::unique_ptr<Endpoint>(
              new Endpoint(std::move(hub), std::move(exposer), ports.empty() ? 0 : ports[0])),
          ""};
}

Endpoint::Endpoint(std::shared_ptr<Hub> hub, std::unique_ptr<prometheus::Exposer> exposer, int port)
    : hub_(std::move(hub)), exposer_(std::move(exposer)), port_(port) {}

Endpoint::~Endpoint() { Stop(); }

void Endpoint::Stop() { exposer_.reset(); }

void Endpoint::Add(std::shared_ptr<prometheus::Collectable> source) {
  hub_->Add(std::move(source));
}

bool Endpoint::AwaitNextScrape() { return hub_->AwaitNextScrape(); }

uint64_t Endpoint::scrapes() const { return hub_->answered(); }

}  // namespace metrics
