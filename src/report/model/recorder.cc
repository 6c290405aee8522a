/*
 * Records a run's events into per-thread shards and gathers them into a Run. Each event goes two
 * ways: into the shard's run totals, and into a slot for its wall-clock second, which folding
 * later adds to the shared series. Writers and the folder agree on a slot through its state, its
 * second and its writer count, without a lock. Snapshot reads the totals only; Finish stops the
 * folder, folds what is left and moves the series out. Retracted commits stay in the shards and
 * are subtracted from each result.
 */
#include "report/model/recorder.h"

#include <time.h>

#include <utility>

namespace report {

namespace internal {
thread_local constinit ShardCache shard_cache;
}  // namespace internal

namespace {

// Starts at 1 because an unused thread-local cache holds id 0 and must match no recorder. Ids are
// not reused, so a cache entry left by a destroyed recorder cannot match a later one at the same
// address.
std::atomic<uint64_t> next_recorder_id{1};

int64_t WallNs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

// The recorder's indexes are positions in the field tables of run.h and catalogue.h.
static_assert(std::size(kCounterFields) == 18 && kCounterFields[3].name == "not_sent" &&
              kCounterFields[10].name == "committed" && kCounterFields[12].name == "stale_reads" &&
              kCounterFields[13].name == "rerouted" &&
              kCounterFields[15].name == "in_doubt_committed");
// Recording picks a histogram by its enum value, while AddShards walks the table by row; if the
// two orders differed, latencies would end up under the wrong member.
constexpr bool LatenciesInTheirEnumsOrder() {
  for (size_t i = 0; i < std::size(kLatencies); ++i) {
    if (static_cast<size_t>(kLatencies[i].latency) != i) return false;
  }
  return true;
}
static_assert(LatenciesInTheirEnumsOrder());
static_assert(kSecondCountFields[6].name == "committed" && kSecondCountsAdded == 7);
static_assert(kSecondHistogramFields[2].name == "commit");

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

Recorder::Recorder(std::chrono::system_clock::time_point start_wall, int64_t start_mono_ns)
    : id_(next_recorder_id.fetch_add(1)),
      start_wall_(start_wall),
      start_wall_ns_(WallNs(start_wall)),
      start_mono_ns_(start_mono_ns) {}

Recorder::Recorder() : Recorder(std::chrono::system_clock::now(), NowNs()) {}

Recorder::~Recorder() {
  if (folder_) folder_->Stop();
}

// Rounds down for negative times too: -1 ns gives second -1. Plain division would give 0 and make
// second 0 two seconds long.
int64_t Recorder::UnixSecondOf(int64_t t_ns) const {
  const int64_t wall = start_wall_ns_ + t_ns;
  return wall >= 0 ? wall / 1'000'000'000 : (wall - 999'999'999) / 1'000'000'000;
}

// The slow path of LocalShard. The map by thread id gives a thread its old shard back when it
// alternates between recorders, since the cache remembers just the last one used.
Recorder::Shard& Recorder::FindLocalShard() {
  std::lock_guard<std::mutex> lock(shards_mu_);
  Shard*& shard = shard_of_thread_[std::this_thread::get_id()];
  if (shard == nullptr) {
    shards_.push_back(std::make_unique<Shard>());
    shard = shards_.back().get();
  }
  internal::shard_cache = {id_, shard};
  return *shard;
}

// Tries the event's own second, then later ones while those are folded already, and falls back to
// the locked map. All of `events` land in the same second.
void Recorder::AddToSecond(Shard& shard, int64_t t_ns, std::initializer_list<SecondEvent> events) {
  int64_t s = std::max(UnixSecondOf(t_ns), folded_to_s_.load(std::memory_order_acquire));
  for (int tries = 0; tries < kSlots; ++tries, ++s) {
    // The unsigned cast keeps the index in range for seconds before 1970: -1 becomes slot 3.
    Slot& slot = shard.slots[static_cast<uint64_t>(s) % kSlots];
    // Taken before the slot is looked at: the folder claims a slot and then waits for its
    // writers to leave, so a writer that sees it open here is waited for.
    slot.writers.fetch_add(1, std::memory_order_seq_cst);
    // This load and the increment above are seq_cst, like the folder's claim and its read of
    // `writers`. So either this thread sees the claim or the folder sees this writer; with weaker
    // ordering both could miss.
    const uint8_t state = slot.state.load(std::memory_order_seq_cst);
    const int64_t tag = slot.unix_s.load(std::memory_order_seq_cst);
    if (tag == s && state != kOpen) {  // folded, or being folded: the next second takes it
      slot.writers.fetch_sub(1, std::memory_order_release);
      continue;
    }
    // Slots repeat every kSlots seconds: 100 and 104 both use slot 0, so 104 can have it only once
    // 100 has been folded.
    if (tag != s) {
      if (state != kFree) {  // the ring is full of seconds not folded yet
        slot.writers.fetch_sub(1, std::memory_order_release);
        // Moving on to another second would misplace the event, so the loop ends and the map keeps
        // it under its own second.
        break;
      }
      // The folder reads no free slot, so it is this thread's alone until opened again.
      for (Counter& c : slot.counts) c.store(0, std::memory_order_relaxed);
      for (SingleWriterHistogram& h : slot.histograms) h.Clear();
      // The second is stored before the slot opens. In the other order the folder could see an
      // open slot with the old second and fold it under that.
      slot.unix_s.store(s, std::memory_order_seq_cst);
      slot.state.store(kOpen, std::memory_order_seq_cst);
    }
    for (const SecondEvent& e : events) {
      if (e.count >= 0) Bump(slot.counts[e.count]);
      if (e.histogram >= 0) slot.histograms[e.histogram].Record(e.value);
    }
    slot.writers.fetch_sub(1, std::memory_order_release);
    return;
  }
  // The folder is far behind: a locked map keeps the second until it catches up.
  s = std::max(UnixSecondOf(t_ns), folded_to_s_.load(std::memory_order_acquire));
  std::lock_guard<std::mutex> lock(series_mu_);
  // folded_to_s_ advances only under series_mu_, so this second reading cannot go stale before the
  // event is stored, and relaxed order is enough.
  s = std::max(s, folded_to_s_.load(std::memory_order_relaxed));
  LateSecond& second = late_[s];
  for (const SecondEvent& e : events) {
    if (e.count >= 0) ++(second.counts.*kSecondCountFields[e.count].member);
    if (e.histogram >= 0) second.histograms[e.histogram].Record(e.value);
  }
}

void Recorder::Offered(int64_t due_ns) {
  Shard& s = LocalShard();
  Bump(s.counters[kOffered]);
  AddToSecond(s, due_ns, {{kSecOffered}});
}

void Recorder::Dropped(int64_t due_ns) {
  Shard& s = LocalShard();
  Bump(s.counters[kDropped]);
  AddToSecond(s, due_ns, {{kSecDropped}});
}

void Recorder::Sent(int64_t due_ns, int64_t sent_ns, bool signing_late) {
  Shard& s = LocalShard();
  const int64_t lateness = std::max<int64_t>(0, sent_ns - due_ns);
  Bump(s.counters[kSent]);
  s.histograms[At(Latency::kLateness)].Record(lateness);
  // Signing is counted as the cause only for calls over the threshold, so kLateDueToSigning stays
  // a subset of kLate.
  if (lateness > kLateThresholdNs) {
    Bump(s.counters[kLate]);
    if (signing_late) Bump(s.counters[kLateDueToSigning]);
  }
  AddToSecond(s, sent_ns, {{kSecSent}});
}

void Recorder::Answered(Outcome outcome, int code, std::string_view refusal, int64_t due_ns,
                        int64_t sent_ns, int64_t done_ns) {
  Shard& s = LocalShard();
  // Response time includes the wait before sending, service time does not: due at 0, sent at 30 ms
  // and done at 50 ms gives 50 ms and 20 ms.
  const int64_t response = done_ns - due_ns;
  const int64_t service = done_ns - sent_ns;
  int second_count = kSecAccepted;
  switch (outcome) {
    case Outcome::kAccepted:
      Bump(s.counters[kAccepted]);
      break;
    case Outcome::kRefused: {
      Bump(s.counters[kRefused]);
      second_count = kSecRefused;
      const std::string_view text = CutText(refusal, kMaxRefusalLength);
      std::lock_guard<std::mutex> lock(refusals_mu_);
      // The map's transparent comparison looks up the string_view without building a string.
      auto it = refusals_.find(text);
      if (it != refusals_.end()) {
        ++it->second;
      } else if (refusals_.size() < kMaxRefusalTexts) {
        refusals_.emplace(text, 1);
      } else {
        // Once the table is full, new texts share one entry, which bounds its size however varied
        // the refusals are.
        ++refusals_[std::string(kOtherText)];
      }
      break;
    }
    case Outcome::kFailed:
      Bump(s.counters[kFailed]);
      Bump(s.failed_by_code[StatusSlot(code)]);
      second_count = kSecFailed;
      break;
  }
  s.histograms[At(Latency::kResponse)].Record(response);
  s.histograms[At(Latency::kService)].Record(service);
  AddToSecond(s, done_ns,
              {{second_count}, {-1, kSecResponse, response}, {-1, kSecService, service}});
}

void Recorder::Committed(int64_t due_ns, int64_t sent_ns, int64_t seen_ns, int64_t block_time_s) {
  Shard& s = LocalShard();
  const int64_t commit = seen_ns - due_ns;
  Bump(s.counters[kCommitted]);
  s.histograms[At(Latency::kCommit)].Record(commit);
  // Block times are whole seconds, so this can be negative: sent at 100.4 s into a block stamped
  // 100 gives -0.4 s, which Record counts as 0.
  s.histograms[At(Latency::kCommitBlock)].Record(CommitBlockNs(sent_ns, block_time_s));
  AddToSecond(s, seen_ns, {{kSecCommitted, kSecCommit, commit}});
}

// The commit may sit in another thread's shard, which only that thread may write, so the values
// are kept here and taken out of results later. The arguments must equal those given to Committed,
// or other buckets would be lowered.
void Recorder::Retract(int64_t due_ns, int64_t sent_ns, int64_t seen_ns, int64_t block_time_s) {
  std::lock_guard<std::mutex> lock(retracted_mu_);
  retracted_.push_back(
      {seen_ns - due_ns, CommitBlockNs(sent_ns, block_time_s), UnixSecondOf(seen_ns)});
}

void Recorder::ApplyRetractions(Run* out, bool series) const {
  std::lock_guard<std::mutex> lock(retracted_mu_);
  for (const Retraction& r : retracted_) {
    // The counter is unsigned and would wrap below 0.
    if (out->counters.committed == 0) break;
    --out->counters.committed;
    out->commit.Remove(r.commit_ns);
    out->commit_block.Remove(r.commit_block_ns);
    if (!series) continue;
    // The binary search needs the series in ascending order, which TakeSeries gets from the map.
    auto it = std::lower_bound(out->series.begin(), out->series.end(), r.unix_s,
                               [](const Second& s, int64_t u) { return s.unix_s < u; });
    if (it == out->series.end() || it->unix_s != r.unix_s || it->committed == 0) continue;
    --it->committed;
    Histogram h = it->commit.ToHistogram();
    h.Remove(r.commit_ns);
    it->commit = SparseHistogram::Of(h);
  }
}

void Recorder::FoldSeconds(int64_t t_ns) {
  // The second that holds t_ns is not folded itself: at Unix time 105.3 the limit is 105 and 104
  // is the last second taken.
  const int64_t limit = UnixSecondOf(t_ns);
  std::lock_guard<std::mutex> series_lock(series_mu_);
  // From here on writers of earlier seconds move on to `limit`; those already in a slot are
  // waited for below.
  if (limit > folded_to_s_.load(std::memory_order_relaxed)) {
    folded_to_s_.store(limit, std::memory_order_seq_cst);
  }
  const int64_t folded_to = folded_to_s_.load(std::memory_order_relaxed);
  // The pointers are copied so that waiting for writers below does not hold shards_mu_, which new
  // threads need to register. They stay valid because shards are removed only with the recorder.
  std::vector<Shard*> shards;
  {
    std::lock_guard<std::mutex> lock(shards_mu_);
    for (const auto& s : shards_) shards.push_back(s.get());
  }
  for (Shard* shard : shards) {
    for (Slot& slot : shard->slots) {
      if (slot.state.load(std::memory_order_seq_cst) != kOpen) continue;
      const int64_t s = slot.unix_s.load(std::memory_order_seq_cst);
      if (s >= folded_to) continue;
      uint8_t open = kOpen;
      if (!slot.state.compare_exchange_strong(open, kClaimed, std::memory_order_seq_cst)) {
        continue;
      }
      while (slot.writers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
      // The entry may exist already, from another shard, a late event or the in-flight note below,
      // so everything is added to it.
      Second& to = series_[s];
      to.unix_s = s;
      for (size_t i = 0; i < kSecondCountsAdded; ++i) {
        to.*kSecondCountFields[i].member += slot.counts[i].load(std::memory_order_relaxed);
      }
      for (size_t i = 0; i < slot.histograms.size(); ++i) {
        Histogram h;
        slot.histograms[i].AddTo(&h);
        if (h.count() > 0) (to.*kSecondHistogramFields[i].member).Merge(SparseHistogram::Of(h));
      }
      // Only the state changes. The slot keeps its second, which is how a writer arriving late for
      // it learns that it has been folded.
      slot.state.store(kFree, std::memory_order_seq_cst);
    }
  }
  for (auto it = late_.begin(); it != late_.end() && it->first < folded_to;) {
    Second& to = series_[it->first];
    to.unix_s = it->first;
    AddCounts(&to, it->second.counts);
    for (size_t i = 0; i < it->second.histograms.size(); ++i) {
      const Histogram& h = it->second.histograms[i];
      if (h.count() > 0) (to.*kSecondHistogramFields[i].member).Merge(SparseHistogram::Of(h));
    }
    it = late_.erase(it);
  }
  // The calls in flight now, for the second now under way.
  const int64_t current = UnixSecondOf(Now());
  // This second is usually not folded yet; its counts are added to the same entry later, while a
  // newer in-flight reading replaces this one.
  Second& now = series_[current];
  now.unix_s = current;
  now.in_flight = InFlight();
}

void Recorder::StartFolding() {
  if (folder_) return;
  // With time 0 on a whole second, a tick at 10.2 s folds up to 8.7 s, so second 7 is the last
  // taken and writers have had time to leave it.
  folder_ = std::make_unique<Ticker>(std::chrono::seconds(1),
                                     [this] { FoldSeconds(Now() - 1'500'000'000); });
}

// Recording goes on meanwhile, so the sums may come from slightly different moments; they are
// exact once the recording threads have stopped.
void Recorder::AddShards(Run* out) const {
  {
    std::lock_guard<std::mutex> lock(shards_mu_);
    for (const auto& s : shards_) {
      for (size_t i = 0; i < kCounterCount; ++i) {
        out->counters.*kCounterFields[i].member += s->counters[i].load(std::memory_order_relaxed);
      }
      for (int c = 0; c < kStatusSlots; ++c) {
        out->counters.failed_by_code[c] += s->failed_by_code[c].load(std::memory_order_relaxed);
      }
      for (size_t i = 0; i < s->histograms.size(); ++i) {
        s->histograms[i].AddTo(&(out->*kLatencies[i].member));
      }
    }
  }
  std::lock_guard<std::mutex> lock(refusals_mu_);
  for (const auto& [text, n] : refusals_) out->refusals.push_back({text, n});
  SortRefusals(&out->refusals);
}

Run Recorder::Snapshot() const {
  Run out;
  AddShards(&out);
  ApplyRetractions(&out, false);
  return out;
}

// Seconds that hold nothing, such as those created just for an in-flight reading of zero, are
// judged by Empty and dropped.
void Recorder::TakeSeries(Run* out) {
  std::lock_guard<std::mutex> lock(series_mu_);
  out->series.reserve(series_.size());
  for (auto& [s, second] : series_) {
    if (!second.Empty()) out->series.push_back(std::move(second));
  }
  series_.clear();
}

Run Recorder::Finish(int64_t end_ns) {
  // The folder stops first, so that no tick adds to the series after it has been taken.
  if (folder_) folder_->Stop();
  // One second is added so that the second holding end_ns is folded too: an end at 105.3 gives the
  // limit 106.
  FoldSeconds(end_ns + 1'000'000'000);
  Run out;
  AddShards(&out);
  out.counters.unanswered = InFlight();
  out.start = start_wall_;
  out.end = start_wall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              std::chrono::nanoseconds(end_ns));
  out.wall_s = static_cast<double>(end_ns) / 1e9;
  out.active_s = static_cast<double>(ActiveNs()) / 1e9;
  // The seconds move out: the series is the largest thing a long run holds, and a copy of it
  // at the end would be the run's peak memory.
  TakeSeries(&out);
  // Runs last because it edits the totals and the series already gathered in `out`.
  ApplyRetractions(&out, true);
  return out;
}

}  // namespace report
