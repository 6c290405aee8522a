/*
 * Follows each accepted write over all nodes of a network, from its first sight on any node to its
 * sight on every healthy one. Track enters a write and then hands it to one watcher per node;
 * their sights arrive in Seen, Unseen, Settled and TipOf, which update the shared entries under
 * one mutex and record the figures. An entry leaves when Complete finds it on every healthy node,
 * or when Expire drops it some time after its first sight. Writes in doubt are kept apart and
 * leave once settled.
 */
#include "bench/network_commits.h"

#include <algorithm>

namespace bench {

NetworkCommits::NetworkCommits(std::vector<Node> nodes, report::Recorder* recorder,
                               NodeFigures* figures, int quorum, int64_t keep_ns,
                               std::chrono::milliseconds poll,
                               CommitWatcher::TransactionSeen on_transaction)
    : recorder_(recorder),
      figures_(figures),
      quorum_(quorum),
      keep_ns_(keep_ns),
      healthy_(nodes.size() >= kMaxNodes ? ~uint64_t{0} : (uint64_t{1} << nodes.size()) - 1),
      tips_(nodes.size(), -1) {
  if (nodes.size() > 1) cache_ = std::make_unique<BlockCache>();
  for (size_t i = 0; i < nodes.size() && i < kMaxNodes; ++i) {
    // The watcher gets a plain pointer to its sink, so the sink must outlive it. Each sink is
    // allocated by itself and stays put when the vector grows.
    sinks_.push_back(std::make_unique<NodeSink>(this, static_cast<int>(i)));
    watchers_.push_back(std::make_unique<CommitWatcher>(
        std::move(nodes[i].source), recorder, std::move(nodes[i].from), poll, on_transaction,
        sinks_.back().get(), cache_.get()));
  }
}

void NetworkCommits::Ejected(int node) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint64_t bit = uint64_t{1} << node;
  if ((healthy_ & bit) == 0) return;
  healthy_ &= ~bit;
  // The writes that waited for this node only are seen on every healthy one now.
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Complete may erase the entry, which invalidates its iterator, so the next one is taken
    // first.
    const auto next = std::next(it);
    Complete(it);
    it = next;
  }
  changed_.notify_all();
}

void NetworkCommits::Track(const std::string& hash, int64_t due_ns, int64_t sent_ns, int key) {
  if (keyed_ == nullptr) key = -1;
  // Counted before the limit is checked, so a write there is no room for still counts on its key.
  if (key >= 0) keyed_->Tracked(key);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (entries_.size() >= CommitWatcher::kMaxPending) {
      ++untracked_;
      return;
    }
    Entry entry{due_ns, sent_ns};
    entry.key = key;
    // The entry must exist before the watchers hear of the hash, or an immediate sight would not
    // find it. The lock is released before they are told, since Seen takes the same mutex.
    if (!entries_.emplace(hash, entry).second) return;
    ++unseen_;
  }
  // The watchers may tell a sight at once (a block read before the answer came). They keep no
  // keys: the network's first sight is the one recorded on the key.
  for (auto& w : watchers_) w->Track(hash, due_ns, sent_ns, -1);
}

void NetworkCommits::TrackInDoubt(const std::string& hash) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (in_doubt_.size() >= CommitWatcher::kMaxPending || !in_doubt_.insert(hash).second) return;
  }
  for (auto& w : watchers_) w->TrackInDoubt(hash);
}

uint64_t NetworkCommits::Outstanding() const {
  std::lock_guard<std::mutex> lock(mu_);
  return unseen_ + untracked_;
}

uint64_t NetworkCommits::OutstandingInDoubt() const {
  std::lock_guard<std::mutex> lock(mu_);
  return in_doubt_.size();
}

void NetworkCommits::WaitForCommits(int64_t deadline_ns, const std::atomic<bool>& stop) const {
  std::unique_lock<std::mutex> lock(mu_);
  // Waits for entries to leave, not just for first sights: a write seen on one node of three still
  // holds it up. An untracked write never leaves the sum, so with one the wait lasts until the
  // deadline or a stop.
  while (!stop && !stopped_ && entries_.size() + untracked_ + in_doubt_.size() > 0) {
    const int64_t left = deadline_ns - recorder_->Now();
    if (left <= 0) return;
    // Setting the caller's stop flag does not wake this wait, so it lasts at most 50 ms before the
    // flag is read again.
    changed_.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(left, 50'000'000)));
  }
}

void NetworkCommits::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    changed_.notify_all();
  }
  // Called without the lock, so that a watcher in the middle of telling a sight can still take it
  // and finish.
  for (auto& w : watchers_) w->Stop();
}

report::Watch NetworkCommits::Stats() const {
  report::Watch all;
  for (const auto& w : watchers_) {
    const report::Watch one = w->Stats();
    if (all.mode.empty()) {
      all.mode = one.mode;
      all.poll_ns = one.poll_ns;
    }
    all.blocks_read += one.blocks_read;
    all.max_blocks_behind = std::max(all.max_blocks_behind, one.max_blocks_behind);
    all.chain_changes += one.chain_changes;
    all.commits_returned += one.commits_returned;
    all.lag.Merge(one.lag);
  }
  return all;
}

// Tells the watchers whose bit is not set in `seen` to drop the hash; 0 tells them all. Callers
// hold the mutex, so Forget must not call back into this class on the same thread.
void NetworkCommits::ForgetElsewhere(const std::string& hash, uint64_t seen) {
  for (size_t i = 0; i < watchers_.size(); ++i) {
    if ((seen & (uint64_t{1} << i)) == 0) watchers_[i]->Forget(hash);
  }
}

std::vector<CommitWatcher::Holding> NetworkCommits::WatchersHeld() const {
  std::vector<CommitWatcher::Holding> out;
  for (const auto& w : watchers_) out.push_back(w->Held());
  return out;
}

BlockCache::Holding NetworkCommits::CacheHeld() const {
  return cache_ != nullptr ? cache_->Held() : BlockCache::Holding{};
}

size_t NetworkCommits::Held() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size() + in_doubt_.size();
}

void NetworkCommits::Seen(int node, const std::string& hash, int64_t due_ns, int64_t seen_ns,
                          int64_t block_time_s) {
  std::lock_guard<std::mutex> lock(mu_);
  // Runs before the lookup, so a sight told after the keep time finds no entry and is recorded for
  // its node alone, with no propagation time.
  Expire(seen_ns);
  const uint64_t bit = uint64_t{1} << node;
  auto it = entries_.find(hash);
  if (it == entries_.end()) {
    if (figures_ != nullptr) figures_->SeenOnNode(node, seen_ns - due_ns, std::nullopt);
    return;
  }
  Entry& e = it->second;
  if ((e.seen & bit) != 0) return;  // told once a node
  if (e.first_ns == kUnseen) {
    e.first_ns = seen_ns;
    e.first_block_time_s = block_time_s;
    --unseen_;
    order_.emplace_back(seen_ns, hash);
    recorder_->Committed(e.due_ns, e.sent_ns, seen_ns, block_time_s);
    if (e.key >= 0) {
      keyed_->Committed(e.key, seen_ns - e.due_ns,
                        recorder_->CommitBlockNs(e.sent_ns, block_time_s));
    }
  }
  // The network's sights in the order told: none earlier than the one before it.
  e.last_ns = std::max(e.last_ns, seen_ns);
  e.seen |= bit;
  ++e.count;
  if (figures_ != nullptr) {
    // Sights may be told out of order: with a first sight at 50 ms, one at 70 gives 20, and one at
    // 45 told later gives 0, not -5.
    figures_->SeenOnNode(node, seen_ns - e.due_ns, std::max<int64_t>(0, seen_ns - e.first_ns));
  }
  // Recorded once per entry, even if sights are taken back and the count reaches the quorum again.
  // With quorum 2, a write due at 0 and seen at 30 and 50 ms records 50.
  if (quorum_ > 0 && e.count >= quorum_ && !e.k_recorded) {
    e.k_recorded = true;
    recorder_->CommittedK(e.last_ns - e.due_ns);
  }
  // May erase the entry, so neither `e` nor `it` may be used after this.
  Complete(it);
  changed_.notify_all();
}

// REQUIRES: the mutex held. True when the entry was erased. Sights on ejected nodes neither help
// nor hinder: with healthy nodes 101 in binary, seen 101 and 111 both complete, 011 does not.
bool NetworkCommits::Complete(std::unordered_map<std::string, Entry>::iterator it) {
  const Entry& e = it->second;
  // With every node ejected no node stayed healthy: no commit_all, the entry leaves at the
  // keep time.
  if (e.first_ns == kUnseen || healthy_ == 0 || (e.seen & healthy_) != healthy_) return false;
  recorder_->CommittedAll(e.last_ns - e.due_ns);
  ForgetElsewhere(it->first, e.seen);
  entries_.erase(it);
  return true;
}

void NetworkCommits::Unseen(int node, const std::string& hash, int64_t due_ns, int64_t seen_ns) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint64_t bit = uint64_t{1} << node;
  auto it = entries_.find(hash);
  if (it == entries_.end() || (it->second.seen & bit) == 0) {
    // The entry left: the node's commit goes, its propagation lag is not known any more.
    if (figures_ != nullptr) figures_->UnseenOnNode(node, seen_ns - due_ns, std::nullopt);
    return;
  }
  Entry& e = it->second;
  e.seen &= ~bit;
  --e.count;
  if (figures_ != nullptr) {
    // The same sums as in Seen, so with the sight's own `seen_ns` the values taken back are those
    // that were added.
    figures_->UnseenOnNode(node, seen_ns - e.due_ns, std::max<int64_t>(0, seen_ns - e.first_ns));
  }
  // While another node still has the write, its first sight stands, even if the node that gave it
  // is the one taking it back.
  if (e.count == 0) {
    recorder_->Retract(e.due_ns, e.sent_ns, e.first_ns, e.first_block_time_s);
    if (e.key >= 0) {
      keyed_->Retract(e.key, e.first_ns - e.due_ns,
                      recorder_->CommitBlockNs(e.sent_ns, e.first_block_time_s));
    }
    // Cleared only after the retractions, which need the old time. The next sight then counts as a
    // first one and is recorded as a new commit.
    e.first_ns = kUnseen;
    e.last_ns = kUnseen;
    ++unseen_;
  }
  changed_.notify_all();
}

void NetworkCommits::Settled(const std::string& hash) {
  std::lock_guard<std::mutex> lock(mu_);
  // Several nodes may tell the same hash; only the first finds it here, so it is counted once.
  if (in_doubt_.erase(hash) == 0) return;
  recorder_->InDoubtCommitted();
  ForgetElsewhere(hash, 0);
  changed_.notify_all();
}

void NetworkCommits::TipOf(int node, int64_t height) {
  std::lock_guard<std::mutex> lock(mu_);
  tips_[node] = height;
  // The node's own height is among the tips, so the lag is never negative: with tips 100 and 98,
  // the second node lags by 2.
  const int64_t highest = *std::max_element(tips_.begin(), tips_.end());
  if (figures_ != nullptr) figures_->HeightLag(node, highest - height);
}

// REQUIRES: the mutex held. Drops the oldest first sights once past the keep time or over the
// limit, without a commit on all nodes being recorded. A write not yet seen has no place in the
// queue and is not dropped here.
void NetworkCommits::Expire(int64_t now_ns) {
  while (!order_.empty() &&
         (order_.front().first < now_ns - keep_ns_ || order_.size() > CommitWatcher::kMaxPending)) {
    auto it = entries_.find(order_.front().second);
    // An entry taken back and seen again has a later first sight and a later place here.
    if (it != entries_.end() && it->second.first_ns == order_.front().first) {
      ForgetElsewhere(it->first, it->second.seen);
      entries_.erase(it);
    }
    // Popped whether or not an entry matched: completed writes leave their place in the queue
    // behind, and it goes here.
    order_.pop_front();
  }
}

}  // namespace bench
