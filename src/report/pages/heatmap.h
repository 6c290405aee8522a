// Latency heatmaps over time from the per-second histograms: x is the second of the run, y the
// latency on a logarithmic scale, and each cell's colour how many calls of that time slice took
// that long. Modes, outlier bands and stalls show up that percentile lines over time average
// away. Inline SVG, self-contained and small: a cell is a few bytes of one path per colour,
// neighbouring cells of one colour merge, and a long run is cut into at most kMaxColumns
// columns (an hour at 1000 calls a second stays under 200 KB). Pure functions, thread-safe.
#ifndef CHAINPERF_REPORT_PAGES_HEATMAP_H_
#define CHAINPERF_REPORT_PAGES_HEATMAP_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "report/model/sparse_histogram.h"

namespace report {

inline constexpr int kMaxColumns = 300;
inline constexpr int kMaxRows = 64;
inline constexpr int kColours = 8;

// The seconds of one heatmap: each second's offset from the start of its run and its
// histogram. Offsets may repeat (runs laid over one another add up).
struct HeatmapSeries {
  std::string title;  // the SVG's accessible name
  std::vector<std::pair<int64_t, const SparseHistogram*>> seconds;
};

// One <svg> of class "heatmap" per series, all on one scale: the same rows, columns and
// colours, so that heatmaps side by side compare. A series without calls says "no data".
// REQUIRES: the histograms outlive the call.
std::vector<std::string> SvgHeatmaps(std::span<const HeatmapSeries> series);

}  // namespace report

#endif  // CHAINPERF_REPORT_PAGES_HEATMAP_H_
