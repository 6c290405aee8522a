#include "bench/recorder.h"

#include <algorithm>

#include "report/recorder.h"

namespace bench {
namespace {

constexpr size_t kMaxRefusalTexts = report::Recorder::kMaxRefusalTexts;
constexpr size_t kMaxRefusalLength = report::Recorder::kMaxRefusalLength;

std::string_view CutText(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

}  // namespace

Recorder::Recorder(std::chrono::system_clock::time_point start_wall, int64_t start_mono_ns)
    : start_wall_(start_wall),
      start_wall_ns_(
          std::chrono::duration_cast<std::chrono::nanoseconds>(start_wall.time_since_epoch())
              .count()),
      start_mono_ns_(start_mono_ns),
      folded_to_s_(INT64_MIN) {}

Recorder::~Recorder() = default;

int64_t Recorder::Now() const { return report::NowNs() - start_mono_ns_; }

int64_t Recorder::UnixSecondOf(int64_t t_ns) const {
  const int64_t wall = start_wall_ns_ + t_ns;
  return wall >= 0 ? wall / 1'000'000'000 : (wall - 999'999'999) / 1'000'000'000;
}

Recorder::Lane* Recorder::NewLane() {
  std::lock_guard<std::mutex> lock(lanes_mu_);
  lanes_.push_back(std::unique_ptr<Lane>(new Lane(this)));
  return lanes_.back().get();
}

void Recorder::AddInFlight(int64_t delta) {
  const uint64_t now = in_flight_.fetch_add(static_cast<uint64_t>(delta)) + delta;
  if (observer_ != nullptr) observer_->OnInFlight(now);
}

Recorder::Lane::Second& Recorder::Lane::At(int64_t t_ns) {
  const int64_t s = owner_->UnixSecondOf(t_ns);
  auto [it, added] = seconds_.try_emplace(s);
  if (added) {
    if (spare_.empty()) {
      it->second = std::make_unique<Second>();
    } else {
      it->second = std::move(spare_.back());
      spare_.pop_back();
    }
    it->second->counts.unix_s = s;
  }
  return *it->second;
}

void Recorder::Lane::Offered(int64_t due_ns) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++counters_.offered;
    ++At(due_ns).counts.offered;
  }
  if (Observer* o = owner_->observer_) o->OnOffered();
}

void Recorder::Lane::Dropped(int64_t due_ns) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++counters_.dropped;
    ++At(due_ns).counts.dropped;
  }
  if (Observer* o = owner_->observer_) o->OnDropped();
}

void Recorder::Lane::Sent(int64_t due_ns, int64_t sent_ns, bool signing_late) {
  const int64_t lateness = std::max<int64_t>(0, sent_ns - due_ns);
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++counters_.sent;
    lateness_.Record(lateness);
    if (lateness > report::kLateThresholdNs) {
      ++counters_.late;
      if (signing_late) ++counters_.late_due_to_signing;
    }
    ++At(sent_ns).counts.sent;
  }
  if (Observer* o = owner_->observer_) o->OnSent(lateness);
}

void Recorder::Lane::Answered(Outcome outcome, int code, std::string_view refusal, int64_t due_ns,
                              int64_t sent_ns, int64_t done_ns) {
  const int64_t response = done_ns - due_ns;
  const int64_t service = done_ns - sent_ns;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Second& second = At(done_ns);
    switch (outcome) {
      case Outcome::kAccepted:
        ++counters_.accepted;
        ++second.counts.accepted;
        break;
      case Outcome::kRefused: {
        ++counters_.refused;
        ++second.counts.refused;
        const std::string_view text = CutText(refusal, kMaxRefusalLength);
        auto it = refusals_.find(text);
        if (it != refusals_.end()) {
          ++it->second;
        } else if (refusals_.size() < kMaxRefusalTexts) {
          refusals_.emplace(text, 1);
        } else {
          ++refusals_[std::string(report::kOtherText)];
        }
        break;
      }
      case Outcome::kFailed:
        ++counters_.failed;
        ++counters_.failed_by_code[code >= 0 && code < report::kStatusCodes ? code
                                                                            : report::kStatusCodes];
        ++second.counts.failed;
        break;
    }
    response_.Record(response);
    service_.Record(service);
    second.response.Record(response);
    second.service.Record(service);
  }
  if (Observer* o = owner_->observer_) o->OnAnswered(outcome, code, response, service);
}

void Recorder::Lane::Committed(int64_t due_ns, int64_t sent_ns, int64_t seen_ns,
                               int64_t block_time_s) {
  const int64_t commit = seen_ns - due_ns;
  const int64_t sent_unix_ns = owner_->start_wall_ns_ + sent_ns;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++counters_.committed;
    commit_.Record(commit);
    commit_block_.Record(block_time_s * 1'000'000'000 - sent_unix_ns);
    Second& second = At(seen_ns);
    ++second.counts.committed;
    second.commit.Record(commit);
  }
  if (Observer* o = owner_->observer_) o->OnCommitted(commit);
}

void Recorder::Lane::Signed(int64_t ns) {
  std::lock_guard<std::mutex> lock(mu_);
  signing_.Record(ns);
}

void Recorder::FoldSeconds(int64_t t_ns) {
  const int64_t limit = UnixSecondOf(t_ns);
  // The ended seconds leave their lanes under the lanes' locks, which the recording threads
  // take for every event, and are added up after.
  std::vector<std::pair<Lane*, std::unique_ptr<Lane::Second>>> ended;
  {
    std::lock_guard<std::mutex> lanes_lock(lanes_mu_);
    for (const auto& lane : lanes_) {
      std::lock_guard<std::mutex> lock(lane->mu_);
      auto end = lane->seconds_.lower_bound(limit);
      for (auto it = lane->seconds_.begin(); it != end; ++it) {
        ended.emplace_back(lane.get(), std::move(it->second));
      }
      lane->seconds_.erase(lane->seconds_.begin(), end);
    }
  }
  // The lanes' parts of each second, added up in the first lane's.
  std::map<int64_t, Lane::Second*> by_second;
  for (const auto& [lane, second] : ended) {
    auto [it, added] = by_second.try_emplace(second->counts.unix_s, second.get());
    if (added) continue;
    Lane::Second& to = *it->second;
    report::AddCounts(&to.counts, second->counts);
    to.response.Merge(second->response);
    to.service.Merge(second->service);
    to.commit.Merge(second->commit);
  }
  {
    std::lock_guard<std::mutex> lock(series_mu_);
    for (const auto& [s, second] : by_second) {
      report::BenchSecond& to = series_[s];
      to.unix_s = s;
      report::AddCounts(&to, second->counts);
      to.response.Merge(report::SparseHistogram::Of(second->response));
      to.service.Merge(report::SparseHistogram::Of(second->service));
      to.commit.Merge(report::SparseHistogram::Of(second->commit));
    }
    // The calls in flight now, for the second now under way.
    const int64_t current = UnixSecondOf(Now());
    report::BenchSecond& now = series_[current];
    now.unix_s = current;
    now.in_flight = InFlight();
    folded_to_s_ = std::max(folded_to_s_, limit);
  }
  for (auto& [lane, second] : ended) {
    *second = Lane::Second{};
    std::lock_guard<std::mutex> lane_lock(lane->mu_);
    if (lane->spare_.size() < Lane::kSpareSeconds) lane->spare_.push_back(std::move(second));
  }
}

void Recorder::AddLanes(report::BenchRecord* out) const {
  std::map<std::string, uint64_t, std::less<>> refusals;
  std::lock_guard<std::mutex> lanes_lock(lanes_mu_);
  for (const auto& lane : lanes_) {
    std::lock_guard<std::mutex> lock(lane->mu_);
    report::AddCounts(&out->counters, lane->counters_);
    out->response.Merge(lane->response_);
    out->service.Merge(lane->service_);
    out->lateness.Merge(lane->lateness_);
    out->signing.Merge(lane->signing_);
    out->commit.Merge(lane->commit_);
    out->commit_block.Merge(lane->commit_block_);
    for (const auto& [text, n] : lane->refusals_) refusals[text] += n;
  }
  uint64_t other = 0;
  for (auto& [text, n] : refusals) {
    if (text == report::kOtherText) {
      other += n;
    } else {
      out->refusals.push_back({text, n});
    }
  }
  std::stable_sort(out->refusals.begin(), out->refusals.end(),
                   [](const auto& a, const auto& b) { return a.count > b.count; });
  // Lanes may each keep different texts; more than the limit in all count as others.
  while (out->refusals.size() > kMaxRefusalTexts) {
    other += out->refusals.back().count;
    out->refusals.pop_back();
  }
  if (other > 0) out->refusals.push_back({std::string(report::kOtherText), other});
}

report::BenchRecord Recorder::Snapshot() const {
  report::BenchRecord out;
  AddLanes(&out);
  return out;
}

report::BenchRecord Recorder::Finish(int64_t end_ns, uint64_t not_committed) {
  FoldSeconds(end_ns + 1'000'000'000);
  report::BenchRecord out;
  AddLanes(&out);
  out.counters.not_committed = not_committed;
  out.counters.unanswered = InFlight();
  out.start = start_wall_;
  out.end = start_wall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              std::chrono::nanoseconds(end_ns));
  out.wall_s = static_cast<double>(end_ns) / 1e9;
  // The seconds move out: the series is the largest thing a long run holds, and a copy of
  // it at the end would be the run's peak memory.
  std::lock_guard<std::mutex> lock(series_mu_);
  out.series.reserve(series_.size());
  for (auto& [s, second] : series_) {
    const bool empty = second.offered == 0 && second.sent == 0 && second.dropped == 0 &&
                       second.accepted == 0 && second.refused == 0 && second.failed == 0 &&
                       second.committed == 0 && second.in_flight == 0;
    if (!empty) out.series.push_back(std::move(second));
  }
  series_.clear();
  return out;
}

}  // namespace bench
