// The parts that every report page shares (run_page.h: the page of one run; compare_page.h:
// the page of a comparison): the head and its style, the counters in one small table, the
// latency percentiles, the distributions on a nines axis and the heatmaps over time. Pages are
// self-contained (no script, font, style sheet or image from elsewhere) and readable in a
// narrow window: tables and charts scroll sideways instead of shrinking past reading.
// Pure functions, thread-safe.
#ifndef CHAINPERF_REPORT_PAGES_PAGE_PARTS_H_
#define CHAINPERF_REPORT_PAGES_PAGE_PARTS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/run.h"

namespace report {

// A run as a page shows it.
struct PageRun {
  std::string label;  // "base 1"; empty on the page of a single run
  const Run* run = nullptr;
  std::string color;  // its curves' colour
};

// The runs of one heatmap, laid over one another from their starts.
struct PageGroup {
  std::string label;  // "base"; empty on the page of a single run
  std::vector<const Run*> runs;
};

// From "<!DOCTYPE html>" to the <h1> holding `title` (escaped); `style` is added to the shared
// style sheet.
std::string PageStart(std::string_view title, std::string_view style = {});
std::string PageEnd();

// "<p class="run">made by chainperf <code>0.1.0</code>, the node says <code>...</code></p>"
// for the versions that `setup` holds (escaped); empty when it holds none (an older report).
std::string VersionsHtml(const RunSetup& setup);

// Wraps `html` so that it scrolls sideways in a narrow window.
std::string Scroll(const std::string& html);

// The counters in one table: a row per run, the columns any of the runs has (arrivals and
// lateness of open-loop runs, commits where they were followed, signing where runs signed).
std::string CountersTable(std::span<const PageRun> runs);

// The percentiles of every latency a run has: a row per latency (per run and latency for
// several runs), columns count, p50, p90, p99, p99.9 and max.
std::string LatencyTable(std::span<const PageRun> runs);

// One run's response, service and commit times on one nines chart, with the run's latency
// thresholds as lines.
std::string RunDistributionChart(const Run& run);

// One nines chart per latency that any run has, every run overlaid, and each group's merge of
// its runs drawn thicker when it holds more than one.
std::string CompareDistributionCharts(std::span<const PageRun> runs,
                                      std::span<const PageGroup> groups);

// For each latency that the series hold, one heatmap per group, on one scale.
std::string Heatmaps(std::span<const PageGroup> groups);

}  // namespace report

#endif  // CHAINPERF_REPORT_PAGES_PAGE_PARTS_H_
