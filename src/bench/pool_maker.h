// Making a pool (bench/pool.h): norm writes signed on every processor, written safely.
//
// The file is made as a temporary file beside the target ("PATH.tmp.PID"), with its whole size
// reserved first (a full disk fails here, not halfway), filled by the signing threads, each
// writing the records it claimed in place, then checksummed, synced to disk and renamed
// to PATH: a reader never sees a pool half made, and a run that fails or is stopped leaves no
// file behind. An existing PATH is replaced only when asked; otherwise the rename refuses it,
// so two makers never overwrite each other's pool.
//
// Thread-safe: MakePool may run on any thread; it starts and joins its own.
#ifndef CHAINPERF_BENCH_POOL_MAKER_H_
#define CHAINPERF_BENCH_POOL_MAKER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/key_choice.h"
#include "bench/pool.h"
#include "bench/schedule.h"
#include "common/crypto/crypto.h"
#include "common/error.h"
#include "transaction.pb.h"

namespace bench {

struct PoolOrder {
  std::string path;
  uint64_t count = 0;
  int64_t value_size = 20;  // letters of each value
  ShardSpec shard;          // recorded in the header; the keys are the caller's
  int64_t expire = 0;       // every transaction's expire field: 0 (never) or Unix seconds
  int threads = 0;          // 0: one per processor
  bool replace = false;     // whether an existing file at `path` may be replaced
  uint64_t seed = 1;        // of the keys, values and nonces (bench/write_draw.h)
  KeyChoice key_choice;     // the key space the writes overwrite, when keyed
};

struct PoolMade {
  PoolHeader header;
  bool interrupted = false;  // `stop` was set: nothing was written
  int threads = 0;
  double signing_s = 0;      // from the first signature to the last
  double signing_cpu_s = 0;  // the processor time of the signing threads, all together
  double total_s = 0;        // everything, the sync to disk included
};

// Makes the pool of `order` with `keys` (record i signed with keys[i % keys.size()]): record i
// is the write of the arrival the run takes it for (i itself, or shard I of N's i-th, I + i N),
// its key, value and nonce drawn for that arrival from order.seed (bench/write_draw.h), built,
// signed and encoded as bench's signers do: the same order and keys make the same records.
// While it signs, calls `progress` on the calling thread with the records done, every
// `progress_every` (never when that is 0). Returns the error, one line naming the file;
// nothing is left behind on an error or a stop.
// REQUIRES: keys not empty, order.count > 0.
[[nodiscard]] common::Result<PoolMade> MakePool(const PoolOrder& order,
                                                const std::vector<common::crypto::PrivKeyPtr>& keys,
                                                const std::atomic<bool>& stop,
                                                const std::function<void(uint64_t done)>& progress,
                                                std::chrono::nanoseconds progress_every);

// The longest encoding a norm write can have with a value of `value_size` letters, the given
// expire field and a public key of `pubkey_bytes`: the largest nonce and the longest DER
// signature.
size_t MaxNormWriteBytes(int64_t value_size, int64_t expire, size_t pubkey_bytes);

}  // namespace bench

#endif  // CHAINPERF_BENCH_POOL_MAKER_H_
