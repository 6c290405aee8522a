#include "report/files/merge.h"

#include <algorithm>
#include <map>

#include "report/model/format.h"

namespace report {
namespace {

// The shard as the errors name it: "shard 2/4 (run.json)" is left to the caller; this gives
// "shard 2/4".
std::string ShardName(const Run& run) {
  return "shard " + std::to_string(run.shard_index) + "/" + std::to_string(run.shard_count);
}

// What tells one run from another; empty when `a` and `b` are shards of the same run.
std::string Difference(const Run& a, const Run& b) {
  if (a.command != b.command) {
    return "command \"" + Printable(b.command) + "\" is not \"" + Printable(a.command) + "\"";
  }
  if (a.workload != b.workload) {
    return "workload \"" + Printable(b.workload) + "\" is not \"" + Printable(a.workload) + "\"";
  }
  if (a.loop == Loop::kClosed) {
    // Independent processes, each at its own rate: their plans add up where they line up.
    if (a.plan.stages.size() != b.plan.stages.size()) return "a rate plan of other stages";
    for (size_t i = 0; i < a.plan.stages.size(); ++i) {
      if (a.plan.stages[i].duration_ns != b.plan.stages[i].duration_ns) {
        return "a rate plan of another duration";
      }
    }
    return "";
  }
  if (a.shard_count != b.shard_count) return "a run of another number of shards";
  if (!(a.plan == b.plan)) return "another rate plan";
  if (a.seed != b.seed) return "another seed";
  return "";
}

void MergeRefusals(std::vector<RefusalCount>& into, const std::vector<RefusalCount>& from) {
  std::map<std::string, uint64_t, std::less<>> by_text;
  for (const RefusalCount& r : into) by_text[r.text] += r.count;
  for (const RefusalCount& r : from) by_text[r.text] += r.count;
  into.clear();
  for (auto& [text, count] : by_text) into.push_back({text, count});
  // Most frequent first, ties by text; the texts counted together last.
  std::stable_sort(into.begin(), into.end(), [](const RefusalCount& x, const RefusalCount& y) {
    const bool xo = x.text == kOtherText, yo = y.text == kOtherText;
    if (xo != yo) return yo;
    return x.count > y.count;
  });
}

void MergeSeries(std::vector<Second>& into, std::vector<Second>&& from) {
  std::vector<Second> out;
  out.reserve(std::max(into.size(), from.size()));
  auto a = std::make_move_iterator(into.begin());
  auto b = std::make_move_iterator(from.begin());
  const auto a_end = std::make_move_iterator(into.end());
  const auto b_end = std::make_move_iterator(from.end());
  while (a != a_end || b != b_end) {
    if (b == b_end || (a != a_end && a->unix_s < b->unix_s)) {
      out.push_back(*a++);
    } else if (a == a_end || b->unix_s < a->unix_s) {
      out.push_back(*b++);
    } else {
      Second s = *a++;
      Merge(&s, *b++);  // in flight too: the processes' calls in flight at the same second
      out.push_back(std::move(s));
    }
  }
  into = std::move(out);
}

}  // namespace

common::Error Merger::Add(Run shard) {
  const auto active_end =
      shard.start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(shard.active_s));
  if (runs_ == 0) {
    runs_ = 1;
    closed_runs_.emplace_back(shard.start, shard.node);
    active_end_ = active_end;
    first_name_ = ShardName(shard);
    shards_.push_back(shard.shard_index);
    nodes_.push_back(shard.node);
    merged_ = std::move(shard);
    return {};
  }
  const std::string name = ShardName(shard);
  if (const std::string why = Difference(merged_, shard); !why.empty()) {
    return common::Error::New("merge: " + name + " is of another run than " + first_name_ + ": " +
                              why);
  }
  Run& m = merged_;
  if (m.loop == Loop::kClosed) {
    // Side by side, two processes never start at the same nanosecond: that is one report twice.
    for (const auto& [start, node] : closed_runs_) {
      if (start == shard.start && node == shard.node) {
        return common::Error::New("merge: the run of " + Printable(node) + " that started at " +
                                  FormatTime(start) + " is there twice");
      }
    }
    closed_runs_.emplace_back(shard.start, shard.node);
    ++runs_;
    m.plan.start_rate += shard.plan.start_rate;
    for (size_t i = 0; i < m.plan.stages.size(); ++i) {
      m.plan.stages[i].target += shard.plan.stages[i].target;
    }
    m.active_s = std::max(m.active_s, shard.active_s);
  } else {
    const auto at = std::lower_bound(shards_.begin(), shards_.end(), shard.shard_index);
    if (at != shards_.end() && *at == shard.shard_index) {
      return common::Error::New("merge: " + name + " is there twice");
    }
    shards_.insert(at, shard.shard_index);
    ++runs_;
  }
  if (std::find(nodes_.begin(), nodes_.end(), shard.node) == nodes_.end()) {
    nodes_.push_back(shard.node);
  }
  m.max_inflight += shard.max_inflight;
  m.connections += shard.connections;
  m.keys += shard.keys;
  m.signer_threads += shard.signer_threads;
  m.commit_timeout_ns = std::max(m.commit_timeout_ns, shard.commit_timeout_ns);
  if (m.commit_tracking != shard.commit_tracking) mixed_tracking_ = true;
  m.commit_tracking = m.commit_tracking && shard.commit_tracking;
  m.start = std::min(m.start, shard.start);
  active_end_ = std::max(active_end_, active_end);
  m.end = std::max(m.end, shard.end);
  m.interrupted = m.interrupted || shard.interrupted;

  AddCounts(&m.counters, shard.counters);
  m.tool_cpu_s += shard.tool_cpu_s;
  m.cores += shard.cores;
  // The merge was tool-bound where any shard was: the shard's reasons, each named once.
  m.verdict.tool_bound = m.verdict.tool_bound || shard.verdict.tool_bound;
  for (std::string& reason : shard.verdict.reasons) {
    if (std::find(m.verdict.reasons.begin(), m.verdict.reasons.end(), reason) ==
        m.verdict.reasons.end()) {
      m.verdict.reasons.push_back(std::move(reason));
    }
  }
  if (m.watch.mode != shard.watch.mode && !shard.watch.mode.empty()) {
    m.watch.mode = m.watch.mode.empty() ? shard.watch.mode : "mixed";
  }
  m.watch.poll_ns = std::max(m.watch.poll_ns, shard.watch.poll_ns);
  m.watch.blocks_read += shard.watch.blocks_read;
  m.watch.max_blocks_behind = std::max(m.watch.max_blocks_behind, shard.watch.max_blocks_behind);
  m.watch.chain_changes += shard.watch.chain_changes;
  m.watch.commits_returned += shard.watch.commits_returned;
  m.watch.lag.Merge(shard.watch.lag);

  for (const HistogramField& f : kHistogramFields) (m.*f.member).Merge(shard.*f.member);
  MergeRefusals(m.refusals, shard.refusals);
  MergeSeries(m.series, std::move(shard.series));
  return {};
}

Run Merger::Finish(Run run) const {
  run.shard_index = 0;
  run.shard_count = 1;
  // A single shard keeps the wall and active time it measured itself; closed-loop runs, each
  // at its own pace, keep the longest schedule any of them went through.
  if (runs_ > 1) {
    run.wall_s = std::chrono::duration<double>(run.end - run.start).count();
    if (run.loop == Loop::kOpen) {
      run.active_s = std::chrono::duration<double>(active_end_ - run.start).count();
    }
  }
  run.thresholds.clear();
  for (size_t i = 1; i < nodes_.size(); ++i) run.node += "," + nodes_[i];
  // The shard flag of one shard does not describe the whole run.
  std::vector<std::string> args;
  for (size_t i = 0; i < run.arguments.size(); ++i) {
    const std::string& a = run.arguments[i];
    if (a == "--shard" || a == "--start-at") {
      ++i;
      continue;
    }
    if (a.rfind("--shard=", 0) == 0 || a.rfind("--start-at=", 0) == 0) continue;
    args.push_back(a);
  }
  run.arguments = std::move(args);
  return run;
}

std::vector<std::string> Merger::Warnings() const {
  std::vector<std::string> out;
  const int count = merged_.shard_count;
  std::vector<int> missing;
  for (int i = 0, k = 0; i < count; ++i) {
    if (k < static_cast<int>(shards_.size()) && shards_[k] == i) {
      ++k;
    } else {
      missing.push_back(i);
    }
  }
  for (int i : missing) {
    out.push_back("merge: warning: shard " + std::to_string(i) + "/" + std::to_string(count) +
                  " is missing; the merge holds " + std::to_string(shards_.size()) + " of " +
                  std::to_string(count) + " shards");
  }
  if (mixed_tracking_) {
    out.push_back(
        "merge: warning: some shards followed the node's blocks and some did not; "
        "the commits of the merge are those of the shards that did");
  }
  return out;
}

ThresholdInput ThresholdInputOf(const Run& run) {
  const Counters& c = run.counters;
  return {.offered = c.offered,
          .sent = c.sent,
          .dropped = c.dropped,
          .accepted = c.accepted,
          .refused = c.refused,
          .failed = c.failed,
          .committed = c.committed,
          .not_committed = c.not_committed,
          .not_sent = c.not_sent,
          .tool_bound = run.loop == Loop::kOpen ? std::optional<bool>(run.verdict.tool_bound)
                                                : std::nullopt,
          .wall_s = run.wall_s,
          .response = &run.response,
          .service = &run.service,
          .commit = run.commit_tracking ? &run.commit : nullptr};
}

}  // namespace report
