// What a bench run sends: the request source, the method it calls and how its answers are
// read, for each workload of the flags.
#ifndef CHAINPERF_BENCH_WORKLOAD_H_
#define CHAINPERF_BENCH_WORKLOAD_H_

#include <memory>
#include <string>
#include <vector>

#include "bench/flags.h"
#include "bench/pool.h"
#include "bench/sender.h"
#include "bench/source.h"
#include "common/crypto/crypto.h"
#include "report/model/recorder.h"

namespace bench {

struct Requests {
  std::unique_ptr<RequestSource> source;
  // The source when it signs (norm), which must be stopped after the run; else null.
  NormSigners* signers = nullptr;
  // The kinds of call it makes, which its requests name by number (Request::route): one per
  // workload, in a mix one for each of its workloads.
  std::vector<Route> routes;
};

// The requests of the workload of `o`: norm takes the writes of `pool` when it is given (see
// bench/pool_requests.h), else signs writes with `keys` on `signer_threads` threads that record
// into `recorder` (and start at once); transfer sends one fixed SendToAddress request of the
// flags; get queries `keys_to_read` in turn, or the keys of the key space; a mix makes each of
// its workloads' and takes arrival k's from the one drawn for k. With `staleness` (a mix of
// writes and reads of a key space), the writes are told to it and the reads carry a ReadCheck.
// REQUIRES: keys or pool for norm, keys_to_read not empty for get.
Requests MakeRequests(const Options& o, const std::vector<common::crypto::PrivKeyPtr>& keys,
                      const std::vector<std::string>& keys_to_read, int signer_threads,
                      report::Recorder* recorder, std::shared_ptr<const Pool> pool = nullptr,
                      StalenessTracker* staleness = nullptr);

// The encoded QueryChain request that reads the norm key `key`.
std::string EncodeQuery(const std::string& key);

}  // namespace bench

#endif  // CHAINPERF_BENCH_WORKLOAD_H_
