// The draws that belong to one arrival of a run: a stream seeded by the run's seed, what it is
// drawn for and the arrival's number k alone, so that every shard, thread and process draws
// the same for arrival k, whichever of them handles it and in whatever order.
//
// SplitMix64 (Steele, Lea and Flood, "Fast splittable pseudorandom number generators", 2014):
// one 64-bit state, one addition and a mix per draw, and any seed is as good as another, which
// a state made from (seed, purpose, k) needs.
//
// Pure and cheap: a stream is a value on the stack; not thread-safe, one per draw site.
#ifndef CHAINPERF_BENCH_ARRIVAL_STREAM_H_
#define CHAINPERF_BENCH_ARRIVAL_STREAM_H_

#include <cstdint>

namespace bench {

// What the draws are for: each purpose has a stream of its own, so that drawing one more
// value for a key never moves the workload drawn for the same arrival.
enum class DrawPurpose : uint64_t { kWorkload = 1, kKey = 2, kValue = 3 };

class ArrivalStream {
 public:
  ArrivalStream(uint64_t seed, DrawPurpose purpose, uint64_t k);

  uint64_t Next();
  // A uniform double in [0, 1), from the top 53 bits of one draw.
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // A uniform whole number in [0, n), without bias (Lemire's multiply and reject).
  // REQUIRES: n > 0.
  uint64_t Below(uint64_t n);

  // The SplitMix64 finaliser.
  static uint64_t Mix(uint64_t z);

 private:
  uint64_t state_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_ARRIVAL_STREAM_H_
