// Where the sender gets each arrival's request: the encoded request message, ready to send.
//
//  - NormSigners: signer threads build, sign and encode the norm writes of the shard's
//    arrivals ahead of their intended time, holding at most `lookahead` of traffic, so the
//    sender never signs. When a write is not ready at its time the sender waits for it and
//    counts the arrival as late because of signing.
//  - FixedRequests: requests encoded once before the run (transfers, reads), taken in turn.
//
// Thread-safe: TryTake from the sender thread; the signers run on their own.
#ifndef CHAINPERF_BENCH_SOURCE_H_
#define CHAINPERF_BENCH_SOURCE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/key_choice.h"
#include "bench/mix.h"
#include "bench/schedule.h"
#include "bench/staleness.h"
#include "common/crypto/crypto.h"
#include "report/model/recorder.h"
#include "transaction.pb.h"

namespace bench {

// How an answer's bytes are read.
enum class ReplyKind {
  kReply,      // types.Reply: isOk, msg (SendTransaction, QueryChain)
  kReplyHash,  // types.ReplyHash: accepted, the hash tracked for commits (SendToAddress)
};

// One kind of call of a run: the method it calls and how its answers are read.
struct Route {
  std::string method;  // "/types.grpcservice/SendTransaction"
  ReplyKind reply = ReplyKind::kReply;
};

struct Request {
  std::string bytes;   // the encoded request message
  std::string hash;    // a norm write's transaction hash, for commit tracking; else empty
  uint32_t route = 0;  // which of the run's routes it goes by (a mix has several)
  std::optional<ReadCheck> check;  // a read whose answer is checked for staleness
  uint64_t key = 0;    // which signing key signed it (a write's), for sticky routing
};

class RequestSource {
 public:
  virtual ~RequestSource() = default;
  // The request of the shard's arrival number `seq`, in order 0, 1, 2, ... False when it is
  // not ready yet (ask again).
  virtual bool TryTake(uint64_t seq, Request* out) = 0;
};

class FixedRequests final : public RequestSource {
 public:
  explicit FixedRequests(std::vector<std::string> requests) : requests_(std::move(requests)) {}
  bool TryTake(uint64_t seq, Request* out) override {
    out->bytes = requests_[seq % requests_.size()];
    out->hash.clear();
    out->route = 0;
    return true;
  }

 private:
  const std::vector<std::string> requests_;
};

struct SignerSettings {
  report::RatePlan plan;
  ShardSpec shard;
  uint64_t seed = 0;  // of the schedule
  int threads = 1;
  int64_t size = 20;  // value letters
  std::chrono::nanoseconds lookahead = std::chrono::seconds(2);
  KeyChoice keys = {};  // the key space the writes overwrite, when keyed
  // In a mix: the arrivals signed are those `mix` draws `mix_entry` for; null: every one.
  const MixPicker* mix = nullptr;
  size_t mix_entry = 0;
  // Told of each keyed write signed, when reads of the space are checked; else null.
  StalenessTracker* staleness = nullptr;
};

class NormSigners final : public RequestSource {
 public:
  // Starts the threads. `clock` gives the run's time (ns since time 0); the signers record
  // into lanes of `recorder`. `keys` are used in turn, arrival seq with key seq % keys.size().
  NormSigners(const SignerSettings& settings, std::vector<common::crypto::PrivKeyPtr> keys,
              report::Recorder* recorder);
  ~NormSigners() override;

  bool TryTake(uint64_t seq, Request* out) override;
  // Ends the threads; TryTake may no longer be called.
  void Stop();

 private:
  struct Ring {
    std::mutex mu;
    std::condition_variable space;  // signalled when an item is taken
    std::deque<Request> items;      // guarded by mu
  };
  void Sign(int index);
  // `tx` signed with keys_[key] and encoded, and its hash.
  Request SignedRequest(types::Transaction* tx, size_t key) const;

  const SignerSettings settings_;
  const std::vector<common::crypto::PrivKeyPtr> keys_;
  std::vector<std::string> pubkeys_;  // of keys_, encoded; set before the threads start
  std::optional<KeyPicker> picker_;   // when settings_.keys is keyed
  report::Recorder* const recorder_;
  size_t capacity_;  // per ring
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<Ring>> rings_;
  std::vector<std::thread> threads_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_SOURCE_H_
