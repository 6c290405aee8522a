// A chain's own traffic as a rate curve: the transactions its blocks committed in each second
// of their block times, and how many each executor took, read from a node through a
// ChainSource and written as a curve file (bench/curve_file.h) that `bench --rate-curve`
// replays, its mix line naming the workloads bench sends for the executors it knows (norm
// writes for "norm", transfers for "coins").
//
// ReadHistory does the reading; the rest are pure functions. Not thread-safe.
#ifndef CHAINPERF_BENCH_HISTORY_H_
#define CHAINPERF_BENCH_HISTORY_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "bench/chain_source.h"
#include "bench/curve_file.h"
#include "common/error.h"

namespace bench {

// The executors whose transactions bench can send again, and as which workload.
struct ExecutorWorkload {
  std::string_view executor;
  std::string_view workload;
};
inline constexpr ExecutorWorkload kExecutorWorkloads[] = {
    {"norm", "norm"},
    {"coins", "transfer"},
};
// The executor name under which transactions of blocks read without their executors count.
inline constexpr std::string_view kUnknownExecutor = "(unknown)";

struct History {
  int64_t from = 0;  // the heights read, both included
  int64_t to = -1;
  uint64_t blocks = 0;
  uint64_t transactions = 0;
  std::map<int64_t, uint64_t> per_second;  // block time (Unix s) -> transactions
  std::map<std::string, uint64_t> by_executor;
};

// Counts `block` into `history`.
void AddBlock(const BlockInfo& block, History* history);

// The curve of `history`: from its first second with a block to one past its last, each
// second's transactions as its rate, a row only where the rate changes; the mix line the
// counts of kExecutorWorkloads' workloads ("norm=812,transfer=188"), empty when none.
// REQUIRES: history.transactions > 0.
Curve HistoryCurve(const History& history);

// One comment line for the curve file: "heights 10 to 99 of 127.0.0.1: 90 blocks, 5210
// transactions, by executor coins=1000 norm=4210".
std::string HistoryComment(const History& history, std::string_view node);

// Reads the blocks `from` to `to` (both included) through `source` in ranges, until `stop`.
// An error line when a range cannot be read (after a retry), or when the blocks hold no
// transaction.
[[nodiscard]] common::Result<History> ReadHistory(ChainSource& source, int64_t from, int64_t to,
                                                  const std::atomic<bool>& stop);

}  // namespace bench

#endif  // CHAINPERF_BENCH_HISTORY_H_
