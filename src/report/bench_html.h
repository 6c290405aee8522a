// A bench run as one self-contained HTML page: the figures, a chart of offered, sent,
// accepted, committed and dropped calls per second, charts of response, service and commit
// latency per second, the refusals and failures, the histograms and the series. Nothing is
// loaded from elsewhere.
#ifndef CHAINPERF_REPORT_BENCH_HTML_H_
#define CHAINPERF_REPORT_BENCH_HTML_H_

#include <string>

#include "report/bench_record.h"

namespace report {

// The page. Every text from outside (node, arguments, refusal texts, thresholds) is escaped.
// Pure.
std::string BenchHtml(const BenchRecord& run);

}  // namespace report

#endif  // CHAINPERF_REPORT_BENCH_HTML_H_
