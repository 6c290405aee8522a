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

class Searcher {
 public:
  Searcher(const SearchSettings& s, const TrialFunction& trial) : s_(s), trial_(trial) {}

  SearchAnswer Run() {
    // Bracket: double until a rate fails or the tool is the limit.
    for (double rate = s_.min_rate;; rate = std::min(rate * 2, s_.max_rate)) {
      const TrialOutcome o = TryRate(rate, Phase::kBracket);
      if (o == TrialOutcome::kStopped) return Interrupted();
      if (o != TrialOutcome::kPass) {
        Bound(o, rate);
        break;
      }
      held_ = rate;
      if (rate >= s_.max_rate) break;
    }
    if (held_ == 0) return upper_is_tool_ ? ToolBound() : Finish(SearchResult::kBelowMin);
    // Bisect: the upper end is a failure of the node or the tool's limit, whichever came last;
    // a doubling that went past the tool's ceiling may still find the node's below it.
    while (upper_ > 0 && !Narrow(held_, upper_, s_.precision)) {
      const double mid = Midpoint(held_, upper_);
      if (mid <= held_ || mid >= upper_) break;
      const TrialOutcome o = TryRate(mid, Phase::kBisect);
      if (o == TrialOutcome::kStopped) return Interrupted();
      if (o == TrialOutcome::kPass) {
        held_ = mid;
      } else {
        Bound(o, mid);
      }
    }
    if (upper_is_tool_) return ToolBound();
    const SearchResult found = upper_ > 0 ? SearchResult::kCapacity : SearchResult::kAboveMax;
    if (!s_.confirm) return Answered(found, held_, false);
    // Confirm, stepping down from the rate that held.
    double candidate = held_;
    for (int n = 0; n < s_.max_confirms; ++n) {
      // Run again only when the tool was the limit: a failure of the node steps down.
      TrialOutcome o = TrialOutcome::kToolBound;
      for (int attempt = 0; attempt <= s_.retries && o == TrialOutcome::kToolBound; ++attempt) {
        o = Try({candidate, Phase::kConfirm, attempt});
      }
      if (o == TrialOutcome::kPass) {
        return Answered(candidate < held_ ? SearchResult::kCapacity : found, candidate, true);
      }
      if (o == TrialOutcome::kStopped) return Interrupted();
      Bound(o, candidate);
      if (upper_is_tool_) return ToolBound();
      if (candidate <= s_.min_rate) return Finish(SearchResult::kBelowMin);
      candidate = StepDown(candidate);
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

  TrialOutcome Try(const TrialRequest& request) {
    const TrialOutcome o = trial_(request);
    answer_.steps.push_back({request, o});
    if (o == TrialOutcome::kPass) passes_.push_back(request.rate);
    return o;
  }

  // The rate in a bracketing or bisecting phase, with its reruns: a pass when any run passed;
  // else a failure when any run failed with the tool measuring the node; else tool-bound.
  TrialOutcome TryRate(double rate, Phase phase) {
    bool node_failed = false;
    for (int attempt = 0; attempt <= s_.retries; ++attempt) {
      const TrialOutcome o = Try({rate, phase, attempt});
      if (o == TrialOutcome::kPass || o == TrialOutcome::kStopped) return o;
      if (o == TrialOutcome::kFail) node_failed = true;
    }
    return node_failed ? TrialOutcome::kFail : TrialOutcome::kToolBound;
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
  void Bound(TrialOutcome o, double rate) {
    upper_ = rate;
    upper_is_tool_ = o == TrialOutcome::kToolBound;
    if (!upper_is_tool_) failed_ = rate;
  }

  SearchAnswer Answered(SearchResult result, double rate, bool confirmed) {
    answer_.result = result;
    answer_.rate = rate;
    answer_.confirmed = confirmed;
    answer_.held = rate;
    answer_.failed = failed_;
    return std::move(answer_);
  }

  // The tool was the limit at upper_: what held below it is all that is known of the node.
  SearchAnswer ToolBound() {
    answer_.result = SearchResult::kToolBound;
    answer_.tool_bound_at = upper_;
    answer_.held = HeldBelow(upper_);
    answer_.failed = failed_ > upper_ ? failed_ : 0;
    return std::move(answer_);
  }

  SearchAnswer Interrupted() {
    answer_.result = SearchResult::kInterrupted;
    answer_.held = held_;
    answer_.failed = failed_;
    return std::move(answer_);
  }

  // A search that ends without an answer: the lowest rate that failed, and what held below it.
  SearchAnswer Finish(SearchResult result) {
    answer_.result = result;
    answer_.failed = failed_;
    answer_.held = HeldBelow(failed_);
    return std::move(answer_);
  }

  const SearchSettings& s_;
  const TrialFunction& trial_;
  double held_ = 0;             // the highest rate that held, bracketing and bisecting
  double upper_ = 0;            // the upper end of the bracket; 0 while there is none
  bool upper_is_tool_ = false;  // whether upper_ is where the tool was the limit
  double failed_ = 0;  // the last rate that failed with the tool measuring the node; 0: none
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
