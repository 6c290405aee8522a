/*
 * Ties one endpoint to one source of figures under a single mutex: Begin registers the source, and
 * End freezes it, waits for a last scrape and stops serving.
 */
#include "metrics/run_metrics.h"

#include <utility>

#include "common/abort.h"

namespace metrics {

std::pair<std::unique_ptr<RunMetrics>, std::string> RunMetrics::Start(std::string_view address) {
  auto [endpoint, err] = Endpoint::Start(address);
  if (!endpoint) return {nullptr, std::move(err)};
  return {std::unique_ptr<RunMetrics>(new RunMetrics(std::move(endpoint))), ""};
}

std::unique_ptr<RunMetrics> RunMetrics::StartOrExit(std::string_view address) {
  auto [m, err] = Start(address);
  if (!m) common::Abort(err);
  return std::move(m);
}

void RunMetrics::Begin(std::string command, std::function<ToolState()> read) {
  std::lock_guard<std::mutex> lock(mu_);
  if (source_ != nullptr || ended_) return;
  source_ = std::make_shared<ToolMetrics>(std::move(command), std::move(read));
  endpoint_->Add(source_);
}

void RunMetrics::End(ToolState final) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ended_) return;
  ended_ = true;
  // Frozen before the wait, so that the scrape AwaitNextScrape waits for reads the final figures
  // and not a live reading.
  if (source_ != nullptr) source_->Freeze(std::move(final));
  endpoint_->AwaitNextScrape();
  endpoint_->Stop();
}

}  // namespace metrics
