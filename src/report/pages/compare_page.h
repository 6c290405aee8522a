// A comparison of base runs with new runs as people and programs read it: the check that the
// runs are of one workload, the summary for standard error, the JSON document for standard
// output and report files, and the page (the statistics are in compare_stats.h).
// Pure functions, thread-safe.
#ifndef CHAINPERF_REPORT_PAGES_COMPARE_PAGE_H_
#define CHAINPERF_REPORT_PAGES_COMPARE_PAGE_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/model/run.h"
#include "report/stats/compare_stats.h"

namespace report {

// The runs of a comparison and the report files they came from.
struct ComparedRuns {
  std::vector<std::string> base_paths;
  std::vector<Run> base;
  std::vector<std::string> next_paths;
  std::vector<Run> next;
};

// Why `b` is not a run of the workload of `a` (command, workload, loop, rate plan or arrivals
// differ), in a few words; empty when it is.
std::string WorkloadDifference(const Run& a, const Run& b);

// Why a run cannot be compared at all (a shard of a run), in a few words; empty when it can.
std::string Uncomparable(const Run& run);

// "bench norm at 200/s for 10.0 s", "normperf at 100/s".
std::string WorkloadText(const Run& run);

// The summary: a head line, a line per figure (base, new, change, interval, verdict), one
// line per distance, the notes, and the verdict line, each ending in a line feed.
std::string CompareSummary(const ComparedRuns& runs, const Comparison& c,
                           const CompareOptions& options);

// The document: what was compared, each run's figures, the changes, the distances, the notes
// and "worse" (Comparison::AnyWorse).
nlohmann::ordered_json CompareJson(const ComparedRuns& runs, const Comparison& c,
                                   const CompareOptions& options);

// The page: the verdicts, each latency's distribution with every run overlaid, heatmaps of
// each side, and the runs' counters and percentiles.
std::string CompareHtml(const ComparedRuns& runs, const Comparison& c,
                        const CompareOptions& options);

// "+10.3%", "-0.4%".
std::string FormatChange(double change);

}  // namespace report

#endif  // CHAINPERF_REPORT_PAGES_COMPARE_PAGE_H_
