#include "bench/keyed_recorder.h"

#include <algorithm>

namespace bench {

KeyedRecorder::KeyedRecorder(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    keys_.push_back(std::make_unique<Key>());
    keys_.back()->figures.key = key;
  }
}

void KeyedRecorder::Dropped(int key) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  report::Counters& c = keys_[key]->figures.figures.counters;
  ++c.offered;
  ++c.dropped;
}

void KeyedRecorder::Sent(int key) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  ++keys_[key]->figures.figures.counters.sent;
}

void KeyedRecorder::SentArrival(int key, int64_t due_ns, int64_t sent_ns, bool signing_late) {
  const int64_t lateness = std::max<int64_t>(0, sent_ns - due_ns);
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  report::Figures& f = keys_[key]->figures.figures;
  ++f.counters.offered;
  ++f.counters.sent;
  f.lateness.Record(lateness);
  if (lateness > report::kLateThresholdNs) {
    ++f.counters.late;
    if (signing_late) ++f.counters.late_due_to_signing;
  }
}

void KeyedRecorder::Rerouted(int key) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  ++keys_[key]->figures.figures.counters.rerouted;
}

void KeyedRecorder::Answered(int key, report::Outcome outcome, int code, int64_t response_ns,
                             int64_t service_ns) {
  Key& k = *keys_[key];
  std::lock_guard<std::mutex> lock(k.mu);
  report::Figures& f = k.figures.figures;
  switch (outcome) {
    case report::Outcome::kAccepted:
      ++f.counters.accepted;
      break;
    case report::Outcome::kRefused:
      ++f.counters.refused;
      break;
    case report::Outcome::kFailed:
      ++f.counters.failed;
      ++f.counters.failed_by_code[report::StatusSlot(code)];
      break;
  }
  f.response.Record(response_ns);
  f.service.Record(service_ns);
}

void KeyedRecorder::InDoubt(int key) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  ++keys_[key]->figures.figures.counters.in_doubt;
}

void KeyedRecorder::StaleRead(int key, int64_t ns) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  ++keys_[key]->figures.figures.counters.stale_reads;
  keys_[key]->figures.figures.staleness.Record(ns);
}

void KeyedRecorder::Tracked(int key) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  ++keys_[key]->figures.figures.counters.not_committed;
}

void KeyedRecorder::Committed(int key, int64_t commit_ns, int64_t commit_block_ns) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  report::Figures& f = keys_[key]->figures.figures;
  if (f.counters.not_committed > 0) --f.counters.not_committed;
  ++f.counters.committed;
  f.commit.Record(commit_ns);
  f.commit_block.Record(commit_block_ns);
}

void KeyedRecorder::Retract(int key, int64_t commit_ns, int64_t commit_block_ns) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  report::Figures& f = keys_[key]->figures.figures;
  if (f.counters.committed == 0) return;
  --f.counters.committed;
  ++f.counters.not_committed;
  f.commit.Remove(commit_ns);
  f.commit_block.Remove(commit_block_ns);
}

void KeyedRecorder::SeenOnNode(int key, int64_t commit_ns, std::optional<int64_t> propagation_ns) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  report::Figures& f = keys_[key]->figures.figures;
  ++f.counters.committed;
  f.commit.Record(commit_ns);
  if (propagation_ns) f.propagation.Record(*propagation_ns);
}

void KeyedRecorder::UnseenOnNode(int key, int64_t commit_ns,
                                 std::optional<int64_t> propagation_ns) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  report::Figures& f = keys_[key]->figures.figures;
  if (f.counters.committed == 0) return;
  --f.counters.committed;
  f.commit.Remove(commit_ns);
  if (propagation_ns) f.propagation.Remove(*propagation_ns);
}

void KeyedRecorder::HeightLag(int key, int64_t blocks) {
  std::lock_guard<std::mutex> lock(keys_[key]->mu);
  report::Counters& c = keys_[key]->figures.figures.counters;
  ++c.height_lag_polls;
  c.height_lag_blocks += static_cast<uint64_t>(std::max<int64_t>(0, blocks));
}

std::vector<report::KeyedFigures> KeyedRecorder::Take() const {
  std::vector<report::KeyedFigures> out;
  for (const auto& k : keys_) {
    std::lock_guard<std::mutex> lock(k->mu);
    out.push_back(k->figures);
  }
  return out;
}

}  // namespace bench
