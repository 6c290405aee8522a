// The search for the highest rate a node sustains, apart from how a rate is tried: a pure
// function of its settings and of a trial function that says how a trial at a rate went.
//
//  1. Bracket: trials from min_rate, doubling (capped at max_rate), until one fails.
//  2. Bisect: between the last rate that held and the first that failed, until the two are
//     within `precision` of the lower one. A trial that failed because the node committed
//     less than was offered (TrialResult::bound) bounds the capacity from above by the rate it
//     committed, the ceiling: the search tries the ceiling next instead of the midpoint, and
//     the bracket's upper end is the ceiling from then on (a trial at the ceiling that holds
//     ends the bisection there). A ceiling less than a precision step below a rate that held
//     closes the bracket at that rate; one further below is left alone (a node that commits
//     less when overloaded than it held).
//  3. Confirm: a long trial at the rate that held. When it fails, the rate is lowered to what
//     it committed when it failed by throughput, else by `precision`, and confirmed again, at
//     most max_confirms rates in all: the answer is the highest rate that held for the
//     confirming duration, never one that held only briefly. A confirming trial where the
//     tool was the limit is run again up to `retries` times.
// A bracketing or bisecting trial that fails is run again up to `retries` times, and the rate
// holds when any run of it passed: on a shared machine one bad second can fail a trial, and a
// false failure low in the bracket would cut the answer in half, while a false pass is caught
// by the confirming trial. A rate where the tool is the limit (no run of it passed, none failed
// with the tool measuring the node) closes the bracket as a failure would: a doubling that went
// past the tool's ceiling may still find the node's capacity below it. When the bracket closes
// on the tool's limit, or a confirming trial is tool-bound, the search ends without a figure
// for the node: it reports the rate that held below the tool's limit.
//
// Pure; thread-safe as long as the trial function is.
#ifndef CHAINPERF_CAPACITY_SEARCH_H_
#define CHAINPERF_CAPACITY_SEARCH_H_

#include <functional>
#include <string_view>
#include <vector>

namespace capacity {

enum class Phase { kBracket, kBisect, kConfirm };

// "bracket", "bisect", "confirm".
std::string_view PhaseName(Phase phase);

// How one trial went.
enum class TrialOutcome {
  kPass,       // the node held the rate within its service levels
  kFail,       // it did not, and the tool measured the node
  kToolBound,  // the tool was a limit of the trial: nothing is known of the node at this rate
  kStopped,    // a signal ended it
};

// "pass", "fail", "tool-bound", "stopped".
std::string_view OutcomeName(TrialOutcome outcome);

struct TrialResult {
  TrialOutcome outcome = TrialOutcome::kPass;
  // kFail because the node did not keep up with the rate: the rate it committed (or accepted),
  // which it cannot be held above; else 0.
  double bound = 0;
};

struct TrialRequest {
  double rate = 0;  // arrivals a second
  Phase phase = Phase::kBracket;
  int attempt = 0;  // 0 for the first run at this rate in this phase, then 1, 2, ...
};

struct SearchSettings {
  double min_rate = 100;
  double max_rate = 1e7;
  // The bisection ends when first failure - last pass <= precision * last pass.
  double precision = 0.05;
  int retries = 1;
  bool confirm = true;
  int max_confirms = 3;
};

enum class SearchResult {
  kCapacity,     // `rate` held (confirmed, unless confirming is off) and a rate above it failed
  kAboveMax,     // max_rate held: the node's capacity is at least `rate`
  kToolBound,    // the tool was the limit at `tool_bound_at`; `held` (may be 0) is what held
  kBelowMin,     // min_rate failed
  kUnconfirmed,  // short trials held, but every confirming trial failed
  kInterrupted,  // a signal ended the search
};

// "capacity", "above-max-rate", "tool-bound", "below-min-rate", "unconfirmed", "interrupted".
std::string_view SearchResultName(SearchResult result);

struct Step {
  TrialRequest request;
  TrialResult result;
};

struct SearchAnswer {
  SearchResult result = SearchResult::kInterrupted;
  // kCapacity, kAboveMax: the answer; 0 for every other result.
  double rate = 0;
  bool confirmed = false;  // `rate` held a confirming trial
  // The bracket: the highest rate that held (for kCapacity and kAboveMax: `rate`; 0 when none
  // did), and the lowest rate above it that failed (0 when none did).
  double held = 0;
  double failed = 0;
  double tool_bound_at = 0;  // kToolBound: the rate at which the tool was the limit
  // The lowest rate a trial that failed by throughput committed, when it is above `held` or
  // less than a precision step below it (and so bounded the bracket); 0: none.
  double ceiling = 0;
  std::vector<Step> steps;  // every trial, in order
};

// Runs one trial and says how it went.
using TrialFunction = std::function<TrialResult(const TrialRequest&)>;

// REQUIRES: 0 < min_rate <= max_rate, 0 < precision < 1, retries >= 0, max_confirms >= 1.
SearchAnswer Search(const SearchSettings& settings, const TrialFunction& trial);

// Whether the bracket (held, failed) is narrow enough to stop bisecting.
bool Narrow(double held, double failed, double precision);

}  // namespace capacity

#endif  // CHAINPERF_CAPACITY_SEARCH_H_
