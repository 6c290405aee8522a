// A mix of workloads: `bench mix --mix norm=70,get=25,transfer=5` sends, at each arrival, the
// workload drawn for it with these weights. The draw of arrival k comes from its own stream
// (bench/arrival_stream.h, seeded by the run's --seed), so every shard draws alike and
// the shards of a mixed run together send what one process would.
//
// Pure; a MixPicker is immutable once made and may be shared by threads.
#ifndef CHAINPERF_BENCH_MIX_H_
#define CHAINPERF_BENCH_MIX_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct MixEntry {
  std::string workload;  // its name: "norm", "get", "transfer"
  double weight = 0;     // > 0

  friend bool operator==(const MixEntry&, const MixEntry&) = default;
};

struct Mix {
  std::vector<MixEntry> entries;  // in the order given, each workload once
  std::string text;               // as MixText writes it

  bool empty() const { return entries.empty(); }
  // The entry of `workload`, or nothing.
  std::optional<size_t> Find(std::string_view workload) const;
  friend bool operator==(const Mix&, const Mix&) = default;
};

// "norm=70,get=25,transfer=5": NAME=WEIGHT pairs, each name of lower-case letters once, each
// weight a non-negative number (a share is its weight over their sum: 70,25,5 and 0.7,0.25,0.05
// are the same mix), at least one above 0; entries of weight 0 are left out. Nothing for any
// other text; the names are the caller's to check.
std::optional<Mix> ParseMix(std::string_view text);

// The text of `entries` as ParseMix reads it, each weight in the shortest form that reads back
// as itself.
std::string MixText(const std::vector<MixEntry>& entries);

class MixPicker {
 public:
  // REQUIRES: !mix.empty().
  MixPicker(const Mix& mix, uint64_t seed);
  // The entry (index into mix.entries) that arrival k sends.
  size_t Pick(uint64_t k) const;

 private:
  std::vector<double> bounds_;  // the running sums of the weights
  uint64_t seed_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_MIX_H_
