// The search on simulated nodes: a trial at a rate passes or fails by what the node (and the
// tool) can do at that rate, sometimes with noise.
#include "capacity/search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace capacity {
namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();

// A node and a tool as the search sees them.
struct SimNode {
  double capacity = kNone;       // short trials pass at or below it
  double long_capacity = kNone;  // confirming trials pass at or below it as well
  double tool_ceiling = kNone;   // above it every trial is tool-bound
  // A node whose p99 grows as rate / saturation nears 1, against a limit: passes while
  // base / (1 - rate / saturation) is below the limit (times a noise factor).
  double saturation = 0;
  double base_ms = 0;
  double limit_ms = 0;
  double latency_noise = 0;  // the factor varies uniformly in 1 +- this
  // Near the edge: within capacity * (1 +- band) a trial passes with probability 1/2; below
  // the band it fails anyway with probability false_fail.
  double band = 0;
  double false_fail = 0;
  // Trials (counted from 1) that are stopped by a signal.
  int stop_at = 0;
  // A node that commits at most `commits` a second, as the judge sees it: a trial at r has
  // min(r, commits) committed, times a noise factor in 1 +- commit_noise, and passes while
  // that is at least 1 - precision / 2 of r; when it is not, the trial fails with that bound.
  double commits = 0;
  double commit_noise = 0;
  double precision = 0.05;
};

class Simulation {
 public:
  Simulation(SimNode node, uint64_t seed) : node_(node), rng_(seed) {}

  TrialResult operator()(const TrialRequest& r) {
    if (node_.commits > 0) return Commits(r);
    return {Outcome(r), 0};
  }

 private:
  TrialResult Commits(const TrialRequest& r) {
    ++trials_;
    const double committed =
        std::min(r.rate, node_.commits) * (1 + node_.commit_noise * (2 * Uniform() - 1));
    if (committed >= r.rate * (1 - node_.precision / 2)) return {TrialOutcome::kPass, 0};
    return {TrialOutcome::kFail, committed};
  }

  TrialOutcome Outcome(const TrialRequest& r) {
    ++trials_;
    if (node_.stop_at > 0 && trials_ >= node_.stop_at) return TrialOutcome::kStopped;
    if (r.rate > node_.tool_ceiling) return TrialOutcome::kToolBound;
    if (r.phase == Phase::kConfirm && r.rate > node_.long_capacity) return TrialOutcome::kFail;
    if (node_.saturation > 0) {
      const double load = r.rate / node_.saturation;
      if (load >= 1) return TrialOutcome::kFail;
      const double noise = 1 + node_.latency_noise * (2 * Uniform() - 1);
      return node_.base_ms / (1 - load) * noise < node_.limit_ms ? TrialOutcome::kPass
                                                                 : TrialOutcome::kFail;
    }
    if (node_.band > 0 && std::abs(r.rate - node_.capacity) <= node_.band * node_.capacity) {
      return Uniform() < 0.5 ? TrialOutcome::kPass : TrialOutcome::kFail;
    }
    if (r.rate > node_.capacity) return TrialOutcome::kFail;
    return Uniform() < node_.false_fail ? TrialOutcome::kFail : TrialOutcome::kPass;
  }

  double Uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

  SimNode node_;
  std::mt19937_64 rng_;
  int trials_ = 0;
};

// A trial function that only says pass or fail, as `f` does: no bound from what was committed.
template <typename F>
TrialFunction Outcomes(F f) {
  return [f](const TrialRequest& r) mutable { return TrialResult{f(r), 0}; };
}

// What a search must end with: its result and the range the answer (or, without one, the
// highest rate that held) lies in.
struct Case {
  std::string name;
  SearchSettings settings;
  SimNode node;
  SearchResult result;
  double low = 0;  // the answer (or `held`) is in [low, high]
  double high = 0;
};

TEST(SearchTest, SimulatedNodes) {
  const SearchSettings defaults;
  SearchSettings max5000 = defaults;
  max5000.max_rate = 5000;
  SearchSettings unconfirmed = defaults;
  unconfirmed.confirm = false;
  SearchSettings from100 = defaults;
  from100.min_rate = 100;
  // The degrading node's p99 reaches 10 ms at rate = 5000 * (1 - 1 / 10) = 4500.
  const SimNode degrading{.saturation = 5000, .base_ms = 1, .limit_ms = 10};
  SimNode degrading_noisy = degrading;
  degrading_noisy.latency_noise = 0.02;
  const std::vector<Case> cases = {
      {"capacity inside the range",
       defaults,
       {.capacity = 2000},
       SearchResult::kCapacity,
       2000 / 1.05,
       2000},
      {"capacity exactly at the minimum",
       from100,
       {.capacity = 100},
       SearchResult::kCapacity,
       100,
       100},
      {"capacity below the minimum", defaults, {.capacity = 50}, SearchResult::kBelowMin, 0, 0},
      {"capacity above the maximum",
       max5000,
       {.capacity = 1e6},
       SearchResult::kAboveMax,
       5000,
       5000},
      {"capacity just under the maximum",
       max5000,
       {.capacity = 4900},
       SearchResult::kCapacity,
       4900 / 1.05,
       4900},
      {"a node that degrades slowly", defaults, degrading, SearchResult::kCapacity, 4500 / 1.05,
       4500},
      {"a slowly degrading node with noise", defaults, degrading_noisy, SearchResult::kCapacity,
       4500 * 0.98 / 1.05, 4500 * 1.02},
      {"the tool's ceiling below the node's",
       defaults,
       {.capacity = 5000, .tool_ceiling = 3000},
       SearchResult::kToolBound,
       1600,
       3000},
      {"the tool's ceiling below the minimum",
       defaults,
       {.capacity = 5000, .tool_ceiling = 50},
       SearchResult::kToolBound,
       0,
       0},
      {"the tool's ceiling above the node's",
       defaults,
       {.capacity = 2000, .tool_ceiling = 3000},
       SearchResult::kCapacity,
       2000 / 1.05,
       2000},
      {"long trials hold less: the confirmation steps down",
       defaults,
       {.capacity = 2100, .long_capacity = 1950},
       SearchResult::kCapacity,
       1950 * 0.95,
       1950},
      {"no confirmation holds",
       defaults,
       {.capacity = 2000, .long_capacity = 10},
       SearchResult::kUnconfirmed,
       1600,
       2000},
      {"without confirmation the short trials answer",
       unconfirmed,
       {.capacity = 2000},
       SearchResult::kCapacity,
       2000 / 1.05,
       2000},
      {"a signal during the search",
       defaults,
       {.capacity = 2000, .stop_at = 3},
       SearchResult::kInterrupted,
       200,
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Simulation sim(c.node, 1);
    const SearchAnswer a = Search(c.settings, std::ref(sim));
    EXPECT_EQ(SearchResultName(a.result), SearchResultName(c.result));
    const bool answered =
        c.result == SearchResult::kCapacity || c.result == SearchResult::kAboveMax;
    const double figure = answered ? a.rate : a.held;
    EXPECT_GE(figure, c.low);
    EXPECT_LE(figure, c.high);
    if (!answered) {
      EXPECT_EQ(a.rate, 0) << "no figure for the node without an answer";
    }
    if (answered) {
      EXPECT_EQ(a.held, a.rate);
      EXPECT_EQ(a.confirmed, c.settings.confirm);
      // The bracket: the answer held, a rate above it failed, and they are close (unless the
      // confirmation stepped down).
      if (c.result == SearchResult::kCapacity) {
        EXPECT_GT(a.failed, a.rate);
        EXPECT_TRUE(Narrow(a.rate, a.failed, c.settings.precision) ||
                    a.steps.back().request.phase == Phase::kConfirm);
      }
    }
    if (c.settings.confirm && answered) {
      ASSERT_FALSE(a.steps.empty());
      EXPECT_EQ(a.steps.back().request.phase, Phase::kConfirm);
      EXPECT_EQ(a.steps.back().request.rate, a.rate);
      EXPECT_EQ(a.steps.back().result.outcome, TrialOutcome::kPass);
    }
    if (c.result == SearchResult::kToolBound) {
      EXPECT_GT(a.tool_bound_at, c.node.tool_ceiling);
      EXPECT_EQ(a.steps.back().result.outcome, TrialOutcome::kToolBound);
    }
  }
}

// Every rate the search tries is a whole number from 10/s on, inside [min, max], and the
// rates of the bracketing phase double.
TEST(SearchTest, RatesDoubleThenBisectWithinTheLimits) {
  SearchSettings s;
  s.min_rate = 100;
  s.max_rate = 1500;
  Simulation sim({.capacity = 1234}, 1);
  const SearchAnswer a = Search(s, std::ref(sim));
  std::vector<double> bracket;
  for (const Step& step : a.steps) {
    EXPECT_GE(step.request.rate, s.min_rate);
    EXPECT_LE(step.request.rate, s.max_rate);
    EXPECT_EQ(step.request.rate, std::round(step.request.rate));
    if (step.request.phase == Phase::kBracket) bracket.push_back(step.request.rate);
  }
  // 1500 failed and was run again.
  EXPECT_EQ(bracket, (std::vector<double>{100, 200, 400, 800, 1500, 1500}));
  EXPECT_EQ(a.result, SearchResult::kCapacity);
  EXPECT_GE(a.rate, 1234 / 1.05);
}

// One bad trial low in the bracket is run again and does not halve the answer; two in a row
// are a failure.
TEST(SearchTest, AFailedTrialIsRunAgain) {
  const auto fails_first = [](int n) {
    return [n, seen = 0](const TrialRequest& r) mutable {
      if (r.rate == 400 && r.phase == Phase::kBracket && seen++ < n) return TrialOutcome::kFail;
      return r.rate <= 2000 ? TrialOutcome::kPass : TrialOutcome::kFail;
    };
  };
  const SearchAnswer once = Search(SearchSettings{}, Outcomes(fails_first(1)));
  EXPECT_EQ(once.result, SearchResult::kCapacity);
  EXPECT_GE(once.rate, 2000 / 1.05);
  const SearchAnswer twice = Search(SearchSettings{}, Outcomes(fails_first(2)));
  EXPECT_EQ(twice.result, SearchResult::kCapacity);
  EXPECT_LE(twice.rate, 400);
  SearchSettings no_retries;
  no_retries.retries = 0;
  EXPECT_LE(Search(no_retries, Outcomes(fails_first(1))).rate, 400);
}

// A rate is tool-bound only when no run of it measured the node: a run that failed with the
// tool measuring the node makes it a failure, a run that passed a pass.
TEST(SearchTest, AToolBoundRunIsRunAgain) {
  const auto script = [](TrialOutcome second) {
    return [second](const TrialRequest& r) {
      if (r.rate < 800) return TrialOutcome::kPass;
      if (r.rate == 800 && r.phase == Phase::kBracket) {
        return r.attempt == 0 ? TrialOutcome::kToolBound : second;
      }
      return r.rate <= 1000 ? TrialOutcome::kPass : TrialOutcome::kFail;
    };
  };
  const SearchAnswer bound = Search(SearchSettings{}, Outcomes(script(TrialOutcome::kToolBound)));
  EXPECT_EQ(bound.result, SearchResult::kToolBound);
  EXPECT_EQ(bound.tool_bound_at, 800);
  EXPECT_EQ(bound.rate, 0);
  EXPECT_GE(bound.held, 800 / 1.05);
  const SearchAnswer failed = Search(SearchSettings{}, Outcomes(script(TrialOutcome::kFail)));
  EXPECT_EQ(failed.result, SearchResult::kCapacity);
  EXPECT_LT(failed.rate, 800);
  const SearchAnswer passed = Search(SearchSettings{}, Outcomes(script(TrialOutcome::kPass)));
  EXPECT_EQ(passed.result, SearchResult::kCapacity);
  EXPECT_GE(passed.rate, 1000 / 1.05);
}

// A confirming trial where the tool was the limit is run again; one where the node failed
// steps down at once.
TEST(SearchTest, AToolBoundConfirmationIsRunAgain) {
  const auto script = [](TrialOutcome first_confirm) {
    return [first_confirm](const TrialRequest& r) {
      if (r.phase == Phase::kConfirm && r.attempt == 0 && r.rate > 1900) return first_confirm;
      return r.rate <= 2000 ? TrialOutcome::kPass : TrialOutcome::kFail;
    };
  };
  const SearchAnswer again = Search(SearchSettings{}, Outcomes(script(TrialOutcome::kToolBound)));
  EXPECT_EQ(again.result, SearchResult::kCapacity);
  EXPECT_EQ(again.rate, 2000);
  ASSERT_GE(again.steps.size(), 2u);
  EXPECT_EQ(again.steps.back().request.attempt, 1);
  const SearchAnswer stepped = Search(SearchSettings{}, Outcomes(script(TrialOutcome::kFail)));
  EXPECT_EQ(stepped.result, SearchResult::kCapacity);
  EXPECT_EQ(stepped.rate, 1900);
  EXPECT_EQ(stepped.failed, 2000);
}

// Flaky trials near the edge: within 3% of the capacity a trial passes half the time, and 2%
// of the trials below fail anyway. Over many seeds every answer stays near the capacity: a
// lucky pass above it is caught by the confirmation, an unlucky failure below it by the rerun.
TEST(SearchTest, FlakyTrialsNearTheEdgeStayNearTheCapacity) {
  const SimNode node{.capacity = 2000, .band = 0.03, .false_fail = 0.02};
  int answered = 0;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Simulation sim(node, seed);
    const SearchAnswer a = Search(SearchSettings{}, std::ref(sim));
    ASSERT_NE(a.result, SearchResult::kToolBound);
    if (a.result != SearchResult::kCapacity) continue;
    ++answered;
    EXPECT_TRUE(a.confirmed);
    EXPECT_GE(a.rate, 2000 * (1 - 0.03) * 0.95 * 0.95);
    EXPECT_LE(a.rate, 2000 * 1.03);
    EXPECT_LE(a.steps.size(), 20u);
  }
  EXPECT_GE(answered, 295);
}

// A node whose committed rate saturates at C: the first trial that fails by throughput tells
// C, and the search tries it next (no blind bisection), never passes a rate above
// C (1 + precision) and confirms within a precision step of C, in a few trials.
TEST(SearchTest, ASaturatingNodeIsBracketedByWhatItCommitted) {
  for (const double capacity : {150.0, 200.0, 1234.0, 2000.0, 3100.0, 50000.0}) {
    for (const double precision : {0.05, 0.2}) {
      for (uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("capacity " + std::to_string(capacity) + ", precision " +
                     std::to_string(precision) + ", seed " + std::to_string(seed));
        SearchSettings settings;
        settings.precision = precision;
        // The committed count of a trial long enough for the precision is off by less than
        // p / (1 + p) - p / 2 (the shortest-trial rule).
        const double noise = (precision / (1 + precision) - precision / 2) * 0.9;
        Simulation sim({.commits = capacity, .commit_noise = noise, .precision = precision}, seed);
        const SearchAnswer a = Search(settings, std::ref(sim));
        ASSERT_EQ(SearchResultName(a.result), "capacity");
        EXPECT_TRUE(a.confirmed);
        EXPECT_GE(a.rate, capacity * (1 - precision));
        EXPECT_LE(a.rate, capacity * (1 + precision));
        size_t after_bracket = 0;
        for (size_t i = 0; i < a.steps.size(); ++i) {
          const Step& step = a.steps[i];
          if (step.result.outcome == TrialOutcome::kPass) {
            EXPECT_LE(step.request.rate, capacity * (1 + precision)) << "a pass above C(1 + p)";
          }
          if (step.request.phase == Phase::kBracket) after_bracket = i + 1;
        }
        // The trial after the bracket's failure (and its rerun) is at what it committed, or,
        // when that is within a precision step of what held, the confirmation of it.
        ASSERT_GE(after_bracket, 2u);
        ASSERT_LT(after_bracket, a.steps.size());
        const double ceiling = std::floor(std::max(a.steps[after_bracket - 2].result.bound,
                                                   a.steps[after_bracket - 1].result.bound));
        const Step& next = a.steps[after_bracket];
        if (next.request.phase == Phase::kConfirm) {
          EXPECT_TRUE(Narrow(next.request.rate, std::max(ceiling, next.request.rate), precision));
        } else {
          EXPECT_EQ(next.request.rate, ceiling);
        }
        EXPECT_LE(a.steps.size() - after_bracket, 4u) << "bisected blindly";
        EXPECT_GT(a.ceiling, 0);
      }
    }
  }
}

}  // namespace
}  // namespace capacity
