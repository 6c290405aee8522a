/*
 * Number, text and axis helpers for charts written as SVG strings. A LatencyAxis picks its scale,
 * limits and ticks once, when it is constructed; Y, Value and DataAttributes then read that fixed
 * state, so marks, ticks and the attributes in the page agree.
 */
#include "report/pages/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/model/format.h"

namespace report::svg {

// Rounds max / ticks up to 1, 2, 5 or 10 times a power of ten, so that `ticks` steps reach `max`:
// 37 over 5 ticks is 7.4 and gives 10. The negated test also catches NaN.
double NiceStep(double max, int ticks) {
  if (!(max > 0) || ticks < 1) return 1;
  const double raw = max / ticks;
  const double mag = std::pow(10, std::floor(std::log10(raw)));
  const double norm = raw / mag;
  return (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * mag;
}


std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Only `text` is escaped. `anchor` and `extra` go into the tag as they are, and `extra` must start
// with a space.
std::string Text(double x, double y, std::string_view anchor, std::string_view text,
                 std::string_view extra) {
  return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" + std::string(anchor) +
         "\"" + std::string(extra) + ">" + HtmlEscape(text) + "</text>\n";
}

namespace {

// The 1-2-5 value at or below `v` (ceiling false) or at or above it.
double Round125(double v, bool up) {
  // `v` must be above zero for the logarithm. 3,000,000 has the decade 1,000,000 and rounds down
  // to 2,000,000 or up to 5,000,000; the 1e-9 slack keeps a value already on a step from moving to
  // the next.
  const double decade = std::pow(10, std::floor(std::log10(v)));
  const double steps[] = {1, 2, 5, 10};
  if (up) {
    for (double s : steps) {
      if (s * decade >= v * (1 - 1e-9)) return s * decade;
    }
    return 10 * decade;
  }
  for (int i = 3; i >= 0; --i) {
    if (steps[i] * decade <= v * (1 + 1e-9)) return steps[i] * decade;
  }
  return decade;
}

}  // namespace

LatencyAxis::LatencyAxis(double lowest, double highest, double top, double bottom)
    : top_(top), bottom_(bottom) {
  if (!(highest > 0)) highest = 1;
  // A logarithmic axis cannot hold zero, so a lowest value of zero or less forces the linear one.
  log_ = lowest > 0 && highest / lowest > kLogSpan;
  if (log_) {
    min_ = Round125(lowest, false);
    max_ = Round125(highest, true);
    // Over three decades 1, 2 and 5 crowd the axis: powers of ten are enough.
    const bool crowded = std::log10(max_ / min_) > 3.5;
    for (double decade = std::pow(10, std::floor(std::log10(min_))); decade <= max_ * 1.0001;
         decade *= 10) {
      for (double s : {1.0, 2.0, 5.0}) {
        if (crowded && s != 1.0) continue;
        const double t = s * decade;
        if (t >= min_ * 0.9999 && t <= max_ * 1.0001) ticks_.push_back(t);
      }
    }
  } else {
    const double step = NiceStep(highest, 5);
    min_ = 0;
    // For a highest value of 37 the step is 10 and the axis ends at 40. The small subtraction
    // stops rounding noise from adding an empty step.
    max_ = std::max(step, std::ceil(highest / step - 1e-9) * step);
    for (double t = 0; t <= max_ + step / 2; t += step) ticks_.push_back(t);
  }
}

// SVG's y grows downwards, so the lowest value lies at bottom_. Values outside the axis are
// clamped to its edge, which also keeps zero out of the logarithm.
double LatencyAxis::Y(double ns) const {
  double share;
  if (log_) {
    ns = std::clamp(ns, min_, max_);
    share = std::log(ns / min_) / std::log(max_ / min_);
  } else {
    share = std::clamp(ns, min_, max_) / max_;
  }
  return bottom_ - share * (bottom_ - top_);
}

// The inverse of Y, but without clamping: a height outside the plot gives a value beyond the
// limits.
double LatencyAxis::Value(double y) const {
  const double share = (bottom_ - y) / (bottom_ - top_);
  return log_ ? min_ * std::pow(max_ / min_, share) : share * max_;
}

// 17 significant digits let a reader of the page recover the limits exactly and map a plotted
// height back to its latency.
std::string LatencyAxis::DataAttributes() const {
  char buf[200];
  std::snprintf(buf, sizeof buf,
                " data-scale=\"%s\" data-y-min=\"%.17g\" data-y-max=\"%.17g\" data-y-top=\"%g\" "
                "data-y-bottom=\"%g\"",
                log_ ? "log" : "linear", min_, max_, top_, bottom_);
  return buf;
}

}  // namespace report::svg
