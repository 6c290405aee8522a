#include "bench/watcher.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "bench/block_cache.h"

namespace bench {

CommitWatcher::CommitWatcher(std::unique_ptr<ChainSource> source, report::Recorder* recorder,
                             TipInfo from, std::chrono::milliseconds poll,
                             TransactionSeen on_transaction, CommitSink* sink, BlockCache* cache)
    : source_(std::move(source)),
      recorder_(recorder),
      recorder_sink_(recorder),
      sink_(sink != nullptr ? sink : &recorder_sink_),
      cache_(cache),
      poll_(poll),
      on_transaction_(std::move(on_transaction)),
      height_(from.height) {
  last_tip_ = from.height;
  stats_.poll_ns = std::chrono::nanoseconds(poll_).count();
  if (!from.hash.empty()) kept_.push_back(Kept{from.height, std::move(from.hash), {}});
  thread_ = std::thread([this] { Loop(); });
}

void CommitWatcher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    changed_.notify_all();
  }
  // Comes before the join, since the thread may be inside a source call; with stop_ already set,
  // Loop ends once Round returns.
  source_->Cancel();
  if (thread_.joinable()) thread_.join();
}

report::Watch CommitWatcher::Stats() const {
  report::Watch w = stats_;
  w.mode = std::string(source_->Mode());
  return w;
}

CommitWatcher::Holding CommitWatcher::Held() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t room = late_commits_.size();
  for (const Kept& k : kept_) room += k.commits.capacity();
  return Holding{pending_.size(), std::max(unmatched_.size(), unmatched_order_.size()),
                 kept_.size(), kept_commits_ + late_commits_.size(), room};
}

void CommitWatcher::Record(const Commit& c) {
  sink_->Committed(c.hash, c.due_ns, c.sent_ns, c.seen_ns, c.block_time_s);
  if (keyed_ != nullptr && c.key >= 0) {
    keyed_->Committed(c.key, c.seen_ns - c.due_ns,
                      recorder_->CommitBlockNs(c.sent_ns, c.block_time_s));
  }
}

void CommitWatcher::Retract(const Commit& c) {
  sink_->Retracted(c.hash, c.due_ns, c.sent_ns, c.seen_ns, c.block_time_s);
  if (keyed_ != nullptr && c.key >= 0) {
    keyed_->Retract(c.key, c.seen_ns - c.due_ns,
                    recorder_->CommitBlockNs(c.sent_ns, c.block_time_s));
  }
}

void CommitWatcher::Track(const std::string& hash, int64_t due_ns, int64_t sent_ns, int key) {
  if (keyed_ != nullptr && key >= 0) keyed_->Tracked(key);
  std::unique_lock<std::mutex> lock(mu_);
  auto seen = unmatched_.find(hash);
  if (seen != unmatched_.end()) {
    const Seen s = seen->second;
    unmatched_.erase(seen);
    const Commit c{hash, due_ns, sent_ns, s.seen_ns, s.block_time_s, key};
    late_commits_.emplace_back(s.height, c);
    lock.unlock();
    Record(c);
    return;
  }
  if (pending_.size() >= kMaxPending) {
    ++untracked_;
    return;
  }
  pending_.emplace(hash, Pending{due_ns, sent_ns, key});
}

void CommitWatcher::TrackInDoubt(const std::string& hash) {
  std::unique_lock<std::mutex> lock(mu_);
  if (auto seen = unmatched_.find(hash); seen != unmatched_.end()) {
    unmatched_.erase(seen);
    lock.unlock();
    sink_->InDoubtCommitted(hash);
    return;
  }
  if (pending_.size() + in_doubt_.size() < kMaxPending) in_doubt_.insert(hash);
}

void CommitWatcher::Forget(const std::string& hash) {
  std::lock_guard<std::mutex> lock(mu_);
  if (pending_.erase(hash) + in_doubt_.erase(hash) > 0) changed_.notify_all();
}

uint64_t CommitWatcher::Outstanding() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_.size() + untracked_;
}

uint64_t CommitWatcher::OutstandingInDoubt() const {
  std::lock_guard<std::mutex> lock(mu_);
  return in_doubt_.size();
}

void CommitWatcher::WaitForCommits(int64_t deadline_ns, const std::atomic<bool>& stop) const {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop && !stop_ && pending_.size() + untracked_ + in_doubt_.size() > 0) {
    const int64_t left = deadline_ns - recorder_->Now();
    if (left <= 0) return;
    // Short waits, so that `stop` (set by a signal, without the lock) is seen soon.
    changed_.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(left, 50'000'000)));
  }
}

void CommitWatcher::Loop() {
  bool again = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (stop_) return;
      // The predicate makes the wait last the full poll interval despite the notifications Apply
      // sends on the same condition variable.
      if (!again && changed_.wait_for(lock, poll_, [&] { return stop_; })) return;
    }
    again = Round();
  }
}

bool CommitWatcher::Round() {
  TipInfo tip;
  if (!source_->Tip(&tip).ok()) return false;
  const int64_t now = report::NowNs();
  sink_->Tip(tip.height);
  const Kept* at_tip = KeptAt(tip.height);
  if (tip.height < height_ || (at_tip != nullptr && at_tip->hash != tip.hash)) {
    if (!ChainChanged(std::min(tip.height, height_))) return false;
  }
  if (tip.height > last_tip_) {
    tip_seen_.emplace_back(tip.height, now);
    last_tip_ = tip.height;
  }
  stats_.max_blocks_behind = std::max(stats_.max_blocks_behind, tip.height - height_);
  if (height_ >= tip.height) return false;
  const std::vector<BlockInfo> blocks =
      cache_ != nullptr ? ReadShared(tip, now) : source_->Read(height_ + 1, tip.height);
  for (const BlockInfo& b : blocks) {
    if (b.height != height_ + 1) break;
    const Kept* below = KeptAt(height_);
    if (below != nullptr && below->hash != b.parent) {
      ChainChanged(height_);
      return true;
    }
    Apply(b);
  }
  return !blocks.empty() && height_ < tip.height;
}

std::vector<BlockInfo> CommitWatcher::ReadShared(const TipInfo& tip, int64_t now_ns) {
  // Down from the tip while the cache holds the hash asked for (what the node's tip hash covers,
  // the node showed when its tip came), first by the links alone: a watcher far behind reads
  // the heights below from its node over several rounds, and takes the blocks above only once
  // it reached them.
  std::vector<std::string> cached;  // the hashes, descending
  std::string want = tip.hash;
  int64_t below = tip.height;
  while (below > height_) {
    std::optional<BlockCache::Link> link = cache_->Find(want);
    if (!link || link->height != below) break;
    cached.push_back(std::move(want));
    want = std::move(link->parent);
    --below;
  }
  std::vector<BlockInfo> out;
  if (below > height_) {
    out = source_->Read(height_ + 1, below);
    for (const BlockInfo& b : out) cache_->Put(b);
    // A short read leaves a gap below the cached blocks: they are taken at a later poll.
    if (out.empty() || out.back().height != below) return out;
  }
  for (auto hash = cached.rbegin(); hash != cached.rend(); ++hash) {
    std::optional<BlockInfo> block = cache_->Get(*hash);
    if (!block) break;  // gone meanwhile: read from the node at the next poll
    block->read_ns = now_ns;
    out.push_back(std::move(*block));
  }
  return out;
}

void CommitWatcher::Apply(const BlockInfo& block) {
  const int64_t seen = recorder_->At(block.read_ns);
  Kept kept{block.height, block.hash, {}};
  std::vector<const std::string*> settled;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const std::string& tx : block.tx_hashes) {
      auto it = pending_.find(tx);
      if (!in_doubt_.empty() && in_doubt_.erase(tx) > 0) {
        settled.push_back(&tx);
      } else if (it != pending_.end()) {
        kept.commits.push_back(Commit{tx, it->second.due_ns, it->second.sent_ns, seen,
                                      block.block_time_s, it->second.key});
        pending_.erase(it);
      } else if (unmatched_.emplace(tx, Seen{seen, block.block_time_s, block.height}).second) {
        unmatched_order_.emplace_back(seen, tx);
      }
    }
    // A hash matched by Track leaves the table and stays in the order until its time is up, so
    // the order is bounded too.
    while (!unmatched_order_.empty() && (unmatched_order_.front().first < seen - kKeepUnmatchedNs ||
                                         unmatched_order_.size() > kMaxUnmatched)) {
      unmatched_.erase(unmatched_order_.front().second);
      unmatched_order_.pop_front();
    }
  }
  for (const Commit& c : kept.commits) Record(c);
  for (const std::string* tx : settled) sink_->InDoubtCommitted(*tx);
  kept.commits.shrink_to_fit();  // kept for a while: without the room it grew into
  if (on_transaction_) {
    for (const std::string& tx : block.tx_hashes) on_transaction_(tx, seen);
  }
  // The lag: from the poll that first saw the tip at or above this height to the read.
  while (!tip_seen_.empty() && tip_seen_.front().first < block.height) tip_seen_.pop_front();
  if (!tip_seen_.empty()) stats_.lag.Record(block.read_ns - tip_seen_.front().second);
  ++stats_.blocks_read;
  kept_commits_ += kept.commits.size();
  kept_.push_back(std::move(kept));
  height_ = block.height;
  Trim();
  std::lock_guard<std::mutex> lock(mu_);
  changed_.notify_all();
}

const CommitWatcher::Kept* CommitWatcher::KeptAt(int64_t height) const {
  auto it = std::lower_bound(kept_.begin(), kept_.end(), height,
                             [](const Kept& k, int64_t h) { return k.height < h; });
  return it != kept_.end() && it->height == height ? &*it : nullptr;
}

// With heights 1 to 5 kept and a fork above 2, the bisection asks for height 3 (differs), then 2
// (same), leaving lo = 2 and fork = 2.
bool CommitWatcher::ChainChanged(int64_t upper) {
  // The kept blocks at or below `upper` that the node still has form a prefix (a block's hash
  // covers its parent's): the first one it does not have is found by bisection.
  const auto end = std::upper_bound(kept_.begin(), kept_.end(), upper,
                                    [](int64_t h, const Kept& k) { return h < k.height; });
  size_t lo = 0;
  size_t hi = static_cast<size_t>(end - kept_.begin());
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const std::optional<std::string> hash = source_->HashAt(kept_[mid].height);
    // A failed call leaves all state untouched. A missing block is different: it comes as an empty
    // string and counts as a mismatch.
    if (!hash) return false;
    if (*hash == kept_[mid].hash) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  int64_t fork;
  if (lo > 0) {
    fork = kept_[lo - 1].height;
  } else if (kept_.empty() || upper < kept_.front().height) {
    // Nothing read is on the node's chain, which is shorter than where the run began (a node
    // started afresh): any of its blocks may hold the run's calls.
    fork = std::max<int64_t>(0, upper - static_cast<int64_t>(kKeptHashes));
  } else {
    // Even the oldest kept block was replaced, so its own height is read again too.
    fork = kept_.front().height - 1;
  }
  Abandon(fork);
  return true;
}

void CommitWatcher::Abandon(int64_t fork) {
  std::vector<Commit> returned;
  {
    std::lock_guard<std::mutex> lock(mu_);
    KeepLateCommits();
    while (!kept_.empty() && kept_.back().height > fork) {
      for (Commit& c : kept_.back().commits) returned.push_back(std::move(c));
      kept_commits_ -= kept_.back().commits.size();
      kept_.pop_back();
    }
    for (const Commit& c : returned) pending_.emplace(c.hash, Pending{c.due_ns, c.sent_ns, c.key});
    std::erase_if(unmatched_, [fork](const auto& e) { return e.second.height > fork; });
    std::erase_if(late_commits_, [fork](const auto& e) { return e.first > fork; });
  }
  for (const Commit& c : returned) Retract(c);
  ++stats_.chain_changes;
  stats_.commits_returned += returned.size();
  height_ = fork;
  last_tip_ = fork;
  tip_seen_.clear();
}

void CommitWatcher::KeepLateCommits() {
  for (auto& [height, commit] : late_commits_) {
    if (height <= final_height_) continue;  // its block's commits are final already
    auto it = std::lower_bound(kept_.begin(), kept_.end(), height,
                               [](const Kept& k, int64_t h) { return k.height < h; });
    if (it == kept_.end() || it->height != height) continue;
    it->commits.push_back(std::move(commit));
    ++kept_commits_;
  }
  late_commits_.clear();
}

void CommitWatcher::Trim() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    KeepLateCommits();
  }
  // The oldest commits become final once too many are kept; blocks already made final are not
  // looked at again.
  if (kept_commits_ > kMaxKeptCommits) {
    auto it = std::upper_bound(kept_.begin(), kept_.end(), final_height_,
                               [](int64_t h, const Kept& k) { return h < k.height; });
    for (; it != kept_.end() && kept_commits_ > kMaxKeptCommits; ++it) {
      kept_commits_ -= it->commits.size();
      // A new vector, not `= {}`: that would keep the buffer, and a block kept for its hash
      // would hold room for all its commits long after they became final.
      it->commits = std::vector<Commit>();
      final_height_ = it->height;
    }
  }
  // Trimmed only when it doubled since the last trim: when every block holds commits, none can
  // go, and trimming at every block would copy them all every time.
  if (kept_.size() <= trim_at_) return;
  // Keeps the first block (where the run began), those with commits and the newest others.
  std::deque<Kept> trimmed;
  const size_t newest = kept_.size() - kKeptHashes;
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (i == 0 || i >= newest || !kept_[i].commits.empty()) trimmed.push_back(std::move(kept_[i]));
  }
  kept_ = std::move(trimmed);
  trim_at_ = std::max(2 * kKeptHashes, 2 * kept_.size());
}

}  // namespace bench
