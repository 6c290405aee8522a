#include "bench/staleness.h"

namespace bench {
namespace {

// The longest encoding of a value's tag and length in the reply (types.ReplyString-like: one
// length-delimited field).
constexpr size_t kMaxValueHead = 6;

// Whether `reply` is the encoding of `value`: it ends in the value, after a field's head.
bool Holds(std::string_view reply, std::string_view value) {
  return reply.size() >= value.size() && reply.size() - value.size() <= kMaxValueHead &&
         reply.ends_with(value);
}

}  // namespace

void StalenessTracker::Wrote(const std::string& hash, uint64_t key, std::string value) {
  std::lock_guard<std::mutex> lock(mu_);
  written_[hash] = Written{key, std::move(value)};
}

void StalenessTracker::Committed(const std::string& hash, int64_t seen_ns) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = written_.find(hash);
  if (it == written_.end()) return;
  KeyHistory& h = keys_[it->second.key];
  h.values.emplace_back(std::move(it->second.value), seen_ns);
  if (h.values.size() > kKeptValues) {
    h.values.pop_front();
    ++h.first;
  }
  written_.erase(it);
}

ReadCheck StalenessTracker::Expect(uint64_t key, int64_t now_ns) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = keys_.find(key);
  const uint64_t n = it == keys_.end() ? 0 : it->second.first + it->second.values.size();
  return ReadCheck{key, n, now_ns};
}

std::optional<StaleRead> StalenessTracker::Check(const ReadCheck& check, std::string_view reply) {
  if (check.committed_writes == 0) return std::nullopt;
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = keys_.find(check.key);
  if (it == keys_.end()) return std::nullopt;
  const KeyHistory& h = it->second;
  const uint64_t expected = check.committed_writes - 1;  // the number of the write expected
  if (expected < h.first) return std::nullopt;           // no longer kept
  const auto& [value, committed_ns] = h.values[expected - h.first];
  if (Holds(reply, value)) return std::nullopt;
  for (uint64_t i = expected; i-- > h.first;) {
    if (Holds(reply, h.values[i - h.first].first)) {
      return StaleRead{check.taken_ns - committed_ns};
    }
  }
  return std::nullopt;
}

}  // namespace bench
