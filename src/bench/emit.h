// The end of a bench run: its record judged by the thresholds and given out, the summary and
// failed thresholds on standard error, the figures on standard output, the report file and the
// live metrics' final figures.
#ifndef CHAINPERF_BENCH_EMIT_H_
#define CHAINPERF_BENCH_EMIT_H_

#include <string>
#include <vector>

#include "metrics/run_metrics.h"
#include "report/model/run.h"
#include "report/model/threshold.h"

namespace bench {

// Sets run->thresholds to the verdicts of `thresholds` on the whole run, writes the summary
// and the failed thresholds to standard error, report::FiguresJson to standard output and, when
// `report_path` is not empty, the report file (a failure to write it is one line on standard
// error); then hands `live` (may be null) the final figures, waiting for its last scrape.
// Returns the exit status: report::kThresholdExitStatus when a threshold failed or `aborted`
// (--abort-on-fail stopped the run); else report::kReportFailedExitStatus when the report could
// not be written (standard output has the figures all the same); else kExitOk.
int Emit(report::Run* run, const std::vector<report::Threshold>& thresholds,
         const std::string& report_path, bool aborted, metrics::RunMetrics* live);

}  // namespace bench

#endif  // CHAINPERF_BENCH_EMIT_H_
