/*
 * Turns the text of a rate curve into checked rows, those rows back into text, and rows into the
 * stages of a rate plan. LoadCurveFile reads the whole file and hands it to ParseCurve, adding the
 * path to any error. CurvePlan takes the parsed rows and checks only for an empty curve: it relies
 * on ParseCurve for times that rise from 0 and a last rate of 0. Nothing is kept between calls.
 */
#include "bench/curve_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "common/values.h"

namespace bench {
namespace {

constexpr std::string_view kMixPrefix = "# mix:";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // '\r' is cut only here: lines are split at '\n', so CRLF endings leave one at the back.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// `v` in the shortest form that reads back as itself.
std::string Number(double v) {
  // The longest shortest form of a double has 24 characters, so 32 always suffice and r.ec needs
  // no check.
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

common::Result<Curve> ParseCurve(std::string_view text) {
  using R = common::Result<Curve>;
  Curve curve;
  size_t line_number = 0;
  const auto fail = [&](const std::string& why) {
    return R{{}, common::Error::New("line " + std::to_string(line_number) + ": " + why)};
  };
  bool header_allowed = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // Without a last newline `end` is npos, and end + 1 would wrap to 0 and read the same text for
    // ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    // Tested before the '#' skip below, which would drop it as a comment. A later mix line
    // replaces an earlier one.
    if (line.starts_with(kMixPrefix)) {
      curve.mix = std::string(Trim(line.substr(kMixPrefix.size())));
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    // Blank and comment lines may precede the header, rows may not: after the first row it is
    // parsed as one and fails on its time.
    if (header_allowed && line == "seconds,rate") {
      header_allowed = false;
      continue;
    }
    header_allowed = false;
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) return fail("want seconds,rate");
    const std::optional<double> t = common::ParseReal(Trim(line.substr(0, comma)));
    const std::optional<double> r = common::ParseRate(Trim(line.substr(comma + 1)));
    // 1e9 seconds are 1e18 ns at speed 1, which int64_t holds.
    if (!t || *t < 0 || *t > 1e9) return fail("the time is not a number of seconds");
    if (!r) return fail("the rate is not a number of arrivals a second from 0 to 10000000");
    if (curve.points.empty() && *t != 0) return fail("the first row must be at 0 seconds");
    // Equal times fail too, and the negated form also refuses a NaN, which the range test above
    // lets through.
    if (!curve.points.empty() && !(*t > curve.points.back().seconds)) {
      return fail("the times must rise");
    }
    if (curve.points.size() == kMaxCurveRows) {
      return fail("more than " + std::to_string(kMaxCurveRows) + " rows");
    }
    curve.points.push_back({*t, *r});
  }
  if (curve.points.size() < 2) {
    return R{{}, common::Error::New("fewer than two rows: the last row ends the curve")};
  }
  if (curve.points.back().rate != 0) {
    return R{{},
             common::Error::New("it ends at " + Number(curve.points.back().seconds) +
                                " s with a rate of " + Number(curve.points.back().rate) +
                                ": the last row ends the curve, its rate must be 0")};
  }
  return {std::move(curve), {}};
}

std::string CurveText(const Curve& curve, std::string_view comment) {
  std::string out;
  if (!comment.empty()) out += "# " + std::string(comment) + "\n";
  if (!curve.mix.empty()) out += std::string(kMixPrefix) + " " + curve.mix + "\n";
  out += "seconds,rate\n";
  for (const CurvePoint& p : curve.points) out += Number(p.seconds) + "," + Number(p.rate) + "\n";
  return out;
}

// For rows 0,100 / 2,1000 / 5,0 at speed 2 and scale 1 the plan starts at 200 and has the stages
// {1 s, 200}, {0, 2000}, {1.5 s, 2000}. The last row gives only the end time; its rate is never
// read.
report::RatePlan CurvePlan(const Curve& curve, double speed, double scale) {
  report::RatePlan plan;
  const auto at_ns = [&](double seconds) {
    return static_cast<int64_t>(std::llround(seconds * 1e9 / speed));
  };
  if (curve.points.empty()) return plan;
  plan.start_rate = curve.points[0].rate * speed * scale;
  double rate = plan.start_rate;
  for (size_t i = 0; i + 1 < curve.points.size(); ++i) {
    const double r = curve.points[i].rate * speed * scale;
    if (r != rate) plan.stages.push_back({0, r});  // the step
    rate = r;
    // A difference of two rounded times, not a rounded difference: the errors cancel along the
    // curve instead of adding up.
    const int64_t d = at_ns(curve.points[i + 1].seconds) - at_ns(curve.points[i].seconds);
    // Rows that round to the same nanosecond get no stage here, as one of duration 0 would be a
    // step.
    if (d > 0) plan.stages.push_back({d, r});
  }
  return plan;
}

std::string CurveSetupText(const std::string& path, double speed, double scale) {
  return path + ", speed " + Number(speed) + ", scale " + Number(scale);
}

common::Result<Curve> LoadCurveFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, common::Error::New("cannot read the rate curve " + path)};
  std::stringstream text;
  // An empty file leaves `text` empty, which ParseCurve reports as too few rows.
  text << in.rdbuf();
  common::Result<Curve> curve = ParseCurve(text.str());
  if (curve.err) {
    return {{}, common::Error::New("the rate curve " + path + ": " + curve.err.str())};
  }
  return curve;
}

}  // namespace bench
