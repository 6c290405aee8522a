// The figures of a run as a JSON document: the one writer of a run's figures, which the report
// file, bench's standard output, capacity's trials and compare's sides all use, so that each
// figure has one key everywhere. Durations are integer nanoseconds (keys ending in _ns); times
// are RFC 3339 UTC text and integer Unix nanoseconds (keys ending in _unix_ns).
//
// Pure; thread-safe.
#ifndef CHAINPERF_REPORT_MODEL_FIGURES_JSON_H_
#define CHAINPERF_REPORT_MODEL_FIGURES_JSON_H_

#include <nlohmann/json.hpp>

#include "report/model/histogram.h"
#include "report/model/run.h"

namespace report {

// A histogram: "count", "sum_ns", "min_ns", "max_ns", "mean_ns", the kPercentiles by their
// JSON keys and, with `buckets_too`, "buckets": each non-empty bucket as {"index", "lower_ns",
// "upper_ns", "count"}.
nlohmann::ordered_json HistogramJson(const Histogram& h, bool buckets_too = true);

// The document of a report file with its series left an empty list (files/run_json.h fills
// it): what was run (kSetupFields), when, the counters, rates, failures, refusals, every
// histogram whole, the tool's verdict and watcher (open-loop runs) and the thresholds.
nlohmann::ordered_json RunHeadJson(const Run& run);

// The figures of a run: RunHeadJson without the series and without the histograms' bucket
// lists, which only the report file holds.
nlohmann::ordered_json FiguresDocument(const Run& run);

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_FIGURES_JSON_H_
