// For the page tests: a page as headless Chromium renders it, and the markers of its nines
// charts read back from the rendered DOM, their plotted height mapped back to a latency.
#ifndef CHAINPERF_REPORT_PAGES_PAGE_TEST_UTIL_H_
#define CHAINPERF_REPORT_PAGES_PAGE_TEST_UTIL_H_

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace report::page_test {

// The times `what` occurs in `text`, overlapping ones included.
inline int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline constexpr const char* kChromium = "/usr/bin/chromium";

inline bool HaveChromium() { return access(kChromium, X_OK) == 0; }

// Runs `command`, returning its standard output.
inline std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The DOM of the page file `page` after Chromium rendered it without network or profile, and,
// when `png` is given, a screenshot of it at width x height.
inline std::string RenderedDom(const std::string& page, const std::string& png = "",
                               int width = 1200, int height = 1600) {
  char profile_template[] = "/tmp/report_chromium.XXXXXX";
  if (mkdtemp(profile_template) == nullptr) return "";
  const std::string profile = profile_template;
  const std::string browser =
      std::string("timeout 120 ") + kChromium +
      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --hide-scrollbars --user-data-dir='" +
      profile + "'";
  const std::string dom = Output(browser + " --dump-dom 'file://" + page + "' 2>/dev/null");
  if (!png.empty()) {
    std::remove(png.c_str());
    Output(browser + " --screenshot='" + png + "' --window-size=" + std::to_string(width) + "," +
           std::to_string(height) + " 'file://" + page + "' >/dev/null 2>&1");
  }
  std::filesystem::remove_all(profile);
  return dom;
}

// A percentile marker of a nines chart as the browser holds it.
struct PlottedMarker {
  std::string chart;  // the chart's aria-label
  std::string name;   // its curve's
  double q = 0;
  int64_t ns = 0;         // the value it says it marks
  double plotted_ns = 0;  // the latency its height stands for on the chart's axis
};

inline std::string Attribute(const std::string& tag, const std::string& name) {
  const std::regex re(" " + name + "=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(tag, m, re) ? m[1].str() : "";
}

// Every marker of every nines chart in `dom`.
inline std::vector<PlottedMarker> PlottedMarkers(const std::string& dom) {
  std::vector<PlottedMarker> out;
  for (size_t at = dom.find("<svg class=\"chart nines\""); at != std::string::npos;
       at = dom.find("<svg class=\"chart nines\"", at + 1)) {
    const size_t tag_end = dom.find('>', at);
    const size_t end = dom.find("</svg>", at);
    const std::string svg = dom.substr(at, tag_end - at);
    const bool log = Attribute(svg, "data-scale") == "log";
    const double min = std::stod(Attribute(svg, "data-y-min"));
    const double max = std::stod(Attribute(svg, "data-y-max"));
    const double top = std::stod(Attribute(svg, "data-y-top"));
    const double bottom = std::stod(Attribute(svg, "data-y-bottom"));
    const std::string body = dom.substr(tag_end, end - tag_end);
    const std::regex circle("<circle [^>]*>");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), circle);
         it != std::sregex_iterator(); ++it) {
      const std::string tag = it->str();
      PlottedMarker m;
      m.chart = Attribute(svg, "aria-label");
      m.name = Attribute(tag, "data-name");
      m.q = std::stod(Attribute(tag, "data-q"));
      m.ns = std::stoll(Attribute(tag, "data-ns"));
      const double share = (bottom - std::stod(Attribute(tag, "cy"))) / (bottom - top);
      m.plotted_ns = log ? min * std::pow(max / min, share) : share * max;
      out.push_back(m);
    }
  }
  return out;
}

}  // namespace report::page_test

#endif  // CHAINPERF_REPORT_PAGES_PAGE_TEST_UTIL_H_
