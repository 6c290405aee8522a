// Pre-signed norm writes for the client benchmarks, built as the bench signers build them:
// random 20-letter keys and values, random nonces, type-1 signatures, canonical encoding.
#ifndef CHAINPERF_BENCH_PRESIGNED_H_
#define CHAINPERF_BENCH_PRESIGNED_H_

#include <grpcpp/support/byte_buffer.h>

#include <random>
#include <string>
#include <vector>

#include "bench/keys.h"
#include "types/codec.h"
#include "types/norm_write.h"
#include "types/sign.h"

namespace bench_tools {

inline constexpr const char* kKeyHex =
    "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

inline std::vector<std::string> PresignedBytes(size_t n) {
  const auto key = bench::LoadKeys("", kKeyHex, 1, {}).keys.at(0);
  std::mt19937_64 rng(12345);
  auto letters = [&](size_t len) {
    std::string s(len, 'a');
    for (char& ch : s) ch = types::kNormLetters[rng() % types::kNormLetters.size()];
    return s;
  };
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    types::Transaction tx = types::NormWrite(letters(20), letters(20), static_cast<int64_t>(rng() >> 1));
    types::Sign(&tx, types::kNormSignType, *key);
    out.push_back(types::Encode(tx));
  }
  return out;
}

inline std::vector<grpc::ByteBuffer> PresignedWrites(size_t n) {
  std::vector<grpc::ByteBuffer> out;
  for (const std::string& bytes : PresignedBytes(n)) {
    grpc::Slice slice(bytes);
    out.emplace_back(&slice, 1);
  }
  return out;
}

}  // namespace bench_tools

#endif  // CHAINPERF_BENCH_PRESIGNED_H_
