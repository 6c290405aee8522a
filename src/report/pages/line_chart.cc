/*
 * Builds one SVG element by appending to a single string, so the order of the appends is the order
 * of painting: background, grid, ticks, frame, curves, legend, title. The largest finite y and the
 * last x fix both axis ranges first, because the mapping from values to coordinates divides by
 * them. Empty input and NaN values take the same path and still end in a complete element.
 */
#include "report/pages/line_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/model/format.h"
#include "report/pages/svg.h"

namespace report {
namespace {

using svg::NiceStep;
using svg::Num;
using svg::Text;

constexpr double kWidth = 1100;
constexpr double kHeight = 360;
constexpr double kLeft = 90;
constexpr double kRight = 20;
constexpr double kTop = 40;
constexpr double kBottom = 50;
constexpr double kPlotW = kWidth - kLeft - kRight;
constexpr double kPlotH = kHeight - kTop - kBottom;

std::string PlainNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

std::string SvgLineChart(const Chart& chart) {
  double x_max = chart.x.empty() ? 0 : chart.x.back();
  double y_max = 0;
  for (const ChartLine& line : chart.lines) {
    for (double v : line.y) {
      // NaN marks a gap and an infinite value would stretch the axis without limit, so neither
      // counts.
      if (std::isfinite(v)) y_max = std::max(y_max, v);
    }
  }
  const double x_step = NiceStep(x_max > 0 ? x_max : 1, 10);
  const double y_step = NiceStep(y_max > 0 ? y_max : 1, 5);
  // Rounds the axis end up to a whole step: a maximum of 47 with a step of 5 gives ceil(9.4) = 10
  // steps, so 50. The 1e-9 stops rounding noise in the division from adding an empty step, and the
  // max keeps the end above 0 for px and py.
  x_max = std::max(x_step, std::ceil(x_max / x_step - 1e-9) * x_step);
  y_max = std::max(y_step, std::ceil(y_max / y_step - 1e-9) * y_step);
  auto px = [&](double x) { return kLeft + x / x_max * kPlotW; };
  // SVG's y grows downwards, so 0 lands on the bottom edge at 310 and y_max on the top edge at 40.
  auto py = [&](double y) { return kTop + kPlotH - y / y_max * kPlotH; };

  std::string s = "<svg class=\"chart\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
                  "\" width=\"100%\" role=\"img\" aria-label=\"" + HtmlEscape(chart.title) +
                  "\" font-family=\"sans-serif\" font-size=\"13\">\n<title>" +
                  HtmlEscape(chart.title) + "</title>\n";
  s += "<rect x=\"0\" y=\"0\" width=\"" + Num(kWidth) + "\" height=\"" + Num(kHeight) +
       "\" fill=\"#ffffff\"/>\n";
  // Grid and ticks.
  s += "<g stroke=\"#e0e0e0\" stroke-width=\"1\">\n";
  // Half a step of slack keeps the last tick when the repeated addition overshoots y_max by a
  // rounding error.
  for (double y = 0; y <= y_max + y_step / 2; y += y_step) {
    s += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + Num(py(y)) + "\" x2=\"" + Num(kLeft + kPlotW) +
         "\" y2=\"" + Num(py(y)) + "\"/>\n";
  }
  s += "</g>\n<g fill=\"#444444\">\n";
  for (double y = 0; y <= y_max + y_step / 2; y += y_step) {
    s += Text(kLeft - 8, py(y) + 4, "end", chart.y_label ? chart.y_label(y) : PlainNumber(y));
  }
  for (double x = 0; x <= x_max + x_step / 2; x += x_step) {
    s += Text(px(x), kTop + kPlotH + 18, "middle", PlainNumber(x));
  }
  s += Text(kLeft + kPlotW / 2, kHeight - 8, "middle", chart.x_title);
  s += Text(16, kTop + kPlotH / 2, "middle", chart.y_title,
            " transform=\"rotate(-90 16 " + Num(kTop + kPlotH / 2) + ")\"");
  s += "</g>\n";
  s += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(kPlotW) +
       "\" height=\"" + Num(kPlotH) + "\" fill=\"none\" stroke=\"#888888\"/>\n";

  if (chart.x.empty()) {
    s += Text(kLeft + kPlotW / 2, kTop + kPlotH / 2, "middle", "no data", " fill=\"#888888\"");
  }
  // One polyline per run of values without a gap; dots where there are few points.
  const bool dots = chart.x.size() <= 30;
  for (auto it = chart.lines.rbegin(); it != chart.lines.rend(); ++it) {
    const ChartLine& line = *it;
    const std::string dash =
        line.dash.empty() ? "" : " stroke-dasharray=\"" + HtmlEscape(line.dash) + "\"";
    std::string points;
    // Ends the current run of points; after two gaps in a row there is none and nothing is
    // written.
    auto flush = [&] {
      if (!points.empty()) {
        s += "<polyline fill=\"none\" stroke=\"" + HtmlEscape(line.color) +
             "\" stroke-width=\"2\"" + dash + " points=\"" + points + "\"/>\n";
      }
      points.clear();
    };
    for (size_t i = 0; i < chart.x.size() && i < line.y.size(); ++i) {
      if (!std::isfinite(line.y[i])) {
        flush();
        continue;
      }
      const std::string x = Num(px(chart.x[i]));
      const std::string y = Num(py(line.y[i]));
      if (!points.empty()) points += ' ';
      points += x + "," + y;
      if (dots) {
        s += "<circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"3\" fill=\"" + HtmlEscape(line.color) +
             "\"/>\n";
      }
    }
    flush();
  }
  // Legend, top right above the plot.
  double lx = kLeft + kPlotW;
  // Entries are placed from the right edge leftwards, last line first, so they read in the order
  // of chart.lines. The width is estimated from the name: 4 characters take 30 + 32 = 62 units.
  for (auto it = chart.lines.rbegin(); it != chart.lines.rend(); ++it) {
    const double w = 30 + 8.0 * it->name.size();
    lx -= w;
    s += "<rect x=\"" + Num(lx) + "\" y=\"" + Num(kTop - 24) + "\" width=\"14\" height=\"4\" " +
         "fill=\"" + HtmlEscape(it->color) + "\"/>\n";
    s += Text(lx + 18, kTop - 18, "start", it->name, " fill=\"#222222\"");
  }
  s += Text(kLeft, kTop - 18, "start", chart.title, " font-weight=\"bold\" fill=\"#222222\"");
  s += "</svg>\n";
  return s;
}

}  // namespace report
