// Read-after-write staleness in a mix of writes and reads of one key space: each read's answer
// is checked against the last write to its key that the run saw committed before the read was
// taken for sending. A read is stale when the node answers the value of an older write of that
// key; its staleness is how long before the read the newer value was seen committed. An answer
// the tracker cannot place (a value newer than the read's expectation, or one it no longer
// keeps) is never counted stale, so the count errs low, never high.
//
// The commit is the moment the commit watcher read the block that holds the write (as fine as
// its poll and lag), and the expectation is taken when the sender takes the read, at most one
// arrival's gap before its send.
//
// Thread-safe: writes come from the signers, commits from the watcher, expectations from the
// sender and checks from the transport's threads, all under one mutex.
#ifndef CHAINPERF_BENCH_STALENESS_H_
#define CHAINPERF_BENCH_STALENESS_H_

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bench {

// What a read of a key should find: the key, and the number of its writes seen committed.
struct ReadCheck {
  uint64_t key = 0;
  uint64_t committed_writes = 0;
  int64_t taken_ns = 0;  // run time
};

struct StaleRead {
  int64_t staleness_ns = 0;  // from the newer value's commit to the read's taking
};

class StalenessTracker {
 public:
  // The values of a key the tracker keeps to place answers: older ones count as unknown.
  static constexpr size_t kKeptValues = 64;

  // A signed write of `value` to `key`, whose transaction hash is `hash`.
  void Wrote(const std::string& hash, uint64_t key, std::string value);
  // A transaction seen in a block at `seen_ns` (run time); transactions no write named are
  // ignored. Called in the block's order.
  void Committed(const std::string& hash, int64_t seen_ns);
  // The expectation of a read of `key` taken at `now_ns`.
  ReadCheck Expect(uint64_t key, int64_t now_ns);
  // Whether the answer `reply` (the reply's message bytes, which end in the value read) to the
  // read `check` holds an older value than the last one committed before it.
  std::optional<StaleRead> Check(const ReadCheck& check, std::string_view reply);

 private:
  struct Written {
    uint64_t key;
    std::string value;
  };
  struct KeyHistory {
    uint64_t first = 0;                                  // the number of the oldest write kept
    std::deque<std::pair<std::string, int64_t>> values;  // value, seen committed at
  };
  std::mutex mu_;
  std::unordered_map<std::string, Written> written_;  // guarded by mu_: not yet seen committed
  std::unordered_map<uint64_t, KeyHistory> keys_;     // guarded by mu_
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_STALENESS_H_
