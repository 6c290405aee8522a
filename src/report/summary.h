// The summary of a run: a few lines for standard error when a command ends.
#ifndef CHAINPERF_REPORT_SUMMARY_H_
#define CHAINPERF_REPORT_SUMMARY_H_

#include <string>

#include "report/run.h"

namespace report {

// Refusal texts the summary names; the rest are added up in one line.
inline constexpr size_t kSummaryRefusalTexts = 5;

// The summary, one line per figure, each ending in a line feed. Pure.
std::string Summary(const RunRecord& run);

// Whether to print the summary: CHAINPERF_SUMMARY=1 asks for it, =0 refuses it, otherwise
// (unset or anything else) it is printed when standard error is a terminal. `env` is the
// variable's value or null, as from getenv. For a value that is set, not empty and neither 1
// nor 0, `warning` (when given) gets one line saying it is ignored, and is left alone
// otherwise.
bool ShouldPrintSummary(bool stderr_is_terminal, const char* env, std::string* warning = nullptr);

}  // namespace report

#endif  // CHAINPERF_REPORT_SUMMARY_H_
