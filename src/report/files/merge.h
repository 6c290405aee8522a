// Merging reports: the shards of one open-loop run, or closed-loop runs of one command made
// by processes side by side (reading them back is in run_json.h).
//
// A merge is exact: counters add up, histograms add up bucket by bucket (the merged histogram
// is the one a single recorder fed every sample would hold, so its percentiles are those of
// all samples together), the per-second series add up second by second of the wall clock, and
// refusal texts and failure codes are combined. The merged record stands for the whole run:
// shard 0 of 1, as a single process at the full rate would have written it. Closed-loop runs
// are not shards: each ran at its own rate, and the merge aims at the sum of their rates.
//
// Pure functions over plain values; thread-safe.
#ifndef CHAINPERF_REPORT_FILES_MERGE_H_
#define CHAINPERF_REPORT_FILES_MERGE_H_

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "report/files/run_json.h"
#include "report/model/run.h"
#include "report/model/threshold.h"

namespace report {

// Adds a shard's record into the merge of the shards before it. The first call takes the
// record as it is. Fails, naming both shards, when `shard` is of another run (command,
// workload, rate plan, arrivals, seed or shard count differ; for closed-loop runs, command,
// workload or the plan's stages) or its shard number is already in the merge.
class Merger {
 public:
  [[nodiscard]] common::Error Add(Run shard);

  // The merged record (shard 0 of 1), the shard numbers it holds, ascending, and one warning
  // line for each shard of the run that is not in it. REQUIRES: at least one Add succeeded.
  Run Result() const& { return Finish(merged_); }
  // The same, taking the merge instead of copying it; the merger is of no use after.
  Run Result() && { return Finish(std::move(merged_)); }
  const std::vector<int>& shards() const { return shards_; }
  // The records added.
  int Runs() const { return runs_; }
  int ShardCount() const { return merged_.shard_count; }
  std::vector<std::string> Warnings() const;

 private:
  Run Finish(Run run) const;

  Run merged_;
  std::vector<int> shards_;
  std::vector<std::string> nodes_;                    // the nodes the shards name, first seen first
  std::chrono::system_clock::time_point active_end_;  // the latest end of an arrival phase
  std::string first_name_;                            // "shard 0/4", for the errors
  bool mixed_tracking_ = false;
  int runs_ = 0;
  // The closed-loop runs added: when each started, and on which node.
  std::vector<std::pair<std::chrono::system_clock::time_point, std::string>> closed_runs_;
};

// The figures of `run` that thresholds are checked against. The record must outlive the
// result, which points at its histograms.
ThresholdInput ThresholdInputOf(const Run& run);

}  // namespace report

#endif  // CHAINPERF_REPORT_FILES_MERGE_H_
