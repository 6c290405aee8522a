// Did the new runs get slower than the base runs? The statistics behind `chainperf compare`,
// over whole runs with their per-second histograms.
//
// Each side is several runs of one workload. A side's latency is the merge of its runs'
// histograms (the percentiles of all its calls together), its rate the mean of its runs'
// rates. The change of a figure is new / base - 1, and its 95% interval comes from a two-stage
// bootstrap: a replicate of a side draws its runs with replacement and, within each drawn run,
// blocks of consecutive seconds with replacement (neighbouring calls share the node's state,
// so seconds are drawn in blocks, not calls one by one); the interval holds the middle 95% of
// the replicates' new / base. Runs are the unit that varies most (two runs of one node differ
// by more than their calls suggest), and drawing them is what lets the interval know it. A
// percentile is known only to its histogram bucket (1/64 of an octave): each end of the
// interval moves out by that, so two sides in neighbouring buckets are not "significant" by
// accident. A percentile with fewer than kMinTailCalls calls beyond it on a side is not judged.
//
// A verdict is `~` when the interval holds 0, below the minimum change when it does not but
// the change is smaller than that minimum, and otherwise `worse` or `better` (a latency that
// grew or a rate that fell is worse).
//
// The distance between the two sides' latency distributions is the Kolmogorov-Smirnov
// distance of their merged histograms (the largest gap between the cumulative shares), which
// sees a change of shape that the four percentiles miss, such as a second mode. Its p-value is
// that of a bootstrap test: pairs of sides drawn, the same way, from all runs together (the
// distribution being the same) are at least that far apart in that share of draws.
//
// Deterministic: the same runs and options give the same result. Pure functions over plain
// values; thread-safe.
#ifndef CHAINPERF_REPORT_STATS_COMPARE_STATS_H_
#define CHAINPERF_REPORT_STATS_COMPARE_STATS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/model/histogram.h"
#include "report/model/run.h"

namespace report {

// The latencies a comparison can judge.
enum class Latency { kResponse, kService, kCommit };
inline constexpr Latency kLatencies[] = {Latency::kResponse, Latency::kService, Latency::kCommit};

// "response", "service", "commit".
std::string_view LatencyName(Latency latency);
// The latency of that name, or nothing.
std::optional<Latency> LatencyOfName(std::string_view name);
// Where a run keeps it, whole and per second.
Histogram Run::*WholeHistogram(Latency latency);
SparseHistogram Second::*SecondHistogram(Latency latency);

// The percentiles compared, and their names.
inline constexpr double kComparedQuantiles[] = {0.50, 0.90, 0.99, 0.999};
inline constexpr std::string_view kQuantileNames[] = {"p50", "p90", "p99", "p99.9"};

// A percentile q is judged only when each side has at least this many calls above it
// (count * (1 - q)).
inline constexpr double kMinTailCalls = 5;
// The confidence of the intervals, all of a comparison's together (simultaneous intervals).
inline constexpr double kConfidence = 0.95;
// A distance with a p-value below this is a change of shape.
inline constexpr double kDistanceAlpha = 0.05;

enum class ChangeVerdict { kSame, kBelowMinChange, kBetter, kWorse };

// "~", "below_min_change", "better", "worse".
std::string_view ChangeVerdictName(ChangeVerdict verdict);

// One compared figure.
struct Change {
  std::string metric;    // "response p99", "sent rate", "committed rate"
  bool duration = true;  // base and next in ns; otherwise calls a second
  double base = 0;       // the figure of each side
  double next = 0;
  double change = 0;  // next / base - 1
  double low = 0;     // the confidence interval of change
  double high = 0;
  ChangeVerdict verdict = ChangeVerdict::kSame;
  bool judged = true;  // false: too few calls (see note); the verdict is then kSame
  std::string note;    // why it was not judged
};

// The distance between the two sides' distributions of one latency.
struct Distance {
  Latency latency = Latency::kResponse;
  double ks = 0;      // the largest gap between the cumulative shares, 0 to 1
  int64_t at_ns = 0;  // where it is: the upper bound of the bucket
  double p_value = 1;
  bool changed = false;  // p_value < kDistanceAlpha
};

struct CompareOptions {
  std::vector<Latency> latencies = {Latency::kResponse};  // judged, in this order
  double min_change = 0.05;                               // a fraction
  // Of the bootstrap (enough for the simultaneous intervals' tails of 0.2% to hold several);
  // the distance's test takes half as many.
  int replicates = 2500;
  uint64_t seed = 1;
};

struct Comparison {
  std::vector<Change> changes;      // each latency's percentiles in order, then the rates
  std::vector<Distance> distances;  // one per latency with calls on both sides
  std::vector<std::string> notes;   // caveats of the whole comparison, one line each

  // Whether any figure is worse by at least the minimum change.
  bool AnyWorse() const;
};

// Compares the runs of each side. REQUIRES: both sides hold at least one run. Runs whose
// series does not add up to their whole histogram (reports without a series) count as one
// block each. The committed rate is compared only when every run followed commits.
Comparison Compare(std::span<const Run> base, std::span<const Run> next,
                   const CompareOptions& options);

}  // namespace report

#endif  // CHAINPERF_REPORT_STATS_COMPARE_STATS_H_
