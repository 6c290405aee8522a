// A pool: transactions signed before a run, in a file that bench sends from without signing.
//
// Format, version 2; every number little-endian:
//
//   header   kFixedHeaderBytes of fixed fields, then the public keys, padded with zeros to a
//            multiple of 8 (header_bytes in all):
//              0  8  magic "\x89" "CHPOOL" "\n"
//              8  4  format version (2; version 1, still read, ends its fixed fields at 88
//                    with the keys, without seed and key choice)
//             12  4  header_bytes
//             16 16  workload, ASCII, padded with NULs ("norm")
//             32  8  count: the transactions
//             40  8  stride: the bytes of each record, a multiple of 8
//             48  8  creation time, Unix nanoseconds
//             56  8  expire: every transaction's expire field (0: never, else Unix seconds)
//             64  8  value size: the letters of each written value
//             72  4  shard index     a pool for shard I of N of a run (0 of 1: for a whole run,
//             76  4  shard count     which shards share by taking disjoint slices)
//             80  4  key count K
//             84  4  key bytes: the length of each public key (33, compressed secp256k1)
//             88  8  seed: the keys, values and nonces are drawn from it (bench/write_draw.h)
//             96 64  key choice, ASCII, padded with NULs: KeyChoiceText ("zipf:0.99 over
//                    1000 keys"), empty for fresh random keys
//            160     the K public keys; record i is signed with key i % K
//   records  count records of stride bytes each, record i at header_bytes + i * stride:
//              0 32  the transaction's hash (SHA-256 of its encoding without the signature)
//             32  4  length L
//             36  L  the canonical encoding of the signed transaction, which is the request
//                    message of SendTransaction; zeros after it to the end of the record
//   checksum 32 bytes: SHA-256 of everything before it
//
// Records have one size so that record i is found without an index and several threads can
// write their records straight into the file; the stride is that of the largest encoding a
// write of the pool's value size can have, so padding costs a few bytes a record.
//
// A Pool is read-only once opened and may be read by any number of threads.
#ifndef CHAINPERF_BENCH_POOL_H_
#define CHAINPERF_BENCH_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/key_choice.h"
#include "common/error.h"

namespace bench {

inline constexpr std::string_view kPoolMagic{"\211CHPOOL\n", 8};  // \x89 C H P O O L \n
inline constexpr uint32_t kPoolVersion = 2;
inline constexpr size_t kFixedHeaderBytes = 160;
inline constexpr size_t kFixedHeaderBytesV1 = 88;  // version 1: no seed, no key choice
inline constexpr size_t kKeyChoiceBytes = 64;
inline constexpr size_t kRecordHeadBytes = 36;  // the hash and the length
inline constexpr size_t kChecksumBytes = 32;
inline constexpr size_t kWorkloadBytes = 16;

struct PoolHeader {
  std::string workload;  // at most kWorkloadBytes ASCII letters
  uint64_t count = 0;
  uint64_t stride = 0;
  int64_t created_unix_ns = 0;
  int64_t expire = 0;
  uint64_t value_size = 0;
  uint32_t shard_index = 0;
  uint32_t shard_count = 1;
  std::vector<std::string> pubkeys;  // all of one length
  uint32_t version = kPoolVersion;   // 1 for a pool of version 1 read back
  uint64_t seed = 0;
  KeyChoice key_choice;  // version 1: fresh keys

  // The bytes of the header, header_bytes() of them, in the format of `version`.
  std::string Encode() const;
  size_t header_bytes() const;
  size_t fixed_bytes() const;  // where the public keys start
  // The size of the whole file.
  uint64_t file_bytes() const { return header_bytes() + count * stride + kChecksumBytes; }
};

// The stride of records whose longest encoding is `max_encoded` bytes.
uint64_t PoolStride(size_t max_encoded);

// A pool file mapped into memory: its pages are the pool's memory, shared with the page cache.
class Pool {
 public:
  // Maps the pool at `path` and checks it whole: magic, version, header, size, checksum and
  // every record's length. The error is one line without a line feed that names the file and
  // says what is wrong ("the pool p is truncated: ..."), for the caller to prefix.
  [[nodiscard]] static common::Result<std::shared_ptr<const Pool>> Open(const std::string& path);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  const PoolHeader& header() const { return header_; }
  const std::string& path() const { return path_; }
  uint64_t count() const { return header_.count; }
  // The encoded signed transaction of record i, and its hash. REQUIRES: i < count().
  std::string_view Transaction(uint64_t i) const;
  std::string_view Hash(uint64_t i) const;

 private:
  Pool(std::string path, const char* map, size_t size)
      : path_(std::move(path)), map_(map), size_(size) {}

  const std::string path_;
  const char* const map_;
  const size_t size_;
  PoolHeader header_;
  size_t records_ = 0;  // where record 0 starts
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_POOL_H_
