// A real Prometheus server for the end-to-end tests of the metrics endpoints: it scrapes the
// given targets every second, keeps its storage in a temporary folder and serves its HTTP API
// on a loopback address of the test's own, so tests never share it.
#ifndef CHAINPERF_TESTS_E2E_PROMETHEUS_H_
#define CHAINPERF_TESTS_E2E_PROMETHEUS_H_

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

class Prometheus {
 public:
  // Writes the scrape configuration (job "chainperf", interval 1 s, each of `targets`,
  // "127.0.0.N:PORT", at /metrics), starts the server with its web address on ip:port and
  // waits up to 30 s until it is ready and scraping every target (up or not).
  Prometheus(std::string ip, int port, const std::vector<std::string>& targets);
  ~Prometheus();  // stops the server and removes its folder

  Prometheus(const Prometheus&) = delete;
  Prometheus& operator=(const Prometheus&) = delete;

  bool ready() const { return ready_; }
  // What the server printed, for the message of a failed test.
  std::string Log() const;

  // An instant query of the HTTP API: the answer's "data" object, or nothing with the reason
  // in *error.
  std::optional<nlohmann::json> Query(const std::string& promql, std::string* error = nullptr);
  // The value of a query that answers exactly one sample; nothing otherwise.
  std::optional<double> Value(const std::string& promql);
  // Asks `promql` until it answers one sample of value `want`, for up to `wait`; returns the
  // last value seen.
  std::optional<double> AwaitValue(const std::string& promql, double want,
                                   std::chrono::milliseconds wait);
  // Waits until the scraper has every target, and with `up` until each one's last scrape
  // succeeded.
  bool AwaitTargets(std::chrono::milliseconds wait, bool up);
  // The names of every series stored so far.
  std::vector<std::string> MetricNames();

 private:
  std::string ip_;
  int port_;
  size_t targets_;
  std::string dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace e2e

#endif  // CHAINPERF_TESTS_E2E_PROMETHEUS_H_
