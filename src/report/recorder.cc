#include "report/recorder.h"

#include <time.h>

#include <algorithm>
#include <utility>

namespace report {

namespace internal {
thread_local constinit ShardCache shard_cache;
}  // namespace internal

namespace {

std::atomic<uint64_t> next_recorder_id{1};

// At most `max` bytes of `text`, not ending inside a UTF-8 sequence.
std::string_view CutText(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

}  // namespace

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

Recorder::Recorder(bool sample_series)
    : id_(next_recorder_id.fetch_add(1)),
      start_ns_(NowNs()),
      start_(std::chrono::system_clock::now()),
      last_sample_ns_(start_ns_) {
  if (sample_series) {
    sampler_ = std::make_unique<Ticker>(std::chrono::seconds(1), [this] { SampleSeries(); });
  }
}

Recorder::~Recorder() {
  if (sampler_) sampler_->Stop();
}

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

void Recorder::RecordRefused(std::string_view msg, int64_t latency_ns, int64_t lag_ns) {
  Shard& s = LocalShard();
  Bump(s.refused);
  s.latency.Record(latency_ns);
  s.lag.Record(lag_ns);
  const std::string_view text = CutText(msg, kMaxRefusalLength);
  std::lock_guard<std::mutex> lock(refusals_mu_);
  auto it = refusals_.find(text);
  if (it != refusals_.end()) {
    ++it->second;
  } else if (refusals_.size() < kMaxRefusalTexts) {
    refusals_.emplace(text, 1);
  } else {
    ++other_refusals_;
  }
}

Totals Recorder::Snapshot() const {
  Totals t;
  std::lock_guard<std::mutex> lock(shards_mu_);
  for (const auto& s : shards_) {
    t.accepted += s->accepted.load(std::memory_order_relaxed);
    t.refused += s->refused.load(std::memory_order_relaxed);
    for (int code = 0; code < kStatusSlots; ++code) {
      const uint64_t n = s->failed_by_code[code].load(std::memory_order_relaxed);
      t.failed_by_code[code] += n;
      t.failed += n;
    }
    s->latency.AddTo(&t.latency);
    s->lag.AddTo(&t.lag);
    s->preparation.AddTo(&t.preparation);
  }
  return t;
}

void Recorder::SampleSeries() {
  std::lock_guard<std::mutex> lock(series_mu_);
  TakeStep(/*last=*/false);
}

void Recorder::TakeStep(bool last) {
  const int64_t now_ns = NowNs();
  Totals now = Snapshot();
  // The last step only when it holds calls or a noticeable time, not a sliver after a tick.
  const bool sliver =
      last && now_ns - last_sample_ns_ < 1'000'000 && now.calls() == last_sample_.calls();
  SeriesPoint p;
  p.t_s = (now_ns - start_ns_) / 1e9;
  p.span_s = (now_ns - last_sample_ns_) / 1e9;
  p.accepted = now.accepted - last_sample_.accepted;
  p.refused = now.refused - last_sample_.refused;
  p.failed = now.failed - last_sample_.failed;
  p.calls = p.accepted + p.refused + p.failed;
  const Histogram step = now.latency.Since(last_sample_.latency);
  p.p50_ns = step.Percentile(0.50);
  p.p99_ns = step.Percentile(0.99);
  if (sliver) {
    // nothing to show
  } else if (series_.size() < kMaxSeriesPoints) {
    series_.push_back(p);
  } else {
    series_truncated_ = true;
  }
  last_sample_ = std::move(now);
  last_sample_ns_ = now_ns;
}

std::vector<RefusalCount> Recorder::Refusals() const {
  std::vector<RefusalCount> out;
  std::lock_guard<std::mutex> lock(refusals_mu_);
  for (const auto& [text, count] : refusals_) out.push_back({text, count});
  std::stable_sort(out.begin(), out.end(),
                   [](const RefusalCount& a, const RefusalCount& b) { return a.count > b.count; });
  if (other_refusals_ > 0) out.push_back({std::string(kOtherText), other_refusals_});
  return out;
}

RunRecord Recorder::Finish() {
  if (sampler_) sampler_->Stop();
  RunRecord run;
  run.start = start_;
  run.end = std::chrono::system_clock::now();
  std::lock_guard<std::mutex> lock(series_mu_);
  TakeStep(/*last=*/true);
  run.wall_s = (last_sample_ns_ - start_ns_) / 1e9;
  run.schedule_s = schedule_ns_.load(std::memory_order_relaxed) / 1e9;
  run.totals = last_sample_;
  run.refusals = Refusals();
  run.series = series_;
  run.series_truncated = series_truncated_;
  return run;
}

}  // namespace report
