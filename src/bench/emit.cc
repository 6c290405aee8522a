#include "bench/emit.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "bench/inputs.h"
#include "common/console.h"
#include "report/bench_json.h"
#include "report/bench_merge.h"
#include "report/bench_report.h"

namespace bench {

std::string FiguresJson(report::BenchRecord* run) {
  // The series is set aside before the document is built (and not copied): as JSON it is by
  // far the largest part, and the largest allocation of a long run.
  std::vector<report::BenchSecond> series = std::move(run->series);
  run->series.clear();
  nlohmann::ordered_json j = report::BenchRecordToJson(*run);
  run->series = std::move(series);
  j.erase("series");
  for (auto& [name, h] : j["histograms"].items()) h.erase("buckets");
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

int Emit(report::BenchRecord* run, const std::vector<report::Threshold>& thresholds,
         const std::string& report_path, bool aborted, metrics::RunMetrics* live) {
  run->thresholds = report::EvaluateThresholds(thresholds, report::ThresholdInputOf(*run));
  common::Write(common::Stream::kErr, report::BenchSummary(*run));
  common::Write(common::Stream::kErr, report::ThresholdFailures(run->thresholds));
  common::Write(common::Stream::kOut, FiguresJson(run));
  if (!report_path.empty()) {
    if (common::Error err = report::WriteBenchReport(*run, report_path); err) {
      common::PrintLine(common::Stream::kErr, err.message());
    }
  }
  if (live != nullptr) {
    metrics::ToolState state = metrics::FromBenchRecord(*run);
    state.in_flight = static_cast<int64_t>(run->counters.unanswered);
    state.target_rate = 0;
    live->End(std::move(state));  // waits for the scraper to take the final figures
  }
  return report::AllPassed(run->thresholds) && !aborted ? kExitOk : report::kThresholdExitStatus;
}

}  // namespace bench
