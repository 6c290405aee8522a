// What the norm write of arrival k writes: its key (of the run's key space, or 20 fresh
// letters) and its value, drawn from the arrival's own streams (bench/arrival_stream.h), so
// the same seed, key choice and value size give the same writes in every shard, thread and
// pool maker, and the same pool twice holds the same records. The nonce comes from the value's
// stream too; bench's live signers replace it with one of their own, so that a run repeated
// against the same chain is not refused as duplicates.
//
// Pure, thread-safe.
#ifndef CHAINPERF_BENCH_WRITE_DRAW_H_
#define CHAINPERF_BENCH_WRITE_DRAW_H_

#include <cstdint>
#include <string>

#include "bench/key_choice.h"

namespace bench {

struct DrawnWrite {
  std::string key;
  std::string value;
  int64_t nonce = 0;  // non-negative
};

// `picker` is null for fresh random keys.
DrawnWrite DrawWrite(const KeyPicker* picker, uint64_t seed, uint64_t k, size_t value_size);

// The number in the whole run of the shard's arrival `seq`: shard I of N offers the arrivals
// k = I, I + N, I + 2N, ... (bench/schedule.h).
inline uint64_t ArrivalNumber(int shard_index, int shard_count, uint64_t seq) {
  return static_cast<uint64_t>(shard_index) + seq * static_cast<uint64_t>(shard_count);
}

}  // namespace bench

#endif  // CHAINPERF_BENCH_WRITE_DRAW_H_
