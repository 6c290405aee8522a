#include "report/files/merge.h"

#include <algorithm>
#include <map>
#include <type_traits>
#include <variant>

#include "common/overloaded.h"
#include "report/model/catalogue.h"
#include "report/model/format.h"
#include "report/model/verdict.h"

namespace report {
namespace {

// The shard as the errors name it: "shard 2/4 (run.json)" is left to the caller; this gives
// "shard 2/4".
std::string ShardName(const Run& run) {
  return "shard " + std::to_string(run.shard_index) + "/" + std::to_string(run.shard_count);
}

using common::Overloaded;

// The member a field names, whatever its type.
template <typename T, typename S>
using MemberOf = std::remove_cvref_t<decltype(std::declval<S&>().*std::declval<T>())>;

// What tells one run from another, by the kSetupFields that must agree; empty when `a` and `b`
// are shards of the same run (or closed-loop runs side by side of the same command).
std::string Difference(const Run& a, const Run& b) {
  const bool open = a.loop == Loop::kOpen;
  for (const SetupField& f : kSetupFields) {
    std::string why = std::visit(
        Overloaded{[&](RatePlan RunSetup::*m) -> std::string {
                     if (f.merge != MergeRule::kPlan) return "";
                     const RatePlan &pa = a.*m, &pb = b.*m;
                     if (open) return pa == pb ? "" : "another rate plan";
                     // Independent processes, each at its own rate: their plans add up where they
                     // line up.
                     if (pa.stages.size() != pb.stages.size()) return "a rate plan of other stages";
                     for (size_t i = 0; i < pa.stages.size(); ++i) {
                       if (pa.stages[i].duration_ns != pb.stages[i].duration_ns) {
                         return "a rate plan of another duration";
                       }
                     }
                     return "";
                   },
                   [&](ShardMembers m) -> std::string {
                     return open && a.*m.count != b.*m.count ? "a run of another number of shards"
                                                             : "";
                   },
                   [&](auto m) -> std::string {
                     const bool must =
                         f.merge == MergeRule::kSame || (open && f.merge == MergeRule::kSameOpen);
                     if (!must || a.*m == b.*m) return "";
                     using T = MemberOf<decltype(m), const RunSetup>;
                     if constexpr (std::is_same_v<T, std::string>) {
                       return std::string(f.name) + " \"" + Printable(b.*m) + "\" is not \"" +
                              Printable(a.*m) + "\"";
                     } else if constexpr (std::is_same_v<T, Loop>) {
                       return std::string(f.name) + " \"" + std::string(LoopName(b.*m)) +
                              "\" is not \"" + std::string(LoopName(a.*m)) + "\"";
                     } else {
                       return "another " + std::string(f.name);
                     }
                   }},
        f.member);
    if (!why.empty()) return why;
  }
  return "";
}

// Adds the values of the MergeRule::kList fields of `s` to `lists` (one list per field), each
// value once; Merger::Finish joins them.
void AddToLists(const RunSetup& s, std::vector<std::string>* lists) {
  for (size_t i = 0; i < std::size(kSetupFields); ++i) {
    const SetupField& f = kSetupFields[i];
    if (f.merge != MergeRule::kList) continue;
    const std::string& v = s.*std::get<std::string RunSetup::*>(f.member);
    if (!v.empty() && std::find(lists[i].begin(), lists[i].end(), v) == lists[i].end()) {
      lists[i].push_back(v);
    }
  }
}

// Combines what `shard` ran with into `m` by each field's rule (the kList fields with
// AddToLists); `*mixed` is set when a kAll field differs.
void MergeSetup(RunSetup& m, const RunSetup& shard, std::vector<std::string>* lists, bool* mixed) {
  AddToLists(shard, lists);
  const bool open = m.loop == Loop::kOpen;
  for (size_t i = 0; i < std::size(kSetupFields); ++i) {
    const SetupField& f = kSetupFields[i];
    std::visit(Overloaded{[&](RatePlan RunSetup::*p) {
                            if (open || f.merge != MergeRule::kPlan) return;
                            (m.*p).start_rate += (shard.*p).start_rate;
                            for (size_t k = 0; k < (m.*p).stages.size(); ++k) {
                              (m.*p).stages[k].target += (shard.*p).stages[k].target;
                            }
                          },
                          [&](ShardMembers) {},
                          [&](auto p) {
                            using T = MemberOf<decltype(p), RunSetup>;
                            auto& to = m.*p;
                            const auto& from = shard.*p;
                            if constexpr (std::is_same_v<T, bool>) {
                              if (f.merge != MergeRule::kAll) return;
                              if (to != from) *mixed = true;
                              to = to && from;
                            } else if constexpr (std::is_arithmetic_v<T>) {
                              if (f.merge == MergeRule::kSum) to += from;
                              if (f.merge == MergeRule::kMax) to = std::max(to, from);
                            }
                          }},
               f.member);
  }
}

void MergeWatch(Watch& m, const Watch& shard) {
  for (const WatchField& f : kWatchFields) {
    std::visit(Overloaded{[&](Histogram Watch::*p) { (m.*p).Merge(shard.*p); },
                          [&](std::string Watch::*p) {
                            if (m.*p != shard.*p && !(shard.*p).empty()) {
                              m.*p = (m.*p).empty() ? shard.*p : "mixed";
                            }
                          },
                          [&](auto p) {
                            if (f.merge == MergeRule::kSum) m.*p += shard.*p;
                            if (f.merge == MergeRule::kMax) m.*p = std::max(m.*p, shard.*p);
                          }},
               f.member);
  }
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
    for (std::vector<std::string>& list : lists_) list.clear();
    AddToLists(shard, lists_.data());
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
    m.active_s = std::max(m.active_s, shard.active_s);
  } else {
    const auto at = std::lower_bound(shards_.begin(), shards_.end(), shard.shard_index);
    if (at != shards_.end() && *at == shard.shard_index) {
      return common::Error::New("merge: " + name + " is there twice");
    }
    shards_.insert(at, shard.shard_index);
    ++runs_;
  }
  MergeSetup(m, shard, lists_.data(), &mixed_tracking_);
  m.start = std::min(m.start, shard.start);
  active_end_ = std::max(active_end_, active_end);
  m.end = std::max(m.end, shard.end);
  m.interrupted = m.interrupted || shard.interrupted;

  AddCounts(&m.counters, shard.counters);
  m.tool_cpu_s += shard.tool_cpu_s;
  m.cores += shard.cores;
  // The merge was tool-bound where any shard was: the shard's reasons, each named once.
  m.verdict.tool_bound = m.verdict.tool_bound || shard.verdict.tool_bound;
  for (LimitReached& l : shard.verdict.limits) {
    if (std::find(m.verdict.limits.begin(), m.verdict.limits.end(), l) == m.verdict.limits.end()) {
      m.verdict.limits.push_back(std::move(l));
    }
  }
  MergeWatch(m.watch, shard.watch);

  for (const LatencyField& f : kLatencies) (m.*f.member).Merge(shard.*f.member);
  for (const KeyedDimension& d : kKeyedDimensions) MergeKeyed(&(m.*d.member), shard.*d.member);
  m.verdict.standout = StandoutNode(m).value_or("");  // of the nodes' figures added up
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
  for (size_t i = 0; i < std::size(kSetupFields); ++i) {
    const SetupField& f = kSetupFields[i];
    if (f.merge != MergeRule::kList) continue;
    std::string joined;
    for (const std::string& v : lists_[i])
      joined += (joined.empty() ? "" : std::string(f.separator)) + v;
    run.*std::get<std::string RunSetup::*>(f.member) = std::move(joined);
  }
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

}  // namespace report
