// The capacity search's report page: one self-contained page, no script, no network.
//
// Pure; thread-safe.
#ifndef CHAINPERF_CAPACITY_REPORT_PAGE_H_
#define CHAINPERF_CAPACITY_REPORT_PAGE_H_

#include <string>

#include "capacity/output.h"

namespace capacity {

// The report page: the answer, the settings (the warm-up stated), a chart of the trials' rates
// over time, a chart of their p99s against the SLOs' limits, and a table of the trials.
std::string SearchHtml(const SearchRecord& record);

}  // namespace capacity

#endif  // CHAINPERF_CAPACITY_REPORT_PAGE_H_
