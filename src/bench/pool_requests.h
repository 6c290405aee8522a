// A bench run that sends from a pool (bench --pool, bench/pool.h): the checks that the pool
// fits the run, made before anything is dialled, and the request source that takes its
// records.
//
// Shards and pools: a pool made for a whole run (shard 0 of 1) is shared by the shards of a
// run, each taking a disjoint slice: arrival k of the whole run sends record k, so shard I of N
// takes records I, I + N, I + 2N, ... A pool made for shard I of N (chainperf pool --shard
// I/N) serves that shard alone, its arrivals in order.
//
// Thread-safe: pure functions; PoolRequests is read-only.
#ifndef CHAINPERF_BENCH_POOL_REQUESTS_H_
#define CHAINPERF_BENCH_POOL_REQUESTS_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "bench/flags.h"
#include "bench/pool.h"
#include "bench/source.h"
#include "common/error.h"

namespace bench {

// The arrivals of the whole plan, all shards together, exactly as many as Schedule makes.
uint64_t PlannedArrivals(const report::RatePlan& plan, uint64_t seed);

// Arrival seq of the run's shard takes record first + seq * step.
struct PoolSlice {
  uint64_t first = 0;
  uint64_t step = 1;
};

// The slice of `header`'s pool for the run's shard. REQUIRES: CheckPoolForRun passed.
PoolSlice SliceOf(const PoolHeader& header, ShardSpec run_shard);

// Empty when the pool can serve the run of `o` started at `now` (its schedule starting at
// --start-at, or as bench starts it); else one line starting "bench: " that says why not: it
// holds another workload's requests, it was made for another shard, its writes expire before
// the run's last arrival, or it holds fewer writes than the shard's arrivals take.
[[nodiscard]] common::Error CheckPoolForRun(const Pool& pool, const Options& o,
                                            std::chrono::system_clock::time_point now);

// The pool of o.pool_path, opened (bench/pool.h checks it whole) and checked against the run;
// or the one line starting "bench: " that says what is wrong.
[[nodiscard]] common::Result<std::shared_ptr<const Pool>> OpenPoolForRun(
    const Options& o, std::chrono::system_clock::time_point now);

// The summary's words for a run that sent from `pool`.
std::string PoolSummary(const Pool& pool, ShardSpec run_shard);

// The records of a pool, in the order of the run's arrivals: no signing, only copies.
class PoolRequests final : public RequestSource {
 public:
  PoolRequests(std::shared_ptr<const Pool> pool, PoolSlice slice)
      : pool_(std::move(pool)), slice_(slice) {}
  bool TryTake(uint64_t seq, Request* out) override;

 private:
  const std::shared_ptr<const Pool> pool_;
  const PoolSlice slice_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_POOL_REQUESTS_H_
