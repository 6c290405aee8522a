#include "capacity/search.h"

#include <algorithm>
#include <cmath>

namespace capacity {
namespace {

// A bisection point: whole arrivals a second from 10/s on, so the rates read as they were run.
double Midpoint(double low, double high) {
  const double mid = (low + high) / 2;
  return mid >= 10 ? std::round(mid) : mid;
}

// A committed rate as a rate to try: whole arrivals a second from 10/s on, never above it.
double Whole(double rate) { return rate >= 10 ? std::floor(rate) : rate; }

class Searcher {
 public:
  Searcher(const SearchSettings& s, const TrialFunction& trial) : s_(s), trial_(trial) {}

  SearchAnswer Run() {
    // Bracket: double until a rate fails or the tool is the limit.
    for (double rate = s_.min_rate;; rate = std::min(rate * 2, s_.max_rate)) {
      const TrialResult r = TryRate(rate, Phase::kBracket);
      if (r.outcome == TrialOutcome::kStopped) return Interrupted();
      if (r.outcome != TrialOutcome::kPass) {
        Bound(r, rate);
        break;
      }
      held_ = rate;
      if (rate >= s_.max_rate) break;
    }
    if (held_ == 0) return upper_is_tool_ ? ToolBound() : Finish(SearchResult::kBelowMin);
    // Bisect: the upper end is a failure of the node or the tool's limit, whichever came last;
    // a doubling that went past the tool's ceiling may still find the node's below it. What
    // the node committed when it could not keep up is tried first.
    while (Top() > 0 && !Narrow(held_, Top(), s_.precision)) {
      const bool jump = ceiling_ > held_ && ceiling_ < upper_;
      const double next = jump ? Whole(ceiling_) : Midpoint(held_, Top());
      if (next <= held_ || next >= upper_) break;
      const TrialResult r = TryRate(next, Phase::kBisect);
      if (r.outcome == TrialOutcome::kStopped) return Interrupted();
      if (r.outcome == TrialOutcome::kPass) {
        held_ = next;
      } else {
        Bound(r, next);
      }
    }
    if (upper_is_tool_) return ToolBound();
    const SearchResult found = upper_ > 0 ? SearchResult::kCapacity : SearchResult::kAboveMax;
    if (!s_.confirm) return Answered(found, held_, false);
    // Confirm, stepping down from the rate that held.
    double candidate = held_;
    for (int n = 0; n < s_.max_confirms; ++n) {
      // Run again only when the tool was the limit: a failure of the node steps down.
      TrialResult r{TrialOutcome::kToolBound, 0};
      for (int attempt = 0; attempt <= s_.retries && r.outcome == TrialOutcome::kToolBound;
           ++attempt) {
        r = Try({candidate, Phase::kConfirm, attempt});
      }
      if (r.outcome == TrialOutcome::kPass) {
        return Answered(candidate < held_ ? SearchResult::kCapacity : found, candidate, true);
      }
      if (r.outcome == TrialOutcome::kStopped) return Interrupted();
      Bound(r, candidate);
      if (upper_is_tool_) return ToolBound();
      if (candidate <= s_.min_rate) return Finish(SearchResult::kBelowMin);
      // Down to what the node committed, when it said; else a precision step.
      candidate = r.bound > 0 && r.bound < candidate ? std::max(s_.min_rate, Whole(r.bound))
                                                     : StepDown(candidate);
    }
    return Finish(SearchResult::kUnconfirmed);
  }

 private:
  // The next rate to confirm below `rate`, which failed: `precision` lower, rounded as the
  // bisection rounds, and never below min_rate.
  double StepDown(double rate) const {
    double lower = rate * (1 - s_.precision);
    if (lower >= 10) lower = std::round(lower);
    if (lower >= rate) lower = rate - 1;
    return std::max(s_.min_rate, lower);
  }

  TrialResult Try(const TrialRequest& request) {
    TrialResult r = trial_(request);
    if (r.outcome != TrialOutcome::kFail) r.bound = 0;
    answer_.steps.push_back({request, r});
    if (r.outcome == TrialOutcome::kPass) passes_.push_back(request.rate);
    return r;
  }

  // The rate in a bracketing or bisecting phase, with its reruns: a pass when any run passed;
  // else a failure when any run failed with the tool measuring the node (bounded by the most
  // any of them committed: a bad second only lowers it); else tool-bound.
  TrialResult TryRate(double rate, Phase phase) {
    TrialResult out{TrialOutcome::kToolBound, 0};
    for (int attempt = 0; attempt <= s_.retries; ++attempt) {
      const TrialResult r = Try({rate, phase, attempt});
      if (r.outcome == TrialOutcome::kPass || r.outcome == TrialOutcome::kStopped) return r;
      if (r.outcome == TrialOutcome::kFail) {
        // A failure without a bound leaves none: the node failed for another reason too.
        out.bound = out.outcome == TrialOutcome::kFail && (out.bound == 0 || r.bound == 0)
                        ? 0
                        : std::max(out.bound, r.bound);
        out.outcome = TrialOutcome::kFail;
      }
    }
    return out;
  }

  // The upper end of the bracket: the lowest rate that did not hold, or the ceiling when it is
  // lower; 0 while there is neither. A ceiling within a precision step below a rate that held
  // is that rate, give or take the count's noise: the bracket closes there. One further below
  // is not a bound (a node that commits less when overloaded than it held): it is left alone.
  double Top() const {
    if (ceiling_ == 0 || ceiling_ < held_ * (1 - s_.precision)) return upper_;
    const double ceiling = std::max(ceiling_, held_);
    return upper_ > 0 ? std::min(upper_, ceiling) : ceiling;
  }

  // The highest rate below `limit` that passed a trial, or 0.
  double HeldBelow(double limit) const {
    double best = 0;
    for (double r : passes_) {
      if (r < limit) best = std::max(best, r);
    }
    return best;
  }

  // A failure of the node or the tool's limit at `rate`: the new upper end of the bracket.
  void Bound(const TrialResult& r, double rate) {
    upper_ = rate;
    upper_is_tool_ = r.outcome == TrialOutcome::kToolBound;
    if (!upper_is_tool_) failed_ = rate;
    if (r.bound > 0) ceiling_ = ceiling_ > 0 ? std::min(ceiling_, r.bound) : r.bound;
  }

  SearchAnswer Answered(SearchResult result, double rate, bool confirmed) {
    answer_.result = result;
    answer_.rate = rate;
    answer_.confirmed = confirmed;
    answer_.held = rate;
    answer_.failed = failed_;
    return Done();
  }

  // The tool was the limit at upper_: what held below it is all that is known of the node.
  SearchAnswer ToolBound() {
    answer_.result = SearchResult::kToolBound;
    answer_.tool_bound_at = upper_;
    answer_.held = HeldBelow(upper_);
    answer_.failed = failed_ > upper_ ? failed_ : 0;
    return Done();
  }

  // The answer, with the ceiling when it bounded the bracket above what held.
  SearchAnswer Done() {
    answer_.ceiling = ceiling_ >= answer_.held * (1 - s_.precision) ? ceiling_ : 0;
    return std::move(answer_);
  }

  SearchAnswer Interrupted() {
    answer_.result = SearchResult::kInterrupted;
    answer_.held = held_;
    answer_.failed = failed_;
    return Done();
  }

  // A search that ends without an answer: the lowest rate that failed, and what held below it.
  SearchAnswer Finish(SearchResult result) {
    answer_.result = result;
    answer_.failed = failed_;
    answer_.held = HeldBelow(failed_);
    return Done();
  }

  const SearchSettings& s_;
  const TrialFunction& trial_;
  double held_ = 0;             // the highest rate that held, bracketing and bisecting
  double upper_ = 0;            // the upper end of the bracket; 0 while there is none
  bool upper_is_tool_ = false;  // whether upper_ is where the tool was the limit
  double failed_ = 0;   // the last rate that failed with the tool measuring the node; 0: none
  double ceiling_ = 0;  // the lowest rate a failure by throughput committed; 0: none
  std::vector<double> passes_;
  SearchAnswer answer_;
};

}  // namespace

std::string_view PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kBracket:
      return "bracket";
    case Phase::kBisect:
      return "bisect";
    case Phase::kConfirm:
      return "confirm";
  }
  return "";
}

std::string_view OutcomeName(TrialOutcome outcome) {
  switch (outcome) {
    case TrialOutcome::kPass:
      return "pass";
    case TrialOutcome::kFail:
      return "fail";
    case TrialOutcome::kToolBound:
      return "tool-bound";
    case TrialOutcome::kStopped:
      return "stopped";
  }
  return "";
}

std::string_view SearchResultName(SearchResult result) {
  switch (result) {
    case SearchResult::kCapacity:
      return "capacity";
    case SearchResult::kAboveMax:
      return "above-max-rate";
    case SearchResult::kToolBound:
      return "tool-bound";
    case SearchResult::kBelowMin:
      return "below-min-rate";
    case SearchResult::kUnconfirmed:
      return "unconfirmed";
    case SearchResult::kInterrupted:
      return "interrupted";
  }
  return "";
}

bool Narrow(double held, double failed, double precision) {
  return failed - held <= precision * held;
}

SearchAnswer Search(const SearchSettings& settings, const TrialFunction& trial) {
  return Searcher(settings, trial).Run();
}

}  // namespace capacity
