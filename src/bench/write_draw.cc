/*
 * Draws a write from the seed and arrival number, with key and value on separate streams so that
 * using a picker leaves the nonce and value unchanged.
 */
#include "bench/write_draw.h"

#include "types/norm_write.h"

namespace bench {
namespace {

std::string Letters(ArrivalStream& draws, size_t n) {
  std::string s(n, 'a');
  for (char& ch : s) ch = types::kNormLetters[draws.Below(types::kNormLetters.size())];
  return s;
}

}  // namespace

DrawnWrite DrawWrite(const KeyPicker* picker, uint64_t seed, uint64_t k, size_t value_size) {
  DrawnWrite w;
  if (picker != nullptr) {
    w.key = KeyName(picker->WriteKey(k));
  } else {
    ArrivalStream key_draws(seed, DrawPurpose::kKey, k);
    w.key = Letters(key_draws, types::kNormKeyLetters);
  }
  ArrivalStream value_draws(seed, DrawPurpose::kValue, k);
  // The shift clears the top bit, so the signed result is not negative. The nonce is drawn before
  // the value; swapping them would change both.
  w.nonce = static_cast<int64_t>(value_draws.Next() >> 1);
  w.value = Letters(value_draws, value_size);
  return w;
}

}  // namespace bench
