#include "report/model/catalogue.h"

namespace report {

const LatencyField& LatencyOf(Latency latency) {
  for (const LatencyField& f : kLatencies) {
    if (f.latency == latency) return f;
  }
  return kLatencies[0];
}

std::string_view LatencyName(Latency latency) { return LatencyOf(latency).name; }

Histogram Run::*WholeHistogram(Latency latency) { return LatencyOf(latency).member; }

SparseHistogram Second::*SecondHistogram(Latency latency) {
  for (const SecondHistogramField& f : kSecondHistogramFields) {
    if (f.name == LatencyName(latency)) return f.member;
  }
  return nullptr;
}

bool LatencyShown(const Run& run, const LatencyField& latency) {
  if ((run.*latency.member).count() == 0) return false;
  if (!latency.whole_seconds) return true;
  const Histogram& commit = run.*WholeHistogram(Latency::kCommit);
  return commit.count() > 0 && commit.Percentile(0.5) >= kWholeSecondsShownNs;
}

}  // namespace report
