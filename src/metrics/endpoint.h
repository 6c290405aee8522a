// Endpoint: the HTTP endpoint /metrics that a Prometheus server scrapes, served by
// prometheus-cpp's exposer on a loopback address, with the metrics of every source added.
//
//   auto [endpoint, err] = metrics::Endpoint::Start("127.0.0.1:9464");
//   if (!endpoint) ... one line: err ...
//   endpoint->Add(std::make_shared<metrics::ToolMetrics>(...));
//   ... the run ...
//   endpoint->AwaitNextScrape();   // so that the scraper stores the final figures
//   endpoint->Stop();
//
// Thread-safe. The exposer serves from two threads of its own, started by Start; with no
// Endpoint nothing is started.
#ifndef CHAINPERF_METRICS_ENDPOINT_H_
#define CHAINPERF_METRICS_ENDPOINT_H_

#include <prometheus/collectable.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prometheus {
class Exposer;
}

namespace metrics {

class Endpoint {
 public:
  // The longest AwaitNextScrape waits.
  static constexpr std::chrono::seconds kMaxWait{60};

  // Starts serving on `address` (see address.h). On failure returns null and the reason, one
  // line without a line feed: the address is not an IPv4 loopback literal with a port, or
  // it cannot be listened on (another process has it).
  static std::pair<std::unique_ptr<Endpoint>, std::string> Start(std::string_view address);

  ~Endpoint();  // stops serving
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // The port served (the one the system chose when 0 was asked).
  int port() const { return port_; }

  // Adds the metrics of `source` to every later scrape.
  void Add(std::shared_ptr<prometheus::Collectable> source);

  // When a scraper has been reading the endpoint, waits until a scrape that begins after this
  // call has been answered, at most twice the interval seen between scrapes (15 s when only
  // one scrape was seen) and at most kMaxWait. Returns at once when nothing has scraped.
  // Returns whether such a scrape's figures were taken; Stop then lets its answer go out.
  bool AwaitNextScrape();

  // Stops serving; returns once the answers being sent are sent. Idempotent; the destructor
  // does the same. REQUIRES: not called from two threads at once.
  void Stop();

  // Scrapes answered so far.
  uint64_t scrapes() const;

 private:
  class Hub;

  Endpoint(std::shared_ptr<Hub> hub, std::unique_ptr<prometheus::Exposer> exposer, int port);

  std::shared_ptr<Hub> hub_;
  std::unique_ptr<prometheus::Exposer> exposer_;
  int port_;
};

}  // namespace metrics

#endif  // CHAINPERF_METRICS_ENDPOINT_H_
