// The percentile distribution of latencies on a "nines" axis: x is -log10(1 - q), so p90,
// p99, p99.9 and p99.99 are evenly spaced and the tail gets the room it needs. One curve per
// histogram (several runs overlay), markers at p50, p90, p99 and p99.9 with their values as
// tooltips, and the run's latency thresholds drawn as lines. Inline SVG, self-contained.
// Pure functions, thread-safe.
#ifndef CHAINPERF_REPORT_PAGES_NINES_CHART_H_
#define CHAINPERF_REPORT_PAGES_NINES_CHART_H_

#include <string>
#include <vector>

#include "report/model/histogram.h"

namespace report {

struct NinesCurve {
  std::string name;   // in the legend and the tooltips
  std::string color;  // an SVG colour
  std::string dash;   // an SVG stroke-dasharray; empty for a solid line
  double width = 2;   // of the line
  Histogram histogram;
};

// A threshold on a percentile (or the maximum) of this latency.
struct NinesThreshold {
  std::string text;  // as the run states it: "response_p99 < 5ms"
  double q = 1;      // the percentile it checks; 1 for the maximum
  double value_ns = 0;
  bool passed = true;
};

struct NinesChart {
  std::string title;  // the SVG's accessible name
  std::vector<NinesCurve> curves;
  std::vector<NinesThreshold> thresholds;
};

// The chart as one <svg> element of class "nines", 1100 by 360 units, scaled to the page width.
// Each marker is a <circle> with data-curve (its curve's index), data-name (its name), data-q
// and data-ns (the percentile as Histogram::Percentile reads it) at the coordinates of that
// value; the <svg> carries the y axis's mapping (svg::LatencyAxis::DataAttributes). Curves
// without calls are left out; a chart with none says "no data". Texts are escaped.
std::string SvgNinesChart(const NinesChart& chart);

// The x of a percentile: -log10(1 - q), 0 for q <= 0.
double Nines(double q);

}  // namespace report

#endif  // CHAINPERF_REPORT_PAGES_NINES_CHART_H_
