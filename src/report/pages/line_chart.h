// Line charts as inline SVG, self-contained: no script, no style sheet, no external reference.
// Pure functions, thread-safe.
#ifndef CHAINPERF_REPORT_PAGES_LINE_CHART_H_
#define CHAINPERF_REPORT_PAGES_LINE_CHART_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

struct ChartLine {
  std::string name;       // shown in the legend
  std::string color;      // an SVG colour, "#1f77b4"
  std::vector<double> y;  // one value per x; NaN leaves a gap
  std::string dash;       // an SVG stroke-dasharray, "6 4"; empty for a solid line
};

struct Chart {
  std::string title;  // the SVG's accessible name
  std::string x_title;
  std::string y_title;
  std::vector<double> x;  // ascending
  std::vector<ChartLine> lines;
  std::function<std::string(double)> y_label;  // the text of a y-axis tick
};

// The chart as one <svg> element, 1100 by 360 units, scaled to the page width. Axes start at
// 0; a chart without points shows "no data". Lines are drawn last first, so the first one
// stays on top. Texts are escaped.
std::string SvgLineChart(const Chart& chart);

}  // namespace report

#endif  // CHAINPERF_REPORT_PAGES_LINE_CHART_H_
