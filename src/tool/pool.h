// chainperf pool norm --count N --out FILE [--keys K] [--size S] [--key-file PATH] ...
//
// Signs N norm writes before a run, on every processor, into a pool file that `bench norm
// --pool FILE` sends from (format: bench/pool.h). The writes are drawn from --seed and the key
// choice (--key-space, --key-dist, as bench's): the same arguments and key make the same
// records. The private key comes from --key-file or
// CHAINPERF_PRIVKEY, as bench's does, and the K keys derived from it are bench's own for the
// same --keys and --shard; the file holds only their public keys. The command dials no node.
//
// Output: progress lines and the closing line on standard error, the pool's figures as one
// line of JSON on standard output.
#ifndef CHAINPERF_TOOL_POOL_H_
#define CHAINPERF_TOOL_POOL_H_

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/key_choice.h"
#include "bench/schedule.h"
#include "common/error.h"
#include "common/flags.h"

namespace tool {

struct PoolArgs {
  std::string workload;
  int64_t count = 0;
  std::string out;
  int keys = 1;
  int64_t size = 20;
  std::string key_file;
  std::chrono::nanoseconds expire{0};  // 0: the writes never expire
  int threads = 0;                     // 0: one per processor
  bench::ShardSpec shard;
  std::string shard_text;
  bool force = false;
  bool help = false;
  uint64_t seed = 1;            // of the keys, values and nonces
  bench::KeyChoice key_choice;  // --key-space, --key-dist
  bool key_dist_given = false;
};

// The arguments (the words after "pool"), or the one line (without the command's prefix) that
// says what is wrong with them.
[[nodiscard]] common::Result<PoolArgs> ParsePoolArgs(std::span<const std::string_view> args);

// The usage, several lines, each ending in a line feed.
// The one workload a pool is made for: its writes are the ones the tool signs.
inline constexpr std::string_view kPoolWorkload = "norm";

std::string PoolUsage();

// The rows of the table ParsePoolArgs reads, for the manual page and the shell completion.
std::vector<common::FlagDoc> PoolFlagDocs();

// Runs the command on the words after "pool" and returns the process's exit status: 0 when the
// pool is written, 2 with one line on standard error when the arguments or the key are
// unusable or the file cannot be written, 128 + the signal's number when SIGINT or SIGTERM
// stopped it (nothing is left behind). `env_key` is CHAINPERF_PRIVKEY (null when unset).
// Catches SIGINT and SIGTERM itself, when `catch_signals`.
int Pool(std::span<const std::string_view> args, const char* env_key, bool catch_signals);

}  // namespace tool

#endif  // CHAINPERF_TOOL_POOL_H_
