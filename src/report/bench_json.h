// A bench run as one JSON document: what was run, the counters, every histogram whole and the
// per-second series. Durations are integer nanoseconds (keys ending in _ns); times are given
// both as RFC 3339 UTC text and as integer Unix nanoseconds (keys ending in _unix_ns), which
// is what a reader takes.
//
// Histograms are written so that they read back bit-identically: "count", "sum_ns", "min_ns",
// "max_ns" and the non-empty buckets. Top-level histograms list each bucket as
// {"index", "lower_ns", "upper_ns", "count"} (a value v is in the bucket when
// lower_ns <= v < upper_ns) next to readable percentiles; the per-second histograms, which are
// many, list each bucket as a pair [index, count]. Indexes are those of report::Histogram.
//
// The document never holds a private key: the record has none.
#ifndef CHAINPERF_REPORT_BENCH_JSON_H_
#define CHAINPERF_REPORT_BENCH_JSON_H_

#include <nlohmann/json.hpp>
#include <string>

#include "report/bench_record.h"

namespace report {

// The document. Pure.
nlohmann::ordered_json BenchRecordToJson(const BenchRecord& run);

// The document as text on one line (for standard output) or indented, ending in a line feed;
// bytes that are not UTF-8 become U+FFFD.
std::string BenchJson(const BenchRecord& run, bool indent);

}  // namespace report

#endif  // CHAINPERF_REPORT_BENCH_JSON_H_
