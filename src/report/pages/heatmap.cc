/*
 * Turns per-second latency histograms into SVG heatmaps that share one scale. SvgHeatmaps first
 * scans all series for the range of buckets and the last second, and fixes the rows and columns of
 * a Grid from them. Cells then sums each series into that grid, and the non-empty cells of all
 * series together set the colour thresholds. Only then can Svg draw, since it reads the finished
 * Grid for cells, ticks and legend alike.
 */
#include "report/pages/heatmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "report/model/format.h"
#include "report/model/histogram.h"
#include "report/pages/svg.h"

namespace report {
namespace {

// Sizes are in viewBox units; the SVG itself scales to the width of its container. The plot comes
// to 996 by 220 in a drawing 332 high.
constexpr double kWidth = 1100;
constexpr double kLeft = 80;
constexpr double kRight = 24;
constexpr double kTop = 30;
constexpr double kPlotH = 220;
// Holds, from the top, the time labels, their caption and the colour scale, which Svg places from
// the bottom edge.
constexpr double kBottom = 82;
constexpr double kHeight = kTop + kPlotH + kBottom;
constexpr double kPlotW = kWidth - kLeft - kRight;

// Few to many calls, light to dark.
constexpr std::array<const char*, kColours> kPalette = {"#fff1c9", "#fdd68a", "#fdb25a", "#fb8a3c",
                                                        "#ee5a2a", "#d02c25", "#a20f29", "#5f0023"};

using svg::Num;
using svg::Text;

// Log2 of the middle value of a bucket, with the upper bound taken as exclusive: bounds 1000 and
// 1008 give 1000 + 7 / 2 = 1003. The floor of 1 keeps a bucket at zero from yielding minus
// infinity.
double Log2Middle(int bucket) {
  const int64_t lower = Histogram::BucketLower(bucket);
  const double mid = static_cast<double>(lower + (Histogram::BucketUpper(bucket) - lower - 1) / 2);
  return std::log2(std::max(1.0, mid));
}

// The layout every heatmap of a call shares.
struct Grid {
  int rows_per_octave = 4;
  int row_low = 0;  // floor(rows_per_octave * log2(latency)) of the lowest row
  int rows = 1;
  int64_t seconds_per_column = 1;
  int columns = 1;
  uint64_t most = 1;  // calls in the fullest cell
  // The least calls of each colour but the first: a colour holds about as many of the cells
  // with calls as each other (a scale by counts would give the fullest cells, the body of the
  // distribution, one colour, and a logarithmic one nearly as few).
  std::array<uint64_t, kColours - 1> from{};

  // Row 0 holds the lowest latencies. At 4 rows per octave a middle of 1,000,000 has log2 19.93,
  // so it falls in absolute row 79, from which row_low is taken off.
  int RowOf(int bucket) const {
    return static_cast<int>(std::floor(rows_per_octave * Log2Middle(bucket))) - row_low;
  }
  // The chart y of a latency, continuous: a row is 1/rows_per_octave of an octave.
  double Y(double ns) const {
    // Inverts the direction as well, because SVG y grows downwards: the lower edge of row 0 is at
    // the bottom of the plot. `ns` must be above zero.
    const double row = rows_per_octave * std::log2(ns) - row_low;
    return kTop + kPlotH - row / rows * kPlotH;
  }
  int Colour(uint64_t count) const {
    if (count == 0) return -1;
    // The colour is the number of thresholds at or below the count, so `from` must be sorted. With
    // thresholds 2, 3, 4 and so on, a count of 1 gets colour 0 and a count of 3 gets colour 2. An
    // empty cell gets -1 and is not drawn.
    return static_cast<int>(std::upper_bound(from.begin(), from.end(), count) - from.begin());
  }
};

std::vector<uint64_t> Cells(const HeatmapSeries& series, const Grid& g) {
  // Stored column by column: a cell is at column * rows + row, and Svg indexes it the same way.
  std::vector<uint64_t> cells(static_cast<size_t>(g.columns) * g.rows, 0);
  for (const auto& [second, h] : series.seconds) {
    // A negative offset would become a huge index once cast to size_t.
    if (second < 0) continue;
    // The grid ends at the last second that has calls, so a later histogram with a count of 0 must
    // have no buckets, or its column would lie outside `cells`.
    const auto column = static_cast<size_t>(second / g.seconds_per_column);
    for (const auto& [index, count] : h->buckets) {
      // SvgHeatmaps sizes the rows with the same formula, so the clamp moves nothing for the
      // histograms it measured.
      const int row = std::clamp(g.RowOf(index), 0, g.rows - 1);
      cells[column * g.rows + static_cast<size_t>(row)] += count;
    }
  }
  return cells;
}

std::string Svg(const HeatmapSeries& series, const std::vector<uint64_t>& cells, const Grid& g,
                bool empty) {
  std::string s = "<svg class=\"chart heatmap\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
                  "\" width=\"100%\" role=\"img\" aria-label=\"" + HtmlEscape(series.title) +
                  "\" font-family=\"sans-serif\" font-size=\"13\" data-columns=\"" +
                  std::to_string(g.columns) + "\" data-rows=\"" + std::to_string(g.rows) +
                  "\" data-seconds-per-column=\"" + std::to_string(g.seconds_per_column) +
                  "\">\n<title>" + HtmlEscape(series.title) + "</title>\n";
  s += "<rect width=\"" + Num(kWidth) + "\" height=\"" + Num(kHeight) + "\" fill=\"#fff\"/>\n";
  s += Text(kLeft, 18, "start", series.title, " font-weight=\"bold\" fill=\"#222\"");
  // The cells: one path per colour, in cell units, each row's neighbours of a colour merged.
  std::array<std::string, kColours> paths;
  for (int row = 0; row < g.rows; ++row) {
    // Flips the row, since y 0 is the top of the plot and row 0 belongs at the bottom.
    const int y = g.rows - 1 - row;
    for (int c = 0; c < g.columns;) {
      const int colour = g.Colour(cells[static_cast<size_t>(c) * g.rows + row]);
      int end = c + 1;
      // Extends the run while the colour stays the same. Runs of empty cells are skipped over in
      // the same way but add nothing to a path.
      while (end < g.columns &&
             g.Colour(cells[static_cast<size_t>(end) * g.rows + row]) == colour) {
        ++end;
      }
      if (colour >= 0) {
        // A run over columns 3 to 6 at y 5 becomes "M3 5h4v1h-4z", a closed rectangle one unit
        // high.
        paths[colour] += "M" + std::to_string(c) + " " + std::to_string(y) + "h" +
                         std::to_string(end - c) + "v1h-" + std::to_string(end - c) + "z";
      }
      c = end;
    }
  }
  char transform[120];
  // Scaling the group lets the paths keep short whole-number coordinates: with 300 columns a cell
  // is 996 / 300 = 3.32 units wide.
  std::snprintf(transform, sizeof transform, "translate(%g %g) scale(%.6g %.6g)", kLeft, kTop,
                kPlotW / g.columns, kPlotH / g.rows);
  s += "<g transform=\"" + std::string(transform) + "\" shape-rendering=\"crispEdges\">\n";
  for (int k = 0; k < kColours; ++k) {
    if (!paths[k].empty())
      s += "<path fill=\"" + std::string(kPalette[k]) + "\" d=\"" + paths[k] + "\"/>\n";
  }
  s += "</g>\n<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(kPlotW) +
       "\" height=\"" + Num(kPlotH) + "\" fill=\"none\" stroke=\"#888\"/>\n";
  if (empty)
    s += Text(kLeft + kPlotW / 2, kTop + kPlotH / 2, "middle", "no data", " fill=\"#888\"");

  // Latency ticks: 1, 2 and 5 times powers of ten that fall inside, fewer when crowded.
  s += "<g fill=\"#444\">\n";
  // The latencies at the bottom and top edges of the plot, the inverse of Grid::Y. They choose the
  // tick steps: 15 rows at 4 per octave span 1.13 decades and get the dense set, 16 rows span 1.20
  // and get 1, 2 and 5.
  const double low = std::exp2(static_cast<double>(g.row_low) / g.rows_per_octave);
  const double high = std::exp2(static_cast<double>(g.row_low + g.rows) / g.rows_per_octave);
  const double decades = std::log10(high / low);
  // Within a decade or so 1, 2 and 5 leave too few; over three, the powers of ten are enough.
  const std::vector<double> steps = decades < 1.2 ? std::vector<double>{1, 1.5, 2, 3, 5, 7}
                                    : decades > 3 ? std::vector<double>{1}
                                                  : std::vector<double>{1, 2, 5};
  std::vector<double> ticks;
  // Starts at the power of ten at or below `low`, so steps outside the plot must be filtered. The
  // empty frame, 65,536 to 131,072 ns, gets ticks at 70,000 and 100,000.
  for (double decade = std::pow(10, std::floor(std::log10(low))); decade <= high; decade *= 10) {
    for (double m : steps) {
      if (m * decade >= low && m * decade <= high) ticks.push_back(m * decade);
    }
  }
  for (double t : ticks) {
    s += Text(kLeft - 6, g.Y(t) + 4, "end", FormatDuration(static_cast<int64_t>(std::llround(t))));
    s += "<line x1=\"" + Num(kLeft - 4) + "\" y1=\"" + Num(g.Y(t)) + "\" x2=\"" + Num(kLeft) +
         "\" y2=\"" + Num(g.Y(t)) + "\" stroke=\"#888\"/>\n";
  }
  // Time ticks, in seconds from the start.
  const double span = static_cast<double>(g.columns * g.seconds_per_column);
  const double step = svg::NiceStep(span, 10);
  // The small margin keeps a last tick at the very end of the span from being lost to rounding in
  // the repeated additions.
  for (double t = 0; t <= span + 1e-9; t += step) {
    s += Text(kLeft + t / span * kPlotW, kTop + kPlotH + 16, "middle",
              std::to_string(std::llround(t)));
  }
  s += Text(kLeft + kPlotW / 2, kTop + kPlotH + 34, "middle",
            g.seconds_per_column == 1
                ? "second of the run"
                : "second of the run (a column is " + std::to_string(g.seconds_per_column) + " s)");
  // The colour scale.
  double x = kLeft;
  const double y = kHeight - 28;
  s += Text(x, y + 4, "start", "calls per cell:");
  x += 100;
  for (int k = 0; k < kColours; ++k) {
    s += "<rect x=\"" + Num(x + k * 36) + "\" y=\"" + Num(y - 7) +
         "\" width=\"36\" height=\"10\" fill=\"" + kPalette[k] + "\"/>\n";
  }
  for (int k = 0; k < kColours; ++k) {
    // Each swatch is labelled with the least count it stands for, which for the first is 1 because
    // empty cells have no colour.
    const uint64_t low = k == 0 ? 1 : g.from[k - 1];
    s += Text(x + k * 36 + 18, y + 15, "middle", std::to_string(low), " font-size=\"9\"");
  }
  s += Text(x + kColours * 36 + 6, y + 4, "start", "to " + std::to_string(g.most));
  s += "</g>\n</svg>\n";
  return s;
}

}  // namespace

std::vector<std::string> SvgHeatmaps(std::span<const HeatmapSeries> series) {
  // Both start outside the valid range, so `high` still below zero after the scan means that no
  // series has a call.
  int low = Histogram::kBuckets, high = -1;
  int64_t last_second = 0;
  for (const HeatmapSeries& h : series) {
    for (const auto& [second, hist] : h.seconds) {
      if (hist->count == 0) continue;
      last_second = std::max(last_second, second);
      for (const auto& [index, count] : hist->buckets) {
        low = std::min(low, index);
        high = std::max(high, index);
      }
    }
  }
  Grid g;
  const bool empty = high < 0;
  if (!empty) {
    // Takes the finest rows that fit. Middles from 10,000 to 10,000,000,000 ns need 80 rows at 4
    // per octave, over the limit of 64, and 41 at 2.
    for (int per : {4, 2, 1}) {
      g.rows_per_octave = per;
      g.row_low = static_cast<int>(std::floor(per * Log2Middle(low)));
      g.rows = static_cast<int>(std::floor(per * Log2Middle(high))) - g.row_low + 1;
      if (g.rows <= kMaxRows) break;
    }
    g.rows = std::max(g.rows, 2);
  } else {
    g.row_low = 4 * 16;  // 64 us to 128 us: an empty frame of some latency
    g.rows = 4;
  }
  // Rounds up so that seconds 0 to last_second fit in kMaxColumns: a last second of 299 gives 300
  // columns of 1 s, and 300 gives 151 columns of 2 s.
  g.seconds_per_column = std::max<int64_t>(1, (last_second + kMaxColumns) / kMaxColumns);
  g.columns = static_cast<int>(last_second / g.seconds_per_column) + 1;
  std::vector<std::vector<uint64_t>> cells;
  std::vector<uint64_t> counts;
  for (const HeatmapSeries& h : series) {
    cells.push_back(Cells(h, g));
    for (uint64_t c : cells.back()) {
      // Empty cells are left out, as they would otherwise pull the thresholds down in a sparse
      // heatmap.
      if (c != 0) counts.push_back(c);
    }
  }
  std::sort(counts.begin(), counts.end());
  if (!counts.empty()) g.most = counts.back();
  for (int k = 1; k < kColours; ++k) {
    // Strictly rising, so that every colour holds some counts.
    const uint64_t at = counts.empty() ? 1 : counts[counts.size() * k / kColours];
    // Thresholds are the eighths of the sorted counts, pushed up where counts repeat. For 1, 1, 1,
    // 1, 2, 3, 5, 9 they become 2, 3, 4, 5, 6, 7, 9. The first is at least 2, so a single call
    // keeps the lightest colour.
    g.from[k - 1] = std::max(at, k == 1 ? uint64_t{2} : g.from[k - 2] + 1);
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < series.size(); ++i) {
    bool none = true;
    // Judged for each series by itself: one may be empty while others set the shared grid.
    for (uint64_t c : cells[i]) none = none && c == 0;
    out.push_back(Svg(series[i], cells[i], g, none));
  }
  return out;
}

}  // namespace report
