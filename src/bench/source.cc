/*
 * Signer threads prepare writes ahead of time and a consumer polls for them without blocking. Each
 * thread walks the same seeded schedule, keeps the arrivals whose number falls to it, and signs
 * and encodes them into its own bounded queue. TryTake maps an arrival number to that same queue,
 * so requests must be taken in arrival order.
 */
#include "bench/source.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "bench/write_draw.h"
#include "common/sha256.h"
#include "report/model/recorder.h"
#include "types/codec.h"
#include "types/norm_write.h"
#include "types/sign.h"
#include "types/transaction.h"

namespace bench {
namespace {

void SleepNs(int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  // A signal can end the sleep early; the caller recomputes its remaining wait in a loop, so that
  // does no harm.
  nanosleep(&ts, nullptr);
}

}  // namespace

NormSigners::NormSigners(const SignerSettings& settings,
                         std::vector<common::crypto::PrivKeyPtr> keys, report::Recorder* recorder)
    : settings_(settings), keys_(std::move(keys)), recorder_(recorder) {
  for (const auto& key : keys_) pubkeys_.push_back(key->PubKey()->Bytes());
  if (settings_.keys.keyed()) picker_.emplace(settings_.keys, settings_.seed);
  const int threads = std::max(1, settings_.threads);
  const double per_shard = RateCurve(settings_.plan).PeakRate() / settings_.shard.count;
  const double ahead_s = std::chrono::duration<double>(settings_.lookahead).count();
  // Room for one thread's share of the lookahead at peak rate, plus 16: a shard peak of 1000/s, 2
  // s and 2 threads give 1016.
  capacity_ = static_cast<size_t>(
      std::clamp(std::ceil(per_shard * ahead_s / threads) + 16, 16.0, 1'000'000.0));
  // All rings exist before the first thread starts, because Sign reads the size of rings_ and
  // indexes it without a lock.
  for (int i = 0; i < threads; ++i) rings_.push_back(std::make_unique<Ring>());
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { Sign(i); });
}

NormSigners::~NormSigners() { Stop(); }

void NormSigners::Stop() {
  stop_ = true;
  for (auto& ring : rings_) {
    // Taking the lock after setting stop_ means a signer that has just found its ring full is
    // already waiting, so it can't miss the wakeup.
    std::lock_guard<std::mutex> lock(ring->mu);
    ring->space.notify_all();
  }
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

bool NormSigners::TryTake(uint64_t seq, Request* out) {
  Ring& ring = *rings_[seq % rings_.size()];
  std::lock_guard<std::mutex> lock(ring.mu);
  if (ring.items.empty()) return false;
  *out = std::move(ring.items.front());
  ring.items.pop_front();
  ring.space.notify_one();
  return true;
}

// The public key comes from the cache, and the unsigned encoding made for the signature also
// gives the hash.
Request NormSigners::SignedRequest(types::Transaction* tx, size_t key) const {
  const std::string unsigned_bytes =
      types::Sign(tx, types::kNormSignType, *keys_[key], pubkeys_[key]);
  return Request{types::Encode(*tx), common::Sha256(unsigned_bytes), 0, std::nullopt, key};
}

void NormSigners::Sign(int index) {
  const uint64_t threads = rings_.size();
  Ring& ring = *rings_[index];
  // Keys and values are the arrival's (bench/write_draw.h); nonces come from a stream of this
  // thread's own, which shards, threads and runs never share.
  std::seed_seq seq_seed{static_cast<uint64_t>(std::random_device{}()),
                         static_cast<uint64_t>(settings_.shard.index), static_cast<uint64_t>(index),
                         static_cast<uint64_t>(report::NowNs())};
  std::mt19937_64 rng(seq_seed);
  Schedule schedule(settings_.plan, settings_.shard, settings_.seed);
  const int64_t lookahead_ns = settings_.lookahead.count();
  while (!stop_) {
    std::optional<Arrival> a = schedule.Next();
    if (!a) return;
    // Skipped only after Next, so every thread steps through the same numbering: with 2 threads,
    // arrival 7 goes to ring 1.
    if (a->seq % threads != static_cast<uint64_t>(index)) continue;
    if (settings_.mix != nullptr && settings_.mix->Pick(a->k) != settings_.mix_entry) continue;
    // Not more than the lookahead ahead of time.
    for (int64_t wait = a->due_ns - lookahead_ns - recorder_->Now(); wait > 0 && !stop_;
         wait = a->due_ns - lookahead_ns - recorder_->Now()) {
      // Sleeps at most 50 ms at a time so that Stop is noticed soon.
      SleepNs(std::min<int64_t>(wait, 50'000'000));
    }
    const int64_t from = report::NowNs();
    const DrawnWrite w = DrawWrite(picker_ ? &*picker_ : nullptr, settings_.seed, a->k,
                                   static_cast<size_t>(settings_.size));
    // The shift drops one bit, so the nonce fits int64_t and is never negative.
    types::Transaction tx = types::NormWrite(w.key, w.value, static_cast<int64_t>(rng() >> 1));
    Request r = SignedRequest(&tx, a->seq % keys_.size());
    if (settings_.staleness != nullptr && picker_) {
      // Told before the request is queued: the tracker ignores commits of hashes it doesn't know
      // yet.
      settings_.staleness->Wrote(r.hash, picker_->WriteKey(a->k), w.value);
    }
    // Covers drawing, signing and encoding, but not the wait for room below.
    recorder_->Signed(report::NowNs() - from);
    std::unique_lock<std::mutex> lock(ring.mu);
    ring.space.wait(lock, [&] { return stop_ || ring.items.size() < capacity_; });
    if (stop_) return;
    ring.items.push_back(std::move(r));
  }
}

}  // namespace bench
