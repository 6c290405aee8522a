/*
 * Decides whether a pool fits a planned run and hands out its records by arrival number. The check
 * works out how many arrivals the plan makes, then which of them fall to this shard, and compares
 * that with the pool's count; workload, shard and expiry are judged first. SliceOf turns the same
 * shard rule into a first record and a step, which PoolRequests follows, so the two must stay in
 * agreement.
 */
#include "bench/pool_requests.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "bench/open_loop_run.h"
#include "bench/schedule.h"
#include "report/model/format.h"

namespace bench {
namespace {

std::string Shard(uint64_t index, uint64_t count) {
  return std::to_string(index) + "/" + std::to_string(count);
}

common::Error Refuse(const Pool& pool, const std::string& why) {
  return common::Error::New("the pool " + pool.path() + " " + why);
}

std::string TimeText(int64_t unix_s) {
  return report::FormatTime(std::chrono::system_clock::time_point(std::chrono::seconds(unix_s)));
}

}  // namespace

uint64_t PlannedArrivals(const report::RatePlan& plan, uint64_t seed) {
  const RateCurve curve(plan);
  const double total = curve.ArrivalsBy(curve.end_ns());
  // Evenly spaced marks are 0, 1, 2, ..., so a total of 100.5 admits marks 0 to 100, which is 101
  // arrivals, and a total of 100 admits exactly 100.
  if (!(total > 0)) return 0;
  // Arrival k is in the plan while its mark m_k is below the total (Schedule::Next).
  if (plan.arrivals != "poisson") return static_cast<uint64_t>(std::ceil(total));
  std::mt19937_64 rng(seed);
  uint64_t n = 0;
  // Replays the random marks from the same seed, so the draws here must stay in step with those of
  // Schedule. The first mark is already a draw, not zero.
  for (double sum = ExpDraw(rng()); sum < total; sum += ExpDraw(rng())) ++n;
  return n;
}

PoolSlice SliceOf(const PoolHeader& header, ShardSpec run_shard) {
  // A pool made for one shard is read from its start without gaps, whatever the shard's index.
  if (header.shard_count > 1) return {0, 1};
  return {static_cast<uint64_t>(run_shard.index), static_cast<uint64_t>(run_shard.count)};
}

common::Error CheckPoolForRun(const Pool& pool, const Options& o,
                              std::chrono::system_clock::time_point now) {
  const PoolHeader& h = pool.header();
  if (h.workload != o.workload_name) {
    return Refuse(pool,
                  "holds writes of the " + h.workload + " workload, not of " + o.workload_name);
  }
  const uint64_t index = static_cast<uint64_t>(o.timing.shard.index);
  const uint64_t count = static_cast<uint64_t>(o.timing.shard.count);
  // A pool for the whole run has a shard count of 1 and passes for every shard; only a shard's own
  // pool must match exactly.
  if (h.shard_count > 1 && (h.shard_index != index || h.shard_count != count)) {
    return Refuse(pool, "was made for shard " + Shard(h.shard_index, h.shard_count) +
                            "; this run is shard " + Shard(index, count));
  }
  // A time: the node takes the writes only in blocks made before it. (A height cannot be
  // judged here.)
  if (h.expire > 1'000'000'000) {
    const auto expire = std::chrono::system_clock::time_point(std::chrono::seconds(h.expire));
    const auto start = StartClocks(o.timing.start_at, now, 0).start_wall;
    const auto last = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        start + std::chrono::nanoseconds(o.timing.plan.DurationNs()));
    // Tested before the comparison with the run's end, so that a pool already out of date gets the
    // plainer message. Both comparisons refuse equality.
    if (expire <= now) return Refuse(pool, "expired at " + TimeText(h.expire));
    if (expire <= last) {
      return Refuse(pool, "expires at " + TimeText(h.expire) + ", before the run ends at " +
                              report::FormatTime(last));
    }
  }
  const uint64_t planned = PlannedArrivals(o.timing.plan, o.timing.seed);
  const std::string holds = "holds " + std::to_string(h.count) + " writes, fewer than ";
  if (h.shard_count > 1) {
    // Of 103 planned arrivals, shard 1 of 2 takes (103 - 1 - 1) / 2 + 1 = 51. The test of
    // `planned` keeps the unsigned subtraction from wrapping when the shard has no arrivals.
    const uint64_t mine = planned > index ? (planned - 1 - index) / count + 1 : 0;
    if (h.count < mine) {
      return Refuse(pool, holds + "the " + std::to_string(mine) + " arrivals shard " +
                              Shard(index, count) + " plans");
    }
  } else if (count == 1) {
    if (h.count < planned) {
      return Refuse(pool, holds + "the " + std::to_string(planned) + " arrivals the run plans");
    }
  } else if (planned > index) {
    // The highest record number the shard will read. Of 101 arrivals, shard 0/2 ends at 0 + 100 /
    // 2 * 2 = 100 and shard 1/2 at 1 + 99 / 2 * 2 = 99, so 100 records suffice only for the
    // second.
    const uint64_t last = index + (planned - 1 - index) / count * count;
    if (h.count <= last) {
      return Refuse(pool, holds + "shard " + Shard(index, count) + " takes of it: the run plans " +
                              std::to_string(planned) + " arrivals, the shard's last is number " +
                              std::to_string(last));
    }
  }
  return {};
}

common::Result<std::shared_ptr<const Pool>> OpenPoolForRun(
    const Options& o, std::chrono::system_clock::time_point now) {
  common::Result<std::shared_ptr<const Pool>> pool = Pool::Open(o.pool_path);
  if (pool.err) return {nullptr, pool.err};
  if (common::Error err = CheckPoolForRun(*pool.value, o, now); err) return {nullptr, err};
  return pool;
}

std::string PoolSummary(const Pool& pool, ShardSpec run_shard) {
  const PoolHeader& h = pool.header();
  std::string out = pool.path() + ", " + std::to_string(h.count) + " writes signed before the run";
  if (h.shard_count == 1 && run_shard.count > 1) {
    const int i = run_shard.index;
    const int n = run_shard.count;
    // For shard 1 of 3 this reads 1, 4, 7.
    out += ", this shard's records " + std::to_string(i) + ", " + std::to_string(i + n) + ", " +
           std::to_string(i + 2 * n) + ", ...";
  }
  return out;
}

bool PoolRequests::TryTake(uint64_t seq, Request* out) {
  // CheckPoolForRun keeps the index within the pool; wrapping is only a guard.
  const uint64_t i = (slice_.first + seq * slice_.step) % pool_->count();
  out->bytes.assign(pool_->Transaction(i));
  out->hash.assign(pool_->Hash(i));
  out->key = i % std::max<uint64_t>(1, pool_->header().pubkeys.size());  // record i's key
  return true;
}

}  // namespace bench
