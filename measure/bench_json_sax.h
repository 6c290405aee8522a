// A second reader of bench reports, on nlohmann's SAX parser, that measure/read_reports times
// against the one chainperf uses (report::ReadRunReport, on report::JsonPull). Same contracts
// as report::RunFromText and report::ReadRunReport (report/run_json.h), the syntax
// errors in the parser's words. Kept here, out of the report library, as the reference that
// decides whether the hand-written parser still earns its place: docs/architecture.md has the
// figures.
#ifndef CHAINPERF_MEASURE_BENCH_JSON_SAX_H_
#define CHAINPERF_MEASURE_BENCH_JSON_SAX_H_

#include <string>
#include <string_view>

#include "common/error.h"
#include "report/model/run.h"

namespace measure {

[[nodiscard]] common::Result<report::Run> BenchRecordFromTextSax(std::string_view text);
// Reads the file whole, in one read, then parses it.
[[nodiscard]] common::Result<report::Run> ReadBenchReportSax(const std::string& path);

}  // namespace measure

#endif  // CHAINPERF_MEASURE_BENCH_JSON_SAX_H_
