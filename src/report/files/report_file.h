// The report file of CHAINPERF_REPORT=<path>: JSON for a path ending in .json, an HTML page
// for one ending in .html (either in any case). Thread-safe (distinct paths).
#ifndef CHAINPERF_REPORT_FILES_REPORT_FILE_H_
#define CHAINPERF_REPORT_FILES_REPORT_FILE_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/error.h"

#include "report/model/run.h"

namespace report {

enum class ReportKind { kJson, kHtml };

// The kind of report `path` asks for. Fails, naming the path, for any other extension; a
// caller can check this before the run starts instead of losing the run's report at its end.
[[nodiscard]] common::Result<ReportKind> ReportKindOf(std::string_view path);

// Whether a report can be written at `path`, checked before a run so that a run's report is
// never lost at its end: its kind (ReportKindOf), then whether the file can be opened for
// writing, without changing it (a file that is not there is made and removed again). The error
// names the path and the reason.
[[nodiscard]] common::Error CheckReportPath(const std::string& path);

// Writes `text` to `path`, replacing the file. The error names the path and the reason.
[[nodiscard]] common::Error WriteTextFile(const std::string& path, std::string_view text);

// Writes the report of `run` to `path`, replacing the file: the JSON document (with the
// members of `extra` after the run's) or the HTML page. The error names the path and the
// reason; the caller prints it.
[[nodiscard]] common::Error WriteReport(
    const Run& run, const std::string& path,
    const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

}  // namespace report

#endif  // CHAINPERF_REPORT_FILES_REPORT_FILE_H_
