/*
 * Draws latency histograms as curves over an axis on which each further nine of the percentile
 * takes the same width. A first pass over the curves with calls and over the thresholds settles
 * both axis ranges. After that, px places percentiles and the LatencyAxis places latencies, so
 * grid, curves, markers and thresholds agree. Thresholds are written before the curves and so lie
 * beneath them.
 */
#include "report/pages/nines_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/model/format.h"
#include "report/pages/svg.h"
#include "report/stats/compare_stats.h"

namespace report {
namespace {

constexpr double kWidth = 1100;
constexpr double kHeight = 360;
constexpr double kLeft = 80;
constexpr double kRight = 44;  // room for the last percentile's label
constexpr double kTop = 46;
constexpr double kBottom = 48;
constexpr double kPlotW = kWidth - kLeft - kRight;
constexpr double kPlotH = kHeight - kTop - kBottom;
// Points sampled along the widest axis; a curve's flat stretches collapse to two points.
constexpr int kSamples = 240;
// Bounds the x axis: from a million calls on it ends at p99.9999, and the curves stop there.
constexpr int kMaxNines = 6;

using svg::Num;
using svg::Text;

// "90%", "99.9%" for the nines 1 and 3; "0%" for 0.
std::string NinesLabel(int nines) {
  if (nines == 0) return "0%";
  if (nines == 1) return "90%";
  if (nines == 2) return "99%";
  // Two nines stand before the point and the rest after it: 4 gives 99.99%.
  return "99." + std::string(static_cast<size_t>(nines - 2), '9') + "%";
}

// The highest nines a histogram of n values reaches: the rank n - 1 of n.
double NinesOf(uint64_t n) { return n > 1 ? std::log10(static_cast<double>(n)) : 0; }

}  // namespace

// Counts the tenfold steps by which calls above q get rarer: 0.5 gives 0.301, 0.99 gives 2. For q
// = 1 the result is infinite, which callers have to allow for.
double Nines(double q) { return q > 0 ? -std::log10(1 - q) : 0; }

std::string SvgNinesChart(const NinesChart& chart) {
  // Pointers into the caller's chart, so no histogram is copied. The index k below, also written
  // as data-curve, counts only the curves that have calls.
  std::vector<const NinesCurve*> curves;
  for (const NinesCurve& c : chart.curves) {
    if (c.histogram.count() > 0) curves.push_back(&c);
  }
  uint64_t most = 1;
  double lowest = 0, highest = 0;
  for (const NinesCurve* c : curves) {
    most = std::max(most, c->histogram.count());
    const double low = static_cast<double>(c->histogram.Percentile(0));
    // A lowest of 0 means that no value has been found yet, so a percentile of 0 is passed over.
    if (low > 0 && (lowest == 0 || low < lowest)) lowest = low;
    highest = std::max(highest, static_cast<double>(c->histogram.max()));
  }
  for (const NinesThreshold& t : chart.thresholds) {
    highest = std::max(highest, t.value_ns);
    // Only lowers a low end that a curve has set: while lowest is 0 the second comparison fails.
    if (t.value_ns > 0 && t.value_ns < lowest) lowest = t.value_ns;
  }
  // The axis ends at the half nine above the largest curve's last rank: a run of 114,000 calls
  // reaches 5.06 nines and gets an axis to 5.5, not to 6.
  const double x_nines =
      std::clamp(std::ceil(NinesOf(most) * 2 - 1e-9) / 2, 1.0, static_cast<double>(kMaxNines));
  const svg::LatencyAxis axis(lowest, highest, kTop, kTop + kPlotH);
  const auto px = [&](double nines) { return kLeft + std::min(nines, x_nines) / x_nines * kPlotW; };

  std::string s = "<svg class=\"chart nines\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
                  "\" width=\"100%\" role=\"img\" aria-label=\"" + HtmlEscape(chart.title) +
                  "\" font-family=\"sans-serif\" font-size=\"13\"" + axis.DataAttributes() +
                  ">\n<title>" + HtmlEscape(chart.title) + "</title>\n";
  s += "<rect width=\"" + Num(kWidth) + "\" height=\"" + Num(kHeight) + "\" fill=\"#fff\"/>\n";
  s += "<g stroke=\"#e3e3e3\">\n";
  for (double t : axis.ticks()) {
    s += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + Num(axis.Y(t)) + "\" x2=\"" +
         Num(kLeft + kPlotW) + "\" y2=\"" + Num(axis.Y(t)) + "\"/>\n";
  }
  // An axis to 4.5 gets lines at the whole nines 1 to 4.
  for (int n = 1; n <= x_nines; ++n) {
    s += "<line x1=\"" + Num(px(n)) + "\" y1=\"" + Num(kTop) + "\" x2=\"" + Num(px(n)) +
         "\" y2=\"" + Num(kTop + kPlotH) + "\"/>\n";
  }
  s += "</g>\n<g fill=\"#444\">\n";
  for (double t : axis.ticks()) {
    s += Text(kLeft - 6, axis.Y(t) + 4, "end",
              t > 0 ? FormatDuration(static_cast<int64_t>(std::llround(t))) : "0");
  }
  for (int n = 0; n <= x_nines; ++n) {
    s += Text(px(n), kTop + kPlotH + 17, "middle", NinesLabel(n));
  }
  // The median sits at 0.301 nines, between the whole ones, so the loop above does not label it.
  s += Text(px(Nines(0.5)), kTop + kPlotH + 17, "middle", "50%");
  s += Text(kLeft + kPlotW / 2, kHeight - 8, "middle",
            "percentile (each step right is ten times rarer)");
  s += "</g>\n<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(kPlotW) +
       "\" height=\"" + Num(kPlotH) + "\" fill=\"none\" stroke=\"#888\"/>\n";
  if (curves.empty()) {
    s += Text(kLeft + kPlotW / 2, kTop + kPlotH / 2, "middle", "no data", " fill=\"#888\"");
  }

  // Thresholds: a line at the value, a diamond where the percentile it checks is.
  for (const NinesThreshold& t : chart.thresholds) {
    const std::string color = t.passed ? "#2a8a2a" : "#c02020";
    const double y = axis.Y(t.value_ns);
    s += "<line class=\"threshold\" x1=\"" + Num(kLeft) + "\" y1=\"" + Num(y) + "\" x2=\"" +
         Num(kLeft + kPlotW) + "\" y2=\"" + Num(y) + "\" stroke=\"" + color +
         "\" stroke-dasharray=\"8 5\" stroke-width=\"1.5\"/>\n";
    // A check on the maximum has no finite nines, so its diamond goes to the right edge.
    const double x = px(t.q >= 1 ? x_nines : Nines(t.q));
    // Starts 6 units above the value and goes round in relative steps, which centres the diamond
    // on it.
    s +=
        "<path d=\"M" + Num(x) + " " + Num(y - 6) + "l6 6l-6 6l-6 -6z\" fill=\"" + color + "\"/>\n";
    s += Text(kLeft + kPlotW - 4, y - 5, "end", t.text + (t.passed ? " (passed)" : " (FAILED)"),
              " fill=\"" + color + "\"");
  }

  // The curves, last first so the first stays on top. A sample that reads what its neighbours
  // on both sides read adds nothing to the line and is left out.
  for (size_t k = curves.size(); k-- > 0;) {
    const NinesCurve& c = *curves[k];
    const double end = std::min(NinesOf(c.histogram.count()), x_nines);
    std::vector<std::pair<double, double>> samples;
    for (int i = 0; i <= kSamples; ++i) {
      // Samples sit at fixed steps of the axis, cut off at the curve's own end. 50 calls reach
      // 1.699 on an axis to 2, so sample 204, at 1.7, is clamped to 1.699 and ends the loop.
      const double nines = std::min(end, x_nines * static_cast<double>(i) / kSamples);
      // The inverse of Nines: 2 gives 0.99.
      const double q = 1 - std::pow(10, -nines);
      samples.emplace_back(px(nines), axis.Y(static_cast<double>(c.histogram.Percentile(q))));
      if (nines >= end) break;
    }
    std::string points;
    for (size_t i = 0; i < samples.size(); ++i) {
      // The first and last samples lack a neighbour on one side and are kept, so the curve's ends
      // stay in place.
      const bool flat = i > 0 && i + 1 < samples.size() &&
                        std::abs(samples[i - 1].second - samples[i].second) < 0.05 &&
                        std::abs(samples[i + 1].second - samples[i].second) < 0.05;
      if (flat) continue;
      if (!points.empty()) points += ' ';
      points += Num(samples[i].first) + "," + Num(samples[i].second);
    }
    // The maximum, past the last rank.
    const double max_y = axis.Y(static_cast<double>(c.histogram.max()));
    // Uses the x of the last sample, so the curve ends in a vertical stroke to the maximum. The
    // first sample is kept in any case, so points is not empty here and can take the leading
    // space.
    points += " " + Num(px(end)) + "," + Num(max_y);
    const std::string dash =
        c.dash.empty() ? "" : " stroke-dasharray=\"" + HtmlEscape(c.dash) + "\"";
    s += "<polyline fill=\"none\" stroke=\"" + HtmlEscape(c.color) + "\" stroke-width=\"" +
         Num(c.width) + "\"" + dash + " points=\"" + points + "\"/>\n";
    // kQuantileNames is read at the same index, so both arrays have to keep the same order and
    // length.
    for (size_t i = 0; i < std::size(kComparedQuantiles); ++i) {
      const double q = kComparedQuantiles[i];
      // The tolerance is for exact cases: ten calls reach one nine, and Nines(0.9) can come out a
      // hair above 1.
      if (Nines(q) > end + 1e-9) continue;
      const int64_t v = c.histogram.Percentile(q);
      char qtext[16];
      std::snprintf(qtext, sizeof qtext, "%g", q);
      s += "<circle data-curve=\"" + std::to_string(k) + "\" data-name=\"" + HtmlEscape(c.name) +
           "\" data-q=\"" + qtext + "\" data-ns=\"" + std::to_string(v) + "\" cx=\"" +
           Num(px(Nines(q))) + "\" cy=\"" + Num(axis.Y(static_cast<double>(v))) +
           "\" r=\"3.5\" fill=\"" + HtmlEscape(c.color) + "\"><title>" + HtmlEscape(c.name) + " " +
           std::string(kQuantileNames[i]) + ": " + FormatDuration(v) + "</title></circle>\n";
    }
    s += "<rect x=\"" + Num(px(end) - 3) + "\" y=\"" + Num(max_y - 3) +
         "\" width=\"6\" height=\"6\" fill=\"" + HtmlEscape(c.color) + "\"><title>" +
         HtmlEscape(c.name) + " max: " + FormatDuration(c.histogram.max()) + "</title></rect>\n";
  }

  // The title, then the legend, above the plot from the left.
  s += Text(kLeft, 18, "start", chart.title, " font-weight=\"bold\" fill=\"#222\"");
  double lx = kLeft + 24 + 7.6 * static_cast<double>(chart.title.size());
  double ly = 18;
  for (size_t k = 0; k < curves.size(); ++k) {
    // The text is not measured; 7.2 units per character estimate its width, so a name of 4 takes
    // 28 + 28.8 = 56.8.
    const double w = 28 + 7.2 * static_cast<double>(curves[k]->name.size());
    // An entry that would pass x = 1056 starts a new row. One already at the left edge stays there
    // however long it is, since wrapping it would only leave an empty row.
    if (lx + w > kWidth - kRight && lx > kLeft) {
      lx = kLeft;
      ly += 16;
    }
    s += "<rect x=\"" + Num(lx) + "\" y=\"" + Num(ly - 5) + "\" width=\"16\" height=\"4\" fill=\"" +
         HtmlEscape(curves[k]->color) + "\"/>\n";
    s += Text(lx + 20, ly, "start", curves[k]->name, " fill=\"#222\"");
    lx += w;
  }
  s += "</svg>\n";
  return s;
}

}  // namespace report
