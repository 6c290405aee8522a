// Texts of figures for people: durations in ns/us/ms/s, rates, times, and text made safe to
// print on a terminal or inside an HTML page. All functions are pure and thread-safe.
#ifndef CHAINPERF_REPORT_MODEL_FORMAT_H_
#define CHAINPERF_REPORT_MODEL_FORMAT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace report {

// Three significant digits in the largest unit that keeps the number at least 1:
// "850 ns", "1.25 us", "12.3 ms", "250 ms", "1.50 s"; whole seconds from 1000 s on.
std::string FormatDuration(int64_t ns);
std::string FormatSeconds(double s);

// "0.50/s", "12.5/s", "1000/s": three significant digits, whole numbers from 1000 on.
std::string FormatRate(double per_second);

// A level or count rounded to a whole number: "178", "-3".
std::string FormatWhole(double v);

// RFC 3339 in UTC with milliseconds: "2024-05-01T12:00:00.123Z".
std::string FormatTime(std::chrono::system_clock::time_point t);

// `text` with control characters and backslashes escaped (\n, \t, \\, \xHH), so a node's
// text cannot move the cursor or break a line. For text shown bare, as in the HTML page's code
// cells; text shown in double quotes goes through common::Quote, which also escapes quotes.
std::string Printable(std::string_view text);

// `text` with &, <, >, " and ' replaced by character references.
std::string HtmlEscape(std::string_view text);

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_FORMAT_H_
