#include "bench/emit.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "bench/inputs.h"
#include "common/console.h"
#include "report/files/merge.h"
#include "report/files/report_file.h"
#include "report/files/run_json.h"
#include "report/model/summary.h"

namespace bench {

int Emit(report::Run* run, const std::vector<report::Threshold>& thresholds,
         const std::string& report_path, bool aborted, metrics::RunMetrics* live) {
  run->thresholds = report::EvaluateThresholds(thresholds, report::ThresholdInputOf(*run));
  common::Write(common::Stream::kErr, report::Summary(*run));
  common::Write(common::Stream::kErr, report::ThresholdFailures(run->thresholds));
  common::Write(common::Stream::kOut, report::FiguresJson(*run));
  bool report_failed = false;
  if (!report_path.empty()) {
    if (common::Error err = report::WriteReport(*run, report_path); err) {
      common::PrintLine(common::Stream::kErr, err.message());
      report_failed = true;
    }
  }
  if (live != nullptr) {
    // Waits for the scraper to take the final figures.
    live->End(metrics::ToolState{*run, static_cast<int64_t>(run->counters.unanswered), 0.0});
  }
  if (!report::AllPassed(run->thresholds) || aborted) return report::kThresholdExitStatus;
  return report_failed ? report::kReportFailedExitStatus : kExitOk;
}

}  // namespace bench
