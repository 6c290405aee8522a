// The end of a bench run: its record judged by the thresholds and given out, the summary and
// failed thresholds on standard error, the figures on standard output, and the live metrics'
// final figures. The report file and the exit status are the command's (tool/command.h).
#ifndef CHAINPERF_BENCH_EMIT_H_
#define CHAINPERF_BENCH_EMIT_H_

#include <vector>

#include "metrics/run_metrics.h"
#include "report/model/run.h"
#include "report/model/threshold.h"

namespace bench {

// Sets run->thresholds to the verdicts of `thresholds` on the whole run and writes the summary
// and the failed thresholds to standard error and report::FiguresJson to standard output.
// Returns whether every threshold passed.
bool Emit(report::Run* run, const std::vector<report::Threshold>& thresholds);

// Hands `live` (may be null) the run's final figures, waiting for its last scrape.
void EndLive(const report::Run& run, metrics::RunMetrics* live);

}  // namespace bench

#endif  // CHAINPERF_BENCH_EMIT_H_
