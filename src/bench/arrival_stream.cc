/*
 * Starts each stream from a hash of seed, purpose and k; Next then steps that state by kGolden and
 * mixes it.
 */
#include "bench/arrival_stream.h"

namespace bench {
namespace {

constexpr uint64_t kGolden = 0x9e3779b97f4a7c15;

}  // namespace

uint64_t ArrivalStream::Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

// Without the outer Mix, stream k + 1 would be stream k shifted by one draw.
ArrivalStream::ArrivalStream(uint64_t seed, DrawPurpose purpose, uint64_t k)
    : state_(Mix(Mix(seed ^ (static_cast<uint64_t>(purpose) << 56)) + k * kGolden)) {}

uint64_t ArrivalStream::Next() {
  state_ += kGolden;
  return Mix(state_);
}

uint64_t ArrivalStream::Below(uint64_t n) {
  unsigned __int128 m = static_cast<unsigned __int128>(Next()) * n;
  uint64_t low = static_cast<uint64_t>(m);
  if (low < n) {
    // This is 2^64 mod n: for n = 10, a low below 6 is redrawn.
    const uint64_t threshold = -n % n;
    while (low < threshold) {
      m = static_cast<unsigned __int128>(Next()) * n;
      low = static_cast<uint64_t>(m);
    }
  }
  return static_cast<uint64_t>(m >> 64);
}

}  // namespace bench
