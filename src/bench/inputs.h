// Everything a bench run needs that comes from its command line, files and environment, read
// before anything is dialled: a command line or key that cannot be used ends the command here,
// with one line and status 2, before any thread exists or anything is sent.
//
// Thread-safe: pure functions over their arguments and the files they name.
#ifndef CHAINPERF_BENCH_INPUTS_H_
#define CHAINPERF_BENCH_INPUTS_H_

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/flags.h"
#include "bench/pool.h"
#include "common/crypto/crypto.h"
#include "report/model/threshold.h"

namespace bench {

// Exit status of a run: 0, 2 for unusable arguments or key, or
// report::kThresholdExitStatus (99) when a --threshold failed.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;

struct Inputs {
  Options options;
  std::vector<report::Threshold> thresholds;
  // The signing keys: for norm without --pool, and for get without --keys-file (its keys are
  // written first).
  std::vector<common::crypto::PrivKeyPtr> keys;
  // --pool: the pool, opened and checked against the run.
  std::shared_ptr<const Pool> pool;
  // get with --keys-file: the keys to read, in the file's order.
  std::vector<std::string> keys_to_read;
};

struct Prepared {
  Inputs inputs;
  // Set when the command ends here: kExitOk after --help, kExitUsage after an error.
  std::optional<int> exit_status;
  std::string out;  // for standard output: the help text
  std::string err;  // for standard error: the error line, with its line feed
};

// The inputs of `args` (the words after "bench"); `now` is the current time for --start-at,
// `env` the environment of --shard auto/N (as ParseFlags reads it) and `env_key`
// CHAINPERF_PRIVKEY (null when unset).
Prepared PrepareInputs(std::span<const std::string_view> args,
                       std::chrono::system_clock::time_point now, const Getenv& env,
                       const char* env_key);

// The keys of a --keys-file: one a line, a trailing carriage return dropped, empty lines
// skipped; or the error line (without line feed) when it cannot be read or holds no key.
common::Result<std::vector<std::string>> ReadKeysFile(const std::string& path);

}  // namespace bench

#endif  // CHAINPERF_BENCH_INPUTS_H_
