// A run as one self-contained HTML page: the counters in one small table and the latency
// percentiles, the latency distribution on a nines axis with the run's thresholds as lines,
// charts of calls per second and of response, service and commit latency per second, latency
// heatmaps over time, the refusals and failures, the histograms and the series; its sections
// follow what the run holds (page_parts.h). Nothing is loaded from elsewhere (no script, font,
// style sheet or image), so the page reads the same in any browser, offline.
#ifndef CHAINPERF_REPORT_PAGES_RUN_PAGE_H_
#define CHAINPERF_REPORT_PAGES_RUN_PAGE_H_

#include <string>

#include "report/model/run.h"

namespace report {

// The page. Every text from outside (command, node, arguments, refusal texts, thresholds) is
// escaped. Pure.
std::string HtmlReport(const Run& run);

}  // namespace report

#endif  // CHAINPERF_REPORT_PAGES_RUN_PAGE_H_
