// A run as one JSON document: what was run, the counters, every histogram whole and the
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
// Laid out for reading, the text puts each member of an object on a line of its own, but each
// element of a list on one line: a bucket, a refusal, and a whole second of the series. The
// series is most of a report, and one line a second keeps it about six times smaller than
// indenting every value (which reports of earlier versions did; readers take either, as any
// layout of the same document).
//
// The document never holds a private key: the record has none.
#ifndef CHAINPERF_REPORT_FILES_RUN_JSON_H_
#define CHAINPERF_REPORT_FILES_RUN_JSON_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/error.h"
#include "report/model/run.h"

namespace report {

// The figures of a run for standard output: the document without the series and without the
// histograms' bucket lists, which only the report file holds, on one line ending in a line
// feed; the members of `extra` (an object) follow the run's. Pure.
std::string FiguresJson(const Run& run,
                        const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

// The document. Pure.
nlohmann::ordered_json RunToJson(const Run& run);

// The document as text on one line, or laid out for reading (above), ending in a line feed;
// bytes that are not UTF-8 become U+FFFD. The members of `extra` (an object) follow the
// record's. The text is written straight from the record: no document of the series is built.
std::string RunJson(const Run& run, bool indent,
                      const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

// The record of a report's text, read in one pass. Fails, saying where, when the text is not
// JSON ("not a JSON document: what, at byte N"), or a field is missing, of the wrong type, or
// a histogram is not one Histogram could hold ("at WHERE: what"). Members of other names are
// skipped; the threshold verdicts are not read (a merge judges the merged run anew).
[[nodiscard]] common::Result<Run> RunFromText(std::string_view text);

// The same for a document already parsed.
[[nodiscard]] common::Result<Run> RunFromJson(const nlohmann::json& doc);

// The record of the JSON report at `path`, streamed from the file: the memory it takes is that
// of the record, whatever the size of the text. The error names the path.
[[nodiscard]] common::Result<Run> ReadRunReport(const std::string& path);

}  // namespace report

#endif  // CHAINPERF_REPORT_FILES_RUN_JSON_H_
