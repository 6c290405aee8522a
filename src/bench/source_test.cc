// The signers' writes against the library: what they send must be exactly what signing each
// write with types::Sign gives (same bytes, same hash), whichever key of several signs it.
#include "bench/source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bench/keys.h"
#include "report/model/recorder.h"
#include "types/codec.h"
#include "types/norm_write.h"
#include "types/sign.h"
#include "types/transaction.h"

namespace bench {
namespace {

TEST(NormSignersTest, WritesAreTheLibrarysSignedBytesWithTheirHash) {
  constexpr int kKeys = 3;
  constexpr int kWrites = 12;
  LoadedKeys keys =
      LoadKeys("", "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318", kKeys, {});
  ASSERT_EQ(keys.keys.size(), static_cast<size_t>(kKeys)) << keys.error;
  report::RatePlan plan;
  plan.start_rate = 1000;
  plan.stages = {{1'000'000'000, 1000}};
  report::Recorder recorder(std::chrono::system_clock::now(), report::NowNs());
  NormSigners signers({plan, {}, 1, 2, 20}, keys.keys, &recorder);

  for (uint64_t seq = 0; seq < kWrites; ++seq) {
    Request r;
    while (!signers.TryTake(seq, &r)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    types::Transaction sent;
    ASSERT_FALSE(types::Decode(r.bytes, &sent)) << seq;
    ASSERT_TRUE(types::CheckSign(sent)) << seq;
    EXPECT_EQ(r.hash, types::Hash(sent)) << seq;

    // RFC 6979 signatures are deterministic: the library signing the same write with the key
    // of this arrival gives the same bytes.
    types::Transaction again = sent;
    types::Sign(&again, types::kNormSignType, *keys.keys[seq % kKeys]);
    EXPECT_EQ(types::Encode(again), r.bytes) << seq;
  }
  signers.Stop();
}

}  // namespace
}  // namespace bench
