// The one kit of inline SVG that every chart draws with (line_chart.h, nines_chart.h,
// heatmap.h): round tick steps, numbers with one decimal, escaped text, and an axis of
// latencies, linear or logarithmic. Pure functions, thread-safe.
#ifndef CHAINPERF_REPORT_PAGES_SVG_H_
#define CHAINPERF_REPORT_PAGES_SVG_H_

#include <string>
#include <string_view>
#include <vector>

namespace report::svg {

// A round step for about `ticks` ticks from 0 to max: 1, 2 or 5 times a power of ten.
double NiceStep(double max, int ticks);

// "12.5": one decimal, enough for a chart of a thousand units.
std::string Num(double v);

// A <text> element at (x, y), its text escaped, `extra` attributes added as they are.
std::string Text(double x, double y, std::string_view anchor, std::string_view text,
                 std::string_view extra = "");

// A vertical axis of latencies in ns over [top, bottom] in chart units: logarithmic when the
// values span more than a factor of kLogSpan, from 0 and linear otherwise.
class LatencyAxis {
 public:
  static constexpr double kLogSpan = 20;

  // The axis that shows every value in [lowest, highest] (lowest > 0 for a logarithmic one).
  LatencyAxis(double lowest, double highest, double top, double bottom);

  bool log() const { return log_; }
  // The ends of the axis in ns: the ticks round the data out.
  double min() const { return min_; }
  double max() const { return max_; }
  // The chart coordinate of a latency (clamped to the axis) and the latency of a coordinate.
  double Y(double ns) const;
  double Value(double y) const;
  // The ticks: 1, 2 and 5 times powers of ten.
  const std::vector<double>& ticks() const { return ticks_; }
  // The attributes that tell a reader how to map the coordinates back to latencies:
  // data-scale="log|linear" data-y-min data-y-max data-y-top data-y-bottom.
  std::string DataAttributes() const;

 private:
  bool log_ = false;
  double min_ = 0, max_ = 1;
  double top_ = 0, bottom_ = 1;
  std::vector<double> ticks_;
};

}  // namespace report::svg

#endif  // CHAINPERF_REPORT_PAGES_SVG_H_
