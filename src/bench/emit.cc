#include "bench/emit.h"

#include "common/console.h"
#include "report/files/merge.h"
#include "report/files/report_file.h"
#include "report/files/run_json.h"
#include "report/model/summary.h"

namespace bench {

bool Emit(report::Run* run, const std::vector<report::Threshold>& thresholds) {
  run->thresholds = report::EvaluateThresholds(thresholds, report::ThresholdInputOf(*run));
  common::Write(common::Stream::kErr, report::Summary(*run));
  common::Write(common::Stream::kErr, report::ThresholdFailures(run->thresholds));
  common::Write(common::Stream::kOut, report::FiguresJson(*run));
  return report::AllPassed(run->thresholds);
}

void EndLive(const report::Run& run, metrics::RunMetrics* live) {
  if (live == nullptr) return;
  // Waits for the scraper to take the final figures.
  live->End(metrics::ToolState{run, static_cast<int64_t>(run.counters.unanswered), 0.0});
}

}  // namespace bench
