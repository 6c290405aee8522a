// RunMetrics: the metrics endpoint of one run of the tool, for the commands' hooks: start it
// before anything is sent, show the run while it goes, and hold the final figures until the
// scraper has read them.
//
//   auto m = metrics::RunMetrics::StartOrExit(address);   // at start, before dialling
//   m->Begin("bench", [&] { return state_now(); });
//   ... the run ...
//   m->End(final_state);                                   // the report's figures
//
// Thread-safe.
#ifndef CHAINPERF_METRICS_RUN_METRICS_H_
#define CHAINPERF_METRICS_RUN_METRICS_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "metrics/endpoint.h"
#include "metrics/tool_metrics.h"

namespace metrics {

class RunMetrics {
 public:
  // Serves the endpoint on `address`. When it cannot (not a 127.x.x.x address with a port,
  // or the port is taken), writes the one-line reason to standard error and ends the process
  // with status 2.
  static std::unique_ptr<RunMetrics> StartOrExit(std::string_view address);
  // The same, returning null and the one-line reason instead of ending the process.
  static std::pair<std::unique_ptr<RunMetrics>, std::string> Start(std::string_view address);

  // The run of `command` begins; `read` gives its figures at each scrape until End. Once only.
  void Begin(std::string command, std::function<ToolState()> read);

  // The run has ended with `final`: from now on the endpoint answers these figures; waits
  // until a scraper that has been reading the endpoint has read them (Endpoint's
  // AwaitNextScrape), then stops serving. Later calls do nothing.
  void End(ToolState final);

 private:
  explicit RunMetrics(std::unique_ptr<Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}

  std::mutex mu_;
  std::unique_ptr<Endpoint> endpoint_;   // guarded by mu_
  std::shared_ptr<ToolMetrics> source_;  // guarded by mu_
  bool ended_ = false;                   // guarded by mu_
};

}  // namespace metrics

#endif  // CHAINPERF_METRICS_RUN_METRICS_H_
