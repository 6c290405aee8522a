// Everything a bench run needs that comes from its options, files and environment, read before
// anything is dialled: a key, file or report path that cannot be used is one error line here,
// before any thread exists or anything is sent.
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

#include "bench/curve_file.h"
#include "bench/flags.h"
#include "bench/pool.h"
#include "common/crypto/crypto.h"
#include "report/model/threshold.h"

namespace bench {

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
  // --rate-curve: the file's curve (options.timing.plan is its plan).
  Curve curve;
};

// The inputs of the parsed `options`: the rate curve's plan (into options.timing.plan), their
// thresholds, the keys, the pool, the keys to read;
// or one error line (without the line feed and the command's prefix). `now` is the current
// time (for the pool's expiry) and `env_key` CHAINPERF_PRIVKEY (null when unset).
[[nodiscard]] common::Result<Inputs> LoadInputs(Options options,
                                                std::chrono::system_clock::time_point now,
                                                const char* env_key);

// The keys of a --keys-file: one a line, a trailing carriage return dropped, empty lines
// skipped; or the error line (without line feed) when it cannot be read or holds no key.
common::Result<std::vector<std::string>> ReadKeysFile(const std::string& path);

}  // namespace bench

#endif  // CHAINPERF_BENCH_INPUTS_H_
