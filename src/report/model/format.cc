#include "report/model/format.h"

#include <time.h>

#include <cmath>
#include <cstdio>

namespace report {
namespace {

// Three significant digits of x, 1 <= x < 1000 (or more, then without decimals).
std::string ThreeDigits(double x) {
  char buf[32];
  const char* form = x < 9.995 ? "%.2f" : x < 99.95 ? "%.1f" : "%.0f";
  std::snprintf(buf, sizeof buf, form, x);
  return buf;
}

}  // namespace

std::string FormatDuration(int64_t ns) {
  if (ns < 1000) return std::to_string(ns < 0 ? 0 : ns) + " ns";
  return FormatSeconds(ns / 1e9);
}

std::string FormatSeconds(double s) {
  if (!(s > 0)) return "0 s";
  // A unit is used while its number stays below 999.5, which would print as "1000".
  if (s < 999.5e-9) return ThreeDigits(s * 1e9) + " ns";
  if (s < 999.5e-6) return ThreeDigits(s * 1e6) + " us";
  if (s < 999.5e-3) return ThreeDigits(s * 1e3) + " ms";
  return ThreeDigits(s) + " s";
}

std::string FormatWhole(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

std::string FormatRate(double per_second) {
  if (!(per_second > 0)) return "0/s";
  if (per_second < 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", per_second);
    return std::string(buf) + "/s";
  }
  return ThreeDigits(per_second) + "/s";
}

std::string FormatTime(std::chrono::system_clock::time_point t) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  struct tm tm;
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms - int64_t{secs} * 1000));
  return buf;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace report
