// The catalogues of the figures a run reports: its latencies and the percentiles taken of
// them, each listed once. The writer, the reader, the merge, the summary, the pages, the
// thresholds and compare walk these tables instead of naming figures of their own.
//
// Constants; thread-safe.
#ifndef CHAINPERF_REPORT_MODEL_CATALOGUE_H_
#define CHAINPERF_REPORT_MODEL_CATALOGUE_H_

#include <cstdint>
#include <string_view>

#include "report/model/histogram.h"
#include "report/model/run.h"
#include "report/model/sparse_histogram.h"

namespace report {

// The percentiles the tool reports, in ascending order. Each has the spellings users already
// rely on: its name in the summary, the pages and compare ("p99.9"), in threshold names
// ("response_p999"), and in the figures of a report ("p99_9_ns").
struct Percentile {
  double q;
  std::string_view name;
  std::string_view metric;
  std::string_view json_key;
};
inline constexpr Percentile kPercentiles[] = {
    {0.50, "p50", "p50", "p50_ns"},
    {0.90, "p90", "p90", "p90_ns"},
    {0.99, "p99", "p99", "p99_ns"},
    {0.999, "p99.9", "p999", "p99_9_ns"},
};
// The percentiles of a second of the series, for reading: p50 and p99.
inline constexpr const Percentile* kSecondPercentiles[] = {&kPercentiles[0], &kPercentiles[2]};

// The latencies of a run.
enum class Latency {
  kResponse,
  kService,
  kLateness,
  kSigning,
  kCommit,
  kCommitBlock,
  kStaleness,
  kCommitK,
  kCommitAll,
  kPropagation
};

struct LatencyField {
  Latency latency;
  std::string_view name;   // the key in the report, and a threshold's prefix ("response_p99")
  std::string_view label;  // as the figures tables name it
  Histogram Figures::*member;
  std::string_view description;  // from what to what, as the metrics endpoint's help says it
  // A latency of the node's service level: thresholds name it (response_p99 < 250ms), compare
  // judges it and the metrics endpoint exports it.
  bool service_level = false;
  // Measured in whole seconds (the block's own time): shown only when the commit latency's
  // p50 is at least kWholeSecondsShownNs, below which whole seconds say nothing.
  bool whole_seconds = false;
  // A row of the pages' latency table (signing has its mean in the counters table instead).
  bool in_table = true;
  // Kept by runs over several nodes only: a report writes it only when it has samples, so the
  // report of a run against one node is what it was before such figures.
  bool sparse = false;
};
// Every latency a run keeps, in report order.
inline constexpr LatencyField kLatencies[] = {
    {Latency::kResponse, "response", "response", &Run::response,
     "From a call's intended start to its answer.", true},
    {Latency::kService, "service", "service", &Run::service,
     "From handing a call to gRPC to its answer.", true},
    {Latency::kLateness, "lateness", "lateness", &Run::lateness,
     "From a call's intended start to its send."},
    {Latency::kSigning, "signing", "signing", &Run::signing,
     "Building, encoding and signing one write.", false, false, false},
    {Latency::kCommit, "commit", "commit", &Run::commit,
     "From a transaction's intended start to the block that holds it being seen.", true},
    {Latency::kCommitBlock, "commit_block", "commit (block time)", &Run::commit_block,
     "From a transaction's send to its block's own time, in whole seconds.", false, true},
    {Latency::kStaleness, "staleness", "staleness", &Run::staleness,
     "From the commit of the value a stale read missed to the read."},
    {Latency::kCommitK, "commit_k", "commit (K nodes)", &Run::commit_k,
     "From a transaction's intended start to its sight on the K-th node (--commit-quorum).", false,
     false, true, true},
    {Latency::kCommitAll, "commit_all", "commit (all nodes)", &Run::commit_all,
     "From a transaction's intended start to its sight on the last node that stayed healthy.",
     false, false, true, true},
    {Latency::kPropagation, "propagation", "propagation lag", &Run::propagation,
     "From a transaction's first sight on any node to its sight on this one.", false, false, true,
     true},
};
// Latencies reports of earlier versions do not have.
inline constexpr std::string_view kLaterLatencies[] = {"staleness", "commit_k", "commit_all",
                                                       "propagation"};

inline constexpr int64_t kWholeSecondsShownNs = 10'000'000'000;

// The row of `latency` in kLatencies.
const LatencyField& LatencyOf(Latency latency);
// "response", "service", ..., "commit_block".
std::string_view LatencyName(Latency latency);
// Where a run keeps it, whole and per second (null for a latency the series does not keep).
Histogram Run::*WholeHistogram(Latency latency);
SparseHistogram Second::*SecondHistogram(Latency latency);

// Whether the summary and the pages show `latency` of `run`: it has samples, and a latency in
// whole seconds only when the commit latency's p50 is at least kWholeSecondsShownNs.
bool LatencyShown(const Run& run, const LatencyField& latency);

}  // namespace report

#endif  // CHAINPERF_REPORT_MODEL_CATALOGUE_H_
