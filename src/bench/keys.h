// The signing keys of a bench run: one secp256k1 private key from a key file or the
// environment, and the keys derived from it.
//
// A private key is never printed: the errors here name the source (the file, the variable)
// and what is wrong, never the key's text.
#ifndef CHAINPERF_BENCH_KEYS_H_
#define CHAINPERF_BENCH_KEYS_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "bench/schedule.h"
#include "common/crypto/crypto.h"
#include "common/flags.h"

namespace bench {

// The flags a private key would come from, refused by every command that signs: the key comes
// from --key-file or CHAINPERF_PRIVKEY, so that it never shows in the process list.
inline constexpr std::string_view kNoKeyOnCommandLine =
    "a private key is never taken from the command line; use --key-file or CHAINPERF_PRIVKEY";
template <typename O>
inline constexpr auto kRefusedKeyFlags = std::to_array<common::Flag<O>>({
    {.name = "privkey", .help = kNoKeyOnCommandLine, .arg = common::FlagArg::kRefused},
    {.name = "key", .help = kNoKeyOnCommandLine, .arg = common::FlagArg::kRefused},
    {.name = "private-key", .help = kNoKeyOnCommandLine, .arg = common::FlagArg::kRefused},
});

struct LoadedKeys {
  std::vector<common::crypto::PrivKeyPtr> keys;
  std::string error;  // empty on success
};

// The key in hex (an optional 0x) from the first non-empty line of `key_file` when it is not
// empty, else from `env_value` (CHAINPERF_PRIVKEY; null when unset); then `count` keys for
// `shard`: key number j = shard.index * count + i for i in [0, count), where key 0 is the given
// key and key j > 0 is DeriveKey(given, j). Shards thus never share a key.
// The errors are one line without the command's prefix.
LoadedKeys LoadKeys(const std::string& key_file, const char* env_value, int count, ShardSpec shard);

// The 32 bytes of the j-th key derived from `base` (32 bytes): SHA-256 of "chainperf bench
// key", the base key and j as 8 bytes big-endian, hashed again with a counter until it is a
// valid secp256k1 scalar. Deterministic.
std::string DeriveKey(std::string_view base, uint64_t j);

}  // namespace bench

#endif  // CHAINPERF_BENCH_KEYS_H_
