// The router's rules as scripts over a fake clock: each step is a time, what happens then and
// what the router must answer.
#include "bench/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bench {
namespace {

using ::testing::HasSubstr;

// Route and Reroute return an optional; value_or(kNone) turns an empty one into this number, so a
// step can hold "no node" in its integer expect. Nodes count from 0, so -1 can't be mistaken for
// one.
constexpr int kNone = -1;

// The op decides how a step's arg is read: a key for kRoute, a node for the others. kAnswer and
// kNoAnswer only change the router's state and check nothing, so their steps leave expect out.
enum class Op {
  kRoute,     // Route(arg as key): expect the node (kNone: nothing)
  kReroute,   // Reroute(from = arg, key 0): expect the node
  kAnswer,    // Ended(arg, kAnswer)
  kNoAnswer,  // Ended(arg, kNoAnswer)
  // Write expect out in these steps: left out it is 0, which asks for an ejected node.
  kHealthy,   // expect healthy(arg) == (expect == 1)
};

// Steps are written as positional braces, so the field order is part of every script: {1002,
// kRoute, 0, 1} means that at 1002 ms Route with key 0 must give node 1.
struct Step {
  int64_t at_ms;
  Op op;
  int arg;
  int expect = 0;
};

struct Script {
  const char* name;
  int nodes;
  RoutePlan plan;
  std::vector<Step> steps;
};

// The scripts' times follow from these figures, so changing one means reworking the steps. A probe
// that fails at 1500 ms is followed by the next at 1500 + 1000 = 2500, and a node with a call out
// and quiet since 0 is ejected at 2000.
const Health kHealth{
    .eject_after = 3, .silence_ns = 2'000'000'000, .probe_every_ns = 1'000'000'000};

TEST(RouterTest, RoutesEjectsAndProbesAsEachScriptSays) {
  const RoutePlan rr{RouteKind::kRoundRobin, {}};
  // The expected homes in the sticky script equal the key modulo the node count: with 3 nodes,
  // keys 4 and 7 belong to node 1, key 5 to node 2 and key 3 to node 0.
  const RoutePlan sticky{RouteKind::kSticky, {}};
  using enum Op;
  // A step's expected node depends on the steps before it, since each routed call moves the turn
  // on; adding or removing a kRoute shifts what later ones must expect. With weights 3 and 1 the
  // order 0, 0, 1, 0 repeats, so eight calls give node 0 six and node 1 two.
  const Script scripts[] = {
      {"round-robin takes the nodes in turn",
       3,
       rr,
       {{0, kRoute, 0, 0}, {0, kRoute, 0, 1}, {0, kRoute, 0, 2}, {0, kRoute, 0, 0}}},
      {"three calls in a row without an answer eject a node; its turns go to the others",
       3,
       rr,
       {{0, kRoute, 0, 0},
        {0, kRoute, 0, 1},
        {0, kNoAnswer, 1},
        {1, kNoAnswer, 1},
        {2, kHealthy, 1, 1},
        {2, kNoAnswer, 1},
        {2, kHealthy, 1, 0},
        {3, kRoute, 0, 2},
        {3, kRoute, 0, 0},
        {3, kRoute, 0, 2},
        // One probe a second after the ejection: one call, then its share.
        {1001, kRoute, 0, 0},  // ejected at 2 ms: its probe is due at 1002
        {1002, kRoute, 0, 1},
        {1003, kRoute, 0, 2},
        {1003, kAnswer, 1},
        {1003, kHealthy, 1, 1},
        {1004, kRoute, 0, 0},
        {1004, kRoute, 0, 1}}},
      {"an answer between failures starts the count again",
       2,
       rr,
       {{0, kNoAnswer, 1},
        {0, kNoAnswer, 1},
        {0, kAnswer, 1},
        {0, kNoAnswer, 1},
        {0, kNoAnswer, 1},
        {0, kHealthy, 1, 1},
        {0, kNoAnswer, 1},
        {0, kHealthy, 1, 0}}},
      {"a probe that gets no answer waits another second; only one probe is out at a time",
       2,
       rr,
       {{0, kNoAnswer, 0},
        {0, kNoAnswer, 0},
        {0, kNoAnswer, 0},
        {999, kRoute, 0, 1},
        {1000, kRoute, 0, 0},  // the probe
        {1001, kRoute, 0, 1},  // the probe is out: no second one
        {1500, kNoAnswer, 0},
        {1600, kRoute, 0, 1},
        {2499, kRoute, 0, 1},
        {2500, kRoute, 0, 0},  // the next probe
        {2600, kAnswer, 0},
        {2600, kRoute, 0, 0},
        {2600, kRoute, 0, 1}}},
      {"a node silent for two seconds while calls to it are out is ejected",
       2,
       rr,
       {{0, kRoute, 0, 0},
        {0, kRoute, 0, 1},
        {10, kAnswer, 0},
        {1000, kRoute, 0, 0},
        {1100, kAnswer, 0},
        {1999, kRoute, 0, 1},  // node 1 quiet since 0 with a call out: not yet
        {2000, kRoute, 0, 0},  // now it is out: both turns go to node 0
        {2000, kRoute, 0, 0},
        {2000, kHealthy, 1, 0}}},
      {"a node with no call out is never silent",
       2,
       rr,
       {{0, kRoute, 0, 0}, {1, kAnswer, 0}, {5000, kRoute, 0, 1}, {5000, kRoute, 0, 0}}},
      {"sticky keeps each key on its home and moves it only while the home is ejected",
       3,
       sticky,
       {{0, kRoute, 4, 1},
        {0, kRoute, 4, 1},
        {0, kRoute, 5, 2},
        {0, kNoAnswer, 1},
        {0, kNoAnswer, 1},
        {0, kNoAnswer, 1},
        {1, kRoute, 4, 2},
        {1, kRoute, 1, 2},
        {1, kRoute, 3, 0},
        // The probe is a write of a key whose home is the ejected node.
        {1000, kRoute, 3, 0},
        {1000, kRoute, 5, 2},
        {1000, kRoute, 7, 1},
        {1001, kRoute, 4, 2},  // the probe is out
        {1002, kAnswer, 1},
        {1002, kRoute, 4, 1}}},
      {"weighted routing gives each node its weight's share, spread out",
       2,
       RoutePlan{RouteKind::kWeighted, {3, 1}},
       {{0, kRoute, 0, 0},
        {0, kRoute, 0, 0},
        {0, kRoute, 0, 1},
        {0, kRoute, 0, 0},
        {0, kRoute, 0, 0},
        {0, kRoute, 0, 0},
        {0, kRoute, 0, 1},
        {0, kRoute, 0, 0}}},
      {"weighted routing shares out the ejected node's weight",
       3,
       RoutePlan{RouteKind::kWeighted, {1, 1, 2}},
       {{0, kNoAnswer, 2},
        {0, kNoAnswer, 2},
        {0, kNoAnswer, 2},
        {0, kRoute, 0, 0},
        {0, kRoute, 0, 1},
        {0, kRoute, 0, 0},
        {0, kRoute, 0, 1}}},
      {"a call that never left goes to another node, never back to its own",
       3,
       rr,
       {{0, kReroute, 0, 1}, {0, kReroute, 1, 2}, {0, kReroute, 2, 0}}},
      {"with every node ejected nothing is routed, and the probes still come",
       2,
       rr,
       {{0, kNoAnswer, 0},
        {0, kNoAnswer, 0},
        {0, kNoAnswer, 0},
        {0, kNoAnswer, 1},
        {0, kNoAnswer, 1},
        {0, kNoAnswer, 1},
        {1, kRoute, 0, kNone},
        {1, kReroute, 0, kNone},
        {1000, kRoute, 0, 0},
        {1000, kRoute, 0, 1},
        {1000, kRoute, 0, kNone}}},
  };
  for (const Script& script : scripts) {
    // A new router for each script, so that turns, failure counts and ejections don't carry over
    // from the one before.
    Router router(script.nodes, script.plan, kHealth);
    for (size_t i = 0; i < script.steps.size(); ++i) {
      const Step& s = script.steps[i];
      // Scripts count in milliseconds, the router in nanoseconds: step time 1002 becomes
      // 1'002'000'000.
      const int64_t now = s.at_ms * 1'000'000;
      // Steps are numbered from 0 in failure messages. A failed expectation doesn't stop the
      // script, so look at the first one reported: later ones may only follow from it.
      const std::string where = std::string(script.name) + ", step " + std::to_string(i);
      switch (s.op) {
        case Op::kRoute:
          EXPECT_EQ(router.Route(static_cast<uint64_t>(s.arg), now).value_or(kNone), s.expect)
              << where;
          break;
        case Op::kReroute:
          EXPECT_EQ(router.Reroute(s.arg, 0, now).value_or(kNone), s.expect) << where;
          break;
        case Op::kAnswer:
          router.Ended(s.arg, Outcome::kAnswer, now);
          break;
        case Op::kNoAnswer:
          router.Ended(s.arg, Outcome::kNoAnswer, now);
          break;
        case Op::kHealthy:
          EXPECT_EQ(router.healthy(s.arg), s.expect == 1) << where;
          break;
      }
    }
  }
}

// An ejection is counted when a node goes from in to out, not for each failed call or failed
// probe.
TEST(RouterTest, EjectionsAreCounted) {
  Router router(2, RoutePlan{}, kHealth);
  // Exactly eject_after failures; with two, node 1 would still be in and its count 0.
  for (int i = 0; i < 3; ++i) router.Ended(1, Outcome::kNoAnswer, 0);
  EXPECT_EQ(router.ejections(1), 1);
  // One probe_every_ns after the ejection at time 0, so the due probe takes this call although
  // node 0 is healthy.
  EXPECT_EQ(router.Route(0, 1'000'000'000).value_or(kNone), 1);  // the probe
  router.Ended(1, Outcome::kNoAnswer, 1'000'000'001);
  EXPECT_EQ(router.ejections(1), 1);  // still the one ejection
  EXPECT_EQ(router.ejections(0), 0);
}

// Accepted texts must survive the trip through ParseRoutePlan and RoutePlanText unchanged; refused
// ones must come back with an error.
TEST(RoutePlanTest, ReadsEachFormAndChecksTheWeightsAgainstTheNodes) {
  struct Case {
    const char* text;
    bool ok;
    // Left empty for refused texts, where it isn't compared.
    const char* again;  // RoutePlanText of what was read
  };
  for (const Case& c : std::vector<Case>{{"round-robin", true, "round-robin"},
                                         {"sticky", true, "sticky"},
                                         {"weighted:3,1,1", true, "weighted:3,1,1"},
                                         {"weighted:5", true, "weighted:5"},
                                         {"weighted:", false, ""},
                                         {"weighted:1,,2", false, ""},
                                         {"weighted:0,1", false, ""},
                                         {"weighted:1.5,1", false, ""},
                                         {"weighted:-1", false, ""},
                                         {"random", false, ""},
                                         {"Sticky", false, ""},
                                         {"", false, ""}}) {
    common::Result<RoutePlan> got = ParseRoutePlan(c.text);
    // An error converts to true when set, so !got.err means the text was read.
    EXPECT_EQ(!got.err, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(RoutePlanText(got.value), c.again);
    } else {
      // Whatever is wrong with the text, even when it is empty, the message has to name the
      // accepted forms.
      EXPECT_THAT(got.err.message(), HasSubstr("round-robin, sticky or weighted"));
    }
  }
  // Parsing can't know how many nodes there are, so the number of weights is checked separately;
  // false here means no error.
  EXPECT_FALSE(CheckRoutePlan(ParseRoutePlan("weighted:1,2").value, 2));
  EXPECT_THAT(CheckRoutePlan(ParseRoutePlan("weighted:1,2").value, 3).message(),
              HasSubstr("gives 2 weights for 3 nodes"));
  // A plan without weights has nothing to match against the node count.
  EXPECT_FALSE(CheckRoutePlan(ParseRoutePlan("sticky").value, 3));
}

}  // namespace
}  // namespace bench
