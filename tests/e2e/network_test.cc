// bench over a three-node development network (one block maker, two that follow it) at a few
// hundred writes a second: the healthy network, a follower killed mid-run, and the block maker
// killed mid-run. Every transaction ends in exactly one state. Commits are seen on every node:
// the first, the K-th and the last sight in order, a follower behind by its peer delay, and
// the reads it answers stale.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/write_draw.h"
#include "common/hex.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

using nlohmann::json;

const std::string kKeyEnv =
    "CHAINPERF_PRIVKEY=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

// Three nodes on the hosts first, first + 1 and first + 2; the first makes the blocks.
class Network {
 public:
  // `last_flags` go to the third node alone.
  explicit Network(int first, const std::vector<std::string>& last_flags = {}) {
    for (int i = 0; i < 3; ++i) addresses_.push_back(Loopback(first + i) + ":8802");
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> flags = {"--block-maker", addresses_[0], "--block-ms", "100"};
      for (int j = 0; j < 3; ++j) {
        if (j != i) flags.insert(flags.end(), {"--peer", addresses_[j]});
      }
      if (i == 2) flags.insert(flags.end(), last_flags.begin(), last_flags.end());
      nodes_.push_back(std::make_unique<DevNode>(first + i, flags));
    }
  }
  bool started() const {
    for (const auto& n : nodes_) {
      if (!n->started()) return false;
    }
    return true;
  }
  // "127.0.0.a,127.0.0.b,127.0.0.c"
  std::string list() const {
    return nodes_[0]->ip() + "," + nodes_[1]->ip() + "," + nodes_[2]->ip();
  }
  DevNode& node(int i) { return *nodes_[i]; }

 private:
  std::vector<std::string> addresses_;
  std::vector<std::unique_ptr<DevNode>> nodes_;
};

json Bench(const std::string& list, std::vector<std::string> args, Outcome* outcome,
           const char* workload = "norm") {
  args.insert(args.begin(), {list, "bench", workload});
  RunOptions options;
  options.env = {kKeyEnv};
  options.timeout = milliseconds(60000);
  *outcome = RunTool(args, options);
  return json::parse(outcome->out, nullptr, /*allow_exceptions=*/false);
}

uint64_t U(const json& j, const char* key) { return j[key].get<uint64_t>(); }
// A counter kept over several nodes only, which a report leaves out when it is 0.
uint64_t Sparse(const json& j, const char* key) { return j.value(key, uint64_t{0}); }

// Every arrival in exactly one state, every sent call in one, every accepted write committed
// or not.
void ExpectAccounted(const json& c) {
  EXPECT_EQ(U(c, "offered"), U(c, "dropped") + U(c, "not_sent") + U(c, "sent"));
  EXPECT_EQ(U(c, "sent"), U(c, "accepted") + U(c, "refused") + U(c, "failed") + U(c, "unanswered"));
  EXPECT_EQ(U(c, "accepted"), U(c, "committed") + U(c, "not_committed"));
}

// The nodes' counters add up to the network's.
void ExpectNodesAddUp(const json& f) {
  ASSERT_EQ(f["nodes"].size(), 3u);
  for (const char* counter : {"sent", "accepted", "refused", "failed", "rerouted", "in_doubt"}) {
    uint64_t sum = 0;
    for (const json& node : f["nodes"]) sum += U(node["counters"], counter);
    EXPECT_EQ(sum, U(f["counters"], counter)) << counter;
  }
}

TEST(BenchNetworkTest, AHealthyNetworkCommitsEveryAcceptedWriteSentToAnyNode) {
  Network net(host::kNetworkHealthyFirst);
  ASSERT_TRUE(net.started());
  Outcome o;
  const json f = Bench(net.list(), {"--rate", "300", "--duration", "3s", "--keys", "6"}, &o);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  ASSERT_TRUE(f.is_object()) << o.out;
  const json& c = f["counters"];
  ExpectAccounted(c);
  EXPECT_EQ(U(c, "offered"), 900u);
  EXPECT_EQ(U(c, "accepted"), 900u);
  EXPECT_EQ(U(c, "committed"), 900u);
  EXPECT_EQ(U(c, "rerouted"), 0u);
  EXPECT_EQ(f["route"], "round-robin");
  EXPECT_EQ(f["node"], net.list());
  // Round-robin: a third to each node; the followers passed theirs on to the block maker.
  EXPECT_EQ(net.node(1).Requests("SendTransaction ", 300).size(), 300u);
  EXPECT_EQ(net.node(2).Requests("SendTransaction ", 300).size(), 300u);
  EXPECT_EQ(net.node(0).Requests("SendTransaction ", 900).size(), 900u);
  ExpectNodesAddUp(f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f["nodes"][i]["counters"]["sent"], 300) << i;
  EXPECT_NE(o.err.find("rerouted     0 (never left their node; sent again to another, "
                       "round-robin)"),
            std::string::npos)
      << o.err;
}

TEST(BenchNetworkTest, AFollowerKilledMidRunHasItsArrivalsReroutedAndLosesNoTransaction) {
  Network net(host::kNetworkFollowerKilledFirst);
  ASSERT_TRUE(net.started());
  std::thread killer([&] {
    std::this_thread::sleep_for(milliseconds(1800));  // the run starts 0.3 s after the tool
    net.node(2).Stop(SIGKILL);
  });
  Outcome o;
  const std::string report = std::string(CHAINPERF_BUILD_DIR) + "/e2e-network-killed.json";
  const json line =
      Bench(net.list(), {"--rate", "300", "--duration", "4s", "--report", report}, &o);
  killer.join();
  ASSERT_TRUE(line.is_object()) << o.out << o.err;
  std::ifstream in(report);
  const json f = json::parse(in, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(f.is_object());
  const json& c = f["counters"];
  ExpectAccounted(c);
  EXPECT_EQ(U(c, "offered"), 1200u);
  EXPECT_EQ(U(c, "dropped") + U(c, "not_sent"), 0u);
  // The calls that found the dead node's connection gone went to the others; only those it
  // had taken and never answered can have failed, and none was sent twice.
  EXPECT_GE(U(c, "rerouted"), 3u);
  EXPECT_LE(U(c, "failed"), 10u);
  // Every failure is a write the dead node took and never answered: in doubt, settled from
  // the blocks (the block maker's, which lives).
  EXPECT_EQ(U(c, "in_doubt"), U(c, "failed"));
  EXPECT_LE(U(c, "in_doubt_committed"), U(c, "in_doubt"));
  EXPECT_EQ(U(c, "not_committed"), 0u);
  EXPECT_EQ(U(c, "committed"), U(c, "accepted"));
  // Per node: every call sent (and rerouted) on the node it went to first, answered on one.
  ExpectNodesAddUp(f);
  EXPECT_EQ(f["nodes"][2]["counters"]["rerouted"], c["rerouted"]);  // all from the dead node
  // The offered rate was sent every whole second, the one of the kill too.
  const json& series = f["series"];
  ASSERT_GE(series.size(), 4u);
  for (size_t i = 1; i + 1 < series.size(); ++i) {
    EXPECT_GE(U(series[i], "sent"), 270u) << i;
    EXPECT_LE(U(series[i], "failed"), 10u) << i;
  }
}

TEST(BenchNetworkTest, TheBlockMakerKilledStopsCommitsAndTheOthersAnswerUnavailable) {
  Network net(host::kNetworkMakerKilledFirst);
  ASSERT_TRUE(net.started());
  std::thread killer([&] {
    std::this_thread::sleep_for(milliseconds(1300));
    net.node(0).Stop(SIGKILL);
  });
  Outcome o;
  const json f =
      Bench(net.list(), {"--rate", "200", "--duration", "3s", "--commit-timeout", "2s"}, &o);
  killer.join();
  ASSERT_TRUE(f.is_object()) << o.out << o.err;
  const json& c = f["counters"];
  ExpectAccounted(c);
  EXPECT_GT(U(c, "committed"), 0u);  // before the kill
  EXPECT_GT(U(c, "failed"), 100u);   // after it, every write fails
  EXPECT_LT(U(c, "accepted"), 400u);
  // Node-bound: nothing of the dead block maker makes the run the tool's. (Late sends are this
  // shared machine's load, which a run at any rate may meet.)
  for (const json& limit : f["tool_limits"]) {
    EXPECT_NE(limit.get<std::string>().find("sends more than 1 ms late"), std::string::npos)
        << limit;
  }
  if (f["tool_limits"].empty()) {
    EXPECT_EQ(f["verdict"], "node-bound");
  }
  bool unavailable = false;
  for (const json& fc : f["failures"]) unavailable |= fc["code"] == 14;
  EXPECT_TRUE(unavailable) << f["failures"].dump();
}

// Two shards of one run over the network, merged: each node's figures are the sums of the
// shards' figures of that node, exactly.
TEST(BenchNetworkTest, TwoShardsMergedAddUpNodeByNode) {
  Network net(host::kNetworkShardsFirst);
  ASSERT_TRUE(net.started());
  const auto start_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() +
                        1500;
  std::vector<std::string> paths;
  std::vector<std::thread> shards;
  std::vector<Outcome> outcomes(2);
  for (int i = 0; i < 2; ++i) {
    paths.push_back(std::string(CHAINPERF_BUILD_DIR) + "/e2e-network-shard" + std::to_string(i) +
                    ".json");
    shards.emplace_back([&, i] {
      RunOptions options;
      options.env = {kKeyEnv};
      options.timeout = milliseconds(60000);
      outcomes[i] = RunTool(
          {net.list(), "bench", "norm", "--rate", "200", "--duration", "2s", "--shard",
           std::to_string(i) + "/2", "--start-at", std::to_string(start_at), "--report", paths[i]},
          options);
    });
  }
  for (std::thread& t : shards) t.join();
  for (const Outcome& o : outcomes) ASSERT_EQ(o.exit_code, 0) << o.err;
  const Outcome merged = RunTool({"merge", paths[0], paths[1]});
  ASSERT_EQ(merged.exit_code, 0) << merged.err;
  const json m = json::parse(merged.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(m.is_object()) << merged.out;
  ExpectNodesAddUp(m);
  json shard[2];
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(paths[i]);
    shard[i] = json::parse(in, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(shard[i].is_object());
  }
  EXPECT_EQ(U(m["counters"], "sent"), 400u);
  for (size_t n = 0; n < 3; ++n) {
    const json& node = m["nodes"][n];
    EXPECT_EQ(node["node"], shard[0]["nodes"][n]["node"]);
    for (const char* counter : {"sent", "accepted", "failed", "rerouted", "committed",
                                "height_lag_polls", "height_lag_blocks"}) {
      EXPECT_EQ(Sparse(node["counters"], counter),
                Sparse(shard[0]["nodes"][n]["counters"], counter) +
                    Sparse(shard[1]["nodes"][n]["counters"], counter))
          << n << " " << counter;
    }
    EXPECT_GT(U(node["counters"], "height_lag_polls"), 0u) << n;
    for (const char* latency : {"response", "commit", "propagation"}) {
      for (const char* key : {"count", "sum_ns"}) {
        EXPECT_EQ(U(node["histograms"][latency], key),
                  U(shard[0]["nodes"][n]["histograms"][latency], key) +
                      U(shard[1]["nodes"][n]["histograms"][latency], key))
            << n << " " << latency << " " << key;
      }
    }
    EXPECT_EQ(U(node["counters"], "committed"), 400u) << n;  // each node saw every write
  }
  for (const char* latency : {"commit", "commit_all"}) {
    EXPECT_EQ(U(m["histograms"][latency], "count"), 400u) << latency;
  }
}

// A node that answers its reads 100 ms late is named by the verdict, and fails a threshold on
// its own figures.
TEST(BenchNetworkTest, ASlowNodeIsNamedAsTheOneThatStandsOut) {
  Network net(host::kNetworkSlowNodeFirst, {"--delay-ms", "100"});
  ASSERT_TRUE(net.started());
  Outcome o;
  const std::string slow = net.node(2).ip();
  const json f =
      Bench(net.list(),
            {"--rate", "150", "--duration", "2s", "--threshold", "response_p99@" + slow + " < 50ms",
             "--threshold", "response_p99@" + net.node(0).ip() + " < 50ms"},
            &o, "get");
  // The slow node's threshold fails, the other's passes.
  ASSERT_EQ(o.exit_code, 99) << o.err;
  EXPECT_NE(o.err.find("threshold failed: response_p99@" + slow + " < 50ms (measured "),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.err.find("threshold failed: response_p99@" + net.node(0).ip()), std::string::npos)
      << o.err;
  ASSERT_TRUE(f.is_object()) << o.out;
  const std::string standout = f.value("standout_node", "");
  EXPECT_EQ(standout.rfind(net.node(2).ip() + ": response p99 ", 0), 0u) << standout;
  EXPECT_NE(o.err.find("  stands out   " + net.node(2).ip() + ": response p99 "), std::string::npos)
      << o.err;
}

// Sticky routing: each signing key's writes go to one node, which takes them in the order
// they were sent; the nodes' log lines name each write's signer and its norm key. Six keys on
// three nodes: two keys' writes, a third of all, on each. Arrival k of the run is signed by key
// k % 6 and writes the norm key its own stream draws (seed 1), so a node's lines tell which
// arrival each write was.
TEST(BenchNetworkTest, StickyRoutingSendsEachKeysWritesToOneNode) {
  Network net(host::kNetworkStickyFirst);
  ASSERT_TRUE(net.started());
  Outcome o;
  const json f = Bench(
      net.list(), {"--rate", "300", "--duration", "2s", "--keys", "6", "--route", "sticky"}, &o);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  ASSERT_TRUE(f.is_object()) << o.out;
  EXPECT_EQ(f["route"], "sticky");
  ExpectAccounted(f["counters"]);
  EXPECT_EQ(U(f["counters"], "accepted"), 600u);
  ExpectNodesAddUp(f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f["nodes"][i]["counters"]["sent"], 200) << i;
  // The writes each node took, by signer: a follower's are those sent to it; the block maker
  // took its own and every write the followers passed on.
  const auto by_signer = [&](int node, size_t want) {
    std::map<std::string, size_t> out;
    for (const std::string& line : net.node(node).Requests("SendTransaction ", want)) {
      const size_t at = line.find(" signer=");
      if (at == std::string::npos) continue;
      ++out[line.substr(at + 8, line.find(' ', at + 8) - at - 8)];
    }
    return out;
  };
  std::map<std::string, int> node_of;
  for (int i : {1, 2}) {
    const std::map<std::string, size_t> signers = by_signer(i, 200);
    EXPECT_EQ(signers.size(), 2u) << i;
    for (const auto& [signer, writes] : signers) {
      EXPECT_EQ(writes, 100u) << signer;  // all of that key's writes, on this node alone
      EXPECT_TRUE(node_of.emplace(signer, i).second) << signer << " also went elsewhere";
    }
  }
  const std::map<std::string, size_t> maker = by_signer(0, 600);
  EXPECT_EQ(maker.size(), 6u);
  for (const auto& [signer, writes] : maker) EXPECT_EQ(writes, 100u) << signer;
  EXPECT_EQ(node_of.size(), 4u);  // the other two keys went to the block maker alone

  // On the node each key went to, its writes in the order of their arrivals.
  std::map<std::string, uint64_t> arrival_of;  // norm key, in hex
  for (uint64_t k = 0; k < 600; ++k) {
    arrival_of[common::Bytes2Hex(bench::DrawWrite(nullptr, 1, k, 0).key)] = k;
  }
  const auto field = [](const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return std::string();
    const size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
  };
  size_t checked = 0;
  for (int i = 0; i < 3; ++i) {
    std::map<std::string, uint64_t> last;  // signer -> the arrival of its last write here
    for (const std::string& line : net.node(i).Requests("SendTransaction ", i == 0 ? 600 : 200)) {
      const std::string signer = field(line, "signer");
      const auto first_hop = node_of.find(signer);
      if ((first_hop == node_of.end() ? 0 : first_hop->second) != i) continue;  // passed on
      const auto k = arrival_of.find(field(line, "key"));
      ASSERT_NE(k, arrival_of.end()) << line;
      const auto before = last.find(signer);
      if (before != last.end()) {
        // The same key signs every sixth arrival, and a later one comes later.
        EXPECT_EQ(k->second % 6, before->second % 6) << line;
        EXPECT_GT(k->second, before->second) << "node " << i << ": " << line;
      }
      last[signer] = k->second;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 600u);
}

// capacity over the network: each trial's line ends with each node's evidence, the same
// figures as the trial's nodes in the JSON, which add up to the trial's.
TEST(BenchNetworkTest, CapacityGivesEachTrialsEvidenceNodeByNode) {
  Network net(host::kNetworkCapacityFirst);
  ASSERT_TRUE(net.started());
  RunOptions options;
  options.env = {kKeyEnv};
  options.timeout = milliseconds(120000);
  const Outcome o =
      RunTool({net.list(), "capacity", "norm", "--slo", "commit_p99 < 2s", "--min-rate", "150",
               "--max-rate", "300", "--trial", "3s", "--warmup", "1s", "--confirm", "3s",
               "--precision", "20%", "--retries", "0"},
              options);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const json f = json::parse(o.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(f.is_object()) << o.out;
  const json& trials = f["trials"];
  ASSERT_GE(trials.size(), 2u) << o.err;
  std::vector<std::string> lines;
  for (size_t at = 0; (at = o.err.find("\ntrial ", at)) != std::string::npos; ++at) {
    lines.push_back(o.err.substr(at + 1, o.err.find('\n', at + 1) - at - 1));
  }
  ASSERT_EQ(lines.size(), trials.size()) << o.err;
  for (size_t t = 0; t < trials.size(); ++t) {
    const json& trial = trials[t];
    ASSERT_EQ(trial["nodes"].size(), 3u) << t;
    uint64_t sent = 0;
    for (size_t n = 0; n < 3; ++n) {
      const json& node = trial["nodes"][n];
      EXPECT_EQ(node["node"], net.node(static_cast<int>(n)).ip());
      sent += U(node["counters"], "sent");
      const std::string evidence = (n == 0 ? "] nodes [" : " | ") +
                                   net.node(static_cast<int>(n)).ip() + " sent " +
                                   std::to_string(U(node["counters"], "sent")) + " failed " +
                                   std::to_string(U(node["counters"], "failed")) + " p99 ";
      EXPECT_NE(lines[t].find(evidence), std::string::npos) << lines[t];
    }
    EXPECT_EQ(sent, U(trial["counters"], "sent")) << t;
    EXPECT_GT(sent, 0u) << t;
  }
}

const json& Histogram(const json& figures, const char* latency) {
  return figures["histograms"][latency];
}
int64_t Ns(const json& histogram, const char* key) { return histogram[key].get<int64_t>(); }

// Every accepted write is seen on every node; each write's first sight (commit) is no later
// than its second (commit_k, K = 2), and that no later than its third (commit_all). Per write
// that order makes every order statistic of the three latencies, and their sums, keep it too:
// a sight put in the wrong one breaks them.
TEST(BenchNetworkTest, EveryWriteIsSeenOnEveryNodeFirstKthAndLastInOrder) {
  Network net(host::kNetworkCommitsHealthyFirst);
  ASSERT_TRUE(net.started());
  Outcome o;
  const json f = Bench(
      net.list(), {"--rate", "300", "--duration", "3s", "--keys", "6", "--commit-quorum", "2"}, &o);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  ASSERT_TRUE(f.is_object()) << o.out;
  const json& c = f["counters"];
  ExpectAccounted(c);
  EXPECT_EQ(U(c, "accepted"), 900u);
  EXPECT_EQ(U(c, "committed"), 900u);
  EXPECT_EQ(f["commit_quorum"], 2);
  EXPECT_EQ(U(Histogram(f, "commit_k"), "count"), 900u);
  EXPECT_EQ(U(Histogram(f, "commit_all"), "count"), 900u);
  for (const char* key : {"min_ns", "p50_ns", "p90_ns", "p99_ns", "max_ns", "sum_ns"}) {
    EXPECT_LE(Ns(Histogram(f, "commit"), key), Ns(Histogram(f, "commit_k"), key)) << key;
    EXPECT_LE(Ns(Histogram(f, "commit_k"), key), Ns(Histogram(f, "commit_all"), key)) << key;
  }
  ASSERT_EQ(f["nodes"].size(), 3u);
  for (const json& node : f["nodes"]) {
    EXPECT_EQ(U(node["counters"], "committed"), 900u) << node["node"];
    EXPECT_EQ(U(Histogram(node, "propagation"), "count"), 900u) << node["node"];
    EXPECT_GT(U(node["counters"], "height_lag_polls"), 100u) << node["node"];
    // A node's own sight is never before the network's first.
    EXPECT_GE(Ns(Histogram(node, "commit"), "min_ns"), Ns(Histogram(f, "commit"), "min_ns"));
  }
  EXPECT_NE(o.err.find("  commit k=2   900 writes, p50 "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("  commit all   900 writes, p50 "), std::string::npos) << o.err;
}

// A follower that gets the blocks 200 ms after the others: its writes' sights trail the first
// by about that, commit_all with them, it is the most blocks behind, and the verdict names it.
TEST(BenchNetworkTest, AFollowerBehindByItsPeerDelayShowsItInItsPropagationLag) {
  Network net(host::kNetworkDelayedFollowerFirst, {"--peer-delay-ms", "200"});
  ASSERT_TRUE(net.started());
  Outcome o;
  const json f = Bench(net.list(), {"--rate", "200", "--duration", "3s"}, &o);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  ASSERT_TRUE(f.is_object()) << o.out;
  EXPECT_EQ(U(f["counters"], "committed"), U(f["counters"], "accepted"));
  const json& late = f["nodes"][2];
  EXPECT_EQ(U(late["counters"], "committed"), U(f["counters"], "committed"));
  // 200 ms, and a few of the watchers' 10 ms polls around it.
  const int64_t lag = Ns(Histogram(late, "propagation"), "p50_ns");
  EXPECT_GE(lag, 180'000'000) << lag;
  EXPECT_LE(lag, 300'000'000) << lag;
  for (int i = 0; i < 2; ++i) {
    EXPECT_LT(Ns(Histogram(f["nodes"][i], "propagation"), "p99_ns"), 60'000'000) << i;
  }
  const int64_t spread =
      Ns(Histogram(f, "commit_all"), "p50_ns") - Ns(Histogram(f, "commit"), "p50_ns");
  EXPECT_GE(spread, 150'000'000) << spread;
  EXPECT_LE(spread, 320'000'000) << spread;
  // Blocks every 100 ms, 200 ms late: about two blocks behind; the block maker never.
  const auto behind = [](const json& node) {
    return static_cast<double>(Sparse(node["counters"], "height_lag_blocks")) /
           static_cast<double>(U(node["counters"], "height_lag_polls"));
  };
  EXPECT_GT(behind(late), 0.8);
  EXPECT_LT(behind(f["nodes"][0]), 0.2);
  const std::string standout = f.value("standout_node", "");
  EXPECT_EQ(standout.rfind(net.node(2).ip() + ": ", 0), 0u) << standout;
}

// A mix that writes and reads five keys over the network: the delayed follower answers reads
// of values the block maker has already committed with the older ones, and those stale reads
// count on it, stale by less than its delay and a block.
TEST(BenchNetworkTest, ReadsOfADelayedFollowerAreStaleOnThatNode) {
  Network net(host::kNetworkStaleFollowerFirst, {"--peer-delay-ms", "200"});
  ASSERT_TRUE(net.started());
  Outcome o;
  const json f = Bench(net.list(),
                       {"--mix", "norm=1,get=1", "--key-space", "5", "--rate", "200", "--duration",
                        "3s", "--progress", "0"},
                       &o, "mix");
  ASSERT_EQ(o.exit_code, 0) << o.err;
  ASSERT_TRUE(f.is_object()) << o.out;
  uint64_t sum = 0;
  for (const json& node : f["nodes"]) sum += U(node["counters"], "stale_reads");
  EXPECT_EQ(sum, U(f["counters"], "stale_reads"));
  const json& late = f["nodes"][2];
  const uint64_t stale = U(late["counters"], "stale_reads");
  EXPECT_GT(stale, 10u);
  EXPECT_GT(stale, U(f["nodes"][0]["counters"], "stale_reads") +
                       U(f["nodes"][1]["counters"], "stale_reads"));
  // 200 ms of delay, a 100 ms block and a few polls.
  EXPECT_LT(Ns(Histogram(late, "staleness"), "max_ns"), 350'000'000);
  EXPECT_EQ(U(Histogram(late, "staleness"), "count"), stale);
}

TEST(BenchNetworkTest, AListThatIsNotOneRefusesTheRunBeforeAnythingIsSent) {
  struct Case {
    std::string list;
    std::vector<std::string> flags;
    std::string says;
  };
  const std::string a = Loopback(host::kNetworkBadListsFirst);
  const std::vector<Case> cases = {
      {a + ",", {}, "an empty address in the list"},
      {a + "," + a, {}, "is listed twice"},
      {a + "," + Loopback(host::kNetworkBadListsFirst + 1),
       {"--route", "weighted:1,2,3"},
       "gives 3 weights for 2 nodes"},
      {a, {"--route", "fastest"}, "--route \"fastest\": want round-robin, sticky or weighted"},
      {a + "," + Loopback(host::kNetworkBadListsFirst + 1),
       {"--commit-quorum", "3"},
       "--commit-quorum 3 is more than the 2 nodes listed"},
      {a, {"--commit-quorum", "1"}, "--commit-quorum is for a comma-separated list of nodes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.list, "bench", "norm", "--rate", "10", "--duration", "1s"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunOptions options;
    options.env = {kKeyEnv};
    const Outcome o = RunTool(args, options);
    EXPECT_EQ(o.exit_code, 2) << c.says;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("grpc url"), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace e2e
