// A run as one self-contained HTML page: the figures of the summary, charts of calls per
// second and of response, service and commit latency per second, the refusals and failures,
// the histograms and the series; its sections follow what the run holds. Nothing is loaded
// from elsewhere (no script, font, style sheet or image), so the page reads the same in any
// browser, offline.
#ifndef CHAINPERF_REPORT_HTML_REPORT_H_
#define CHAINPERF_REPORT_HTML_REPORT_H_

#include <string>

#include "report/run.h"

namespace report {

// The page. Every text from outside (command, node, arguments, refusal texts, thresholds) is
// escaped. Pure.
std::string HtmlReport(const Run& run);

}  // namespace report

#endif  // CHAINPERF_REPORT_HTML_REPORT_H_
