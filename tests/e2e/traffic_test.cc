// Traffic like production against the development node: a run of a bursty rate curve recorded
// with `history` and replayed from the file it wrote, writes that overwrite a key space and
// gets that read it back, and history's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

using nlohmann::json;

const std::string kKeyEnv =
    "CHAINPERF_PRIVKEY=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

std::string BuildPath(const std::string& name) { return ScratchPath("e2e_traffic", name); }

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

RunOptions Env() {
  RunOptions o;
  o.env = {kKeyEnv};
  o.timeout = milliseconds(60000);
  return o;
}

struct Figures {
  Outcome outcome;
  json figures;
};

Figures Bench(const std::string& ip, std::vector<std::string> args) {
  args.insert(args.begin(), {ip, "bench"});
  Figures r{RunTool(args, Env()), json()};
  r.figures = json::parse(r.outcome.out, nullptr, /*allow_exceptions=*/false);
  return r;
}

// The rows of a curve file: seconds -> rate, and its "# mix:" line.
struct CurveRows {
  std::map<double, double> rows;
  std::string mix;
};
CurveRows ReadCurve(const std::string& text) {
  CurveRows c;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("# mix: ")) c.mix = line.substr(7);
    if (line.empty() || line[0] == '#' || line == "seconds,rate") continue;
    const size_t comma = line.find(',');
    c.rows[std::stod(line.substr(0, comma))] = std::stod(line.substr(comma + 1));
  }
  return c;
}

// The transactions of each second of the curve, 0 .. end - 1 (each row a step).
std::vector<double> PerSecond(const CurveRows& c) {
  std::vector<double> out;
  double rate = 0;
  double at = 0;
  for (const auto& [t, r] : c.rows) {
    for (; at < t; ++at) out.push_back(rate);
    rate = r;
  }
  return out;
}

double Pearson(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i] / n, mb += b[i] / n;
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

// A bursty run recorded with history, replayed from the file on a fresh node, and recorded
// again: the same transactions, and per-second counts that follow the original's.
TEST(TrafficTest, AHistoryRecordedAndReplayedGivesTheSameTrafficAgain) {
  DevNode first(host::kHistoryRecorded, {"--block-ms", "100"});
  DevNode second(host::kHistoryReplayed, {"--block-ms", "100"});
  ASSERT_TRUE(first.started() && second.started());
  const std::string bursty = BuildPath("bursty.csv");
  WriteFile(bursty, "0,40\n2,400\n3,40\n5,250\n6,40\n8,0\n");
  const Figures original = Bench(first.ip(), {"norm", "--rate-curve", bursty, "--progress", "0"});
  ASSERT_EQ(original.outcome.exit_code, 0) << original.outcome.err;
  EXPECT_EQ(original.figures["counters"]["offered"], 890);
  EXPECT_EQ(original.figures["rate_curve"], bursty + ", speed 1, scale 1");
  const uint64_t committed = original.figures["counters"]["committed"].get<uint64_t>();
  ASSERT_GT(committed, 850u);

  const std::string recorded = BuildPath("recorded.csv");
  const Outcome h = RunTool({first.ip(), "history", "--from", "1", "--out", recorded});
  ASSERT_EQ(h.exit_code, 0) << h.err;
  EXPECT_NE(h.err.find("history: heights 1 to "), std::string::npos) << h.err;
  const CurveRows rows = ReadCurve(ReadFile(recorded));
  EXPECT_EQ(rows.mix, "norm=" + std::to_string(committed));
  double total = 0;
  for (double v : PerSecond(rows)) total += v;
  EXPECT_EQ(total, static_cast<double>(committed));

  const Figures replay = Bench(second.ip(), {"norm", "--rate-curve", recorded, "--progress", "0"});
  ASSERT_EQ(replay.outcome.exit_code, 0) << replay.outcome.err;
  EXPECT_EQ(replay.figures["counters"]["offered"].get<uint64_t>(), committed);
  const std::string again = BuildPath("again.csv");
  ASSERT_EQ(RunTool({second.ip(), "history", "--from", "1", "--out", again}).exit_code, 0);
  const std::vector<double> a = PerSecond(rows);
  const std::vector<double> b = PerSecond(ReadCurve(ReadFile(again)));
  EXPECT_GT(Pearson(a, b), 0.9) << ReadFile(recorded) << "\n" << ReadFile(again);

  // Replayed twice as fast: the same arrivals in half the time.
  const Figures fast =
      Bench(second.ip(), {"norm", "--rate-curve", recorded, "--speed", "2", "--progress", "0"});
  ASSERT_EQ(fast.outcome.exit_code, 0) << fast.outcome.err;
  EXPECT_NEAR(fast.figures["counters"]["offered"].get<double>(), committed, 1);
}

// Writes overwrite a space of 30 keys; gets of that space find every key written.
TEST(TrafficTest, WritesOverwriteAKeySpaceAndGetsReadIt) {
  DevNode node(host::kKeySpace);
  ASSERT_TRUE(node.started());
  const Figures writes = Bench(node.ip(), {"norm", "--rate", "300", "--duration", "2s",
                                           "--key-space", "30", "--progress", "0"});
  ASSERT_EQ(writes.outcome.exit_code, 0) << writes.outcome.err;
  EXPECT_EQ(writes.figures["key_choice"], "uniform over 30 keys");
  EXPECT_EQ(writes.figures["counters"]["accepted"], 600);
  const Outcome first = RunTool({node.ip(), "normget", "ksaaaaaaaaaaaaaaaaaa"});
  EXPECT_NE(first.out.find("GetValue = "), std::string::npos);
  EXPECT_EQ(first.out.find("GetValue = \n"), std::string::npos) << first.out;

  const Figures reads = Bench(node.ip(), {"get", "--rate", "200", "--duration", "1s", "--key-space",
                                          "30", "--key-dist", "zipf:1.5", "--progress", "0"});
  ASSERT_EQ(reads.outcome.exit_code, 0) << reads.outcome.err;
  EXPECT_EQ(reads.figures["key_choice"], "zipf:1.5 over 30 keys");
  EXPECT_EQ(reads.figures["counters"]["accepted"], 200);
  // The get workload wrote no keys of its own first: the node saw 600 writes in all.
  EXPECT_EQ(node.Requests("SendTransaction ").size(), 600u);
}

// The node's requests by method, waiting until `total` came.
std::map<std::string, size_t> ByMethod(DevNode& node, size_t total) {
  node.Requests("", total);
  std::map<std::string, size_t> out;
  for (const char* m : {"SendTransaction ", "QueryChain ", "SendToAddress "}) {
    out[m] = node.Requests(m, 0, milliseconds(0)).size();
  }
  return out;
}

// A mix of the three workloads over one key space, whole and as two shards of the same seed:
// the node sees the same calls of each method, and the shares the weights ask for.
// A mix's figures per workload (the figures line's "workloads", in the mix's order) add up to
// the run's: every counter and every histogram's count.
void ExpectWorkloadsAddUp(const json& figures, const std::vector<std::string>& names) {
  ASSERT_TRUE(figures.contains("workloads")) << figures.dump();
  const json& list = figures["workloads"];
  ASSERT_EQ(list.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(list[i]["workload"], names[i]);
  for (const auto& [name, total] : figures["counters"].items()) {
    uint64_t sum = 0;
    for (const json& w : list) sum += w["counters"][name].get<uint64_t>();
    if (name == "rerouted" || name == "in_doubt" || name == "in_doubt_committed") {
      EXPECT_EQ(sum, 0u) << name;  // not kept per workload
    } else {
      EXPECT_EQ(sum, total.get<uint64_t>()) << name;
    }
  }
  for (const char* h : {"response", "service", "lateness", "commit", "staleness"}) {
    uint64_t sum = 0;
    for (const json& w : list) sum += w["histograms"][h]["count"].get<uint64_t>();
    EXPECT_EQ(sum, figures["histograms"][h]["count"].get<uint64_t>()) << h;
  }
}

TEST(TrafficTest, AMixDrawsEachArrivalsWorkloadAlikeInEveryShard) {
  DevNode node(host::kMix);
  ASSERT_TRUE(node.started());
  const std::vector<std::string> mix = {"mix",        "--mix",  "norm=60,get=30,transfer=10",
                                        "--rate",     "400",    "--duration",
                                        "2s",         "--from", "alice",
                                        "--to",       "bob",    "--key-space",
                                        "50",         "--seed", "5",
                                        "--progress", "0"};
  const Figures whole = Bench(node.ip(), mix);
  ASSERT_EQ(whole.outcome.exit_code, 0) << whole.outcome.err;
  EXPECT_EQ(whole.figures["workload"], "mix");
  EXPECT_EQ(whole.figures["mix"], "norm=60,get=30,transfer=10");
  EXPECT_EQ(whole.figures["counters"]["offered"], 800);
  // A get of a key no write reached yet is refused; nothing fails.
  EXPECT_EQ(whole.figures["counters"]["sent"], 800);
  EXPECT_EQ(whole.figures["counters"]["failed"], 0) << whole.outcome.err;
  const std::map<std::string, size_t> one = ByMethod(node, 800);
  EXPECT_NEAR(one.at("SendTransaction "), 480, 60);
  EXPECT_NEAR(one.at("QueryChain "), 240, 50);
  EXPECT_NEAR(one.at("SendToAddress "), 80, 30);
  // Each workload's figures: what its calls were, near its share of the arrivals.
  const std::vector<std::string> names = {"norm", "get", "transfer"};
  ExpectWorkloadsAddUp(whole.figures, names);
  const json& by = whole.figures["workloads"];
  EXPECT_EQ(by[0]["counters"]["sent"], one.at("SendTransaction "));
  EXPECT_EQ(by[1]["counters"]["sent"], one.at("QueryChain "));
  EXPECT_EQ(by[2]["counters"]["sent"], one.at("SendToAddress "));
  EXPECT_EQ(by[2]["counters"]["accepted"], one.at("SendToAddress "));

  DevNode fresh(host::kMixShards);
  ASSERT_TRUE(fresh.started());
  std::vector<uint64_t> offered(names.size(), 0);
  for (const char* shard : {"0/2", "1/2"}) {
    std::vector<std::string> args = mix;
    args.insert(args.end(), {"--shard", shard});
    const Figures part = Bench(fresh.ip(), args);
    ASSERT_EQ(part.outcome.exit_code, 0) << part.outcome.err;
    EXPECT_EQ(part.figures["counters"]["offered"], 400);
    ExpectWorkloadsAddUp(part.figures, names);
    for (size_t i = 0; i < names.size(); ++i) {
      offered[i] += part.figures["workloads"][i]["counters"]["offered"].get<uint64_t>();
    }
  }
  EXPECT_EQ(ByMethod(fresh, 800), one);
  // The shards drew each arrival's workload as the whole run did.
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(offered[i], by[i]["counters"]["offered"].get<uint64_t>()) << names[i];
  }
}

// A mix's shards judged on one workload, merged workload by workload exactly, and drawn with
// a table per workload.
TEST(TrafficTest, AMixsShardsAreJudgedAndMergedWorkloadByWorkload) {
  DevNode node(host::kMixWorkloads);
  ASSERT_TRUE(node.started());
  const std::vector<std::string> mix = {"mix",        "--mix",  "norm=2,get=1,transfer=1",
                                        "--rate",     "300",    "--duration",
                                        "2s",         "--from", "alice",
                                        "--to",       "bob",    "--key-space",
                                        "20",         "--seed", "9",
                                        "--progress", "0"};
  const struct {
    const char* shard;
    std::vector<std::string> thresholds;
    int status;
    std::vector<std::string> measured;  // each threshold's, as it starts
  } shards[] = {
      {"0/2",
       {"response_p99@workload:get < 1m", "drop_rate@workload:transfer < 1%"},
       0,
       {"", "0.00%"}},
      {"1/2",
       {"response_p99@workload:norm < 1ns", "response_p99@workload:nosuch < 1s"},
       99,
       {"", "no data"}},
  };
  std::vector<json> reports;
  std::vector<std::string> paths;  // BuildPath clears what it names: each once
  for (const auto& c : shards) {
    std::vector<std::string> args = mix;
    const std::string path = BuildPath(std::string("workloads-") + c.shard[0] + ".json");
    paths.push_back(path);
    args.insert(args.end(), {"--shard", c.shard, "--report", path});
    for (const std::string& t : c.thresholds) args.insert(args.end(), {"--threshold", t});
    const Figures r = Bench(node.ip(), args);
    ASSERT_EQ(r.outcome.exit_code, c.status) << r.outcome.err;
    const json& verdicts = r.figures["thresholds"];
    ASSERT_EQ(verdicts.size(), c.thresholds.size());
    for (size_t i = 0; i < c.thresholds.size(); ++i) {
      EXPECT_EQ(verdicts[i]["passed"], c.status == 0) << c.thresholds[i];
      EXPECT_TRUE(verdicts[i]["measured_text"].get<std::string>().starts_with(c.measured[i]))
          << verdicts[i];
    }
    reports.push_back(json::parse(ReadFile(path)));
    ExpectWorkloadsAddUp(reports.back(), {"norm", "get", "transfer"});
  }
  const std::string merged = BuildPath("workloads-merged.json");
  const Outcome m = RunTool({"merge", paths[0], paths[1], "--report", merged, "--threshold",
                             "response_p99@workload:get < 1m"});
  ASSERT_EQ(m.exit_code, 0) << m.err;
  const json whole = json::parse(ReadFile(merged));
  ExpectWorkloadsAddUp(whole, {"norm", "get", "transfer"});
  for (size_t w = 0; w < 3; ++w) {
    for (const auto& [name, value] : whole["workloads"][w]["counters"].items()) {
      EXPECT_EQ(value.get<uint64_t>(),
                reports[0]["workloads"][w]["counters"][name].get<uint64_t>() +
                    reports[1]["workloads"][w]["counters"][name].get<uint64_t>())
          << name;
    }
    for (const char* h : {"response", "service", "commit"}) {
      for (const char* f : {"count", "sum_ns"}) {
        EXPECT_EQ(whole["workloads"][w]["histograms"][h][f].get<uint64_t>(),
                  reports[0]["workloads"][w]["histograms"][h][f].get<uint64_t>() +
                      reports[1]["workloads"][w]["histograms"][h][f].get<uint64_t>())
            << h << " " << f;
      }
    }
  }
  const std::string page = BuildPath("workloads-merged.html");
  ASSERT_EQ(RunTool({"merge", paths[0], paths[1], "--report", page}).exit_code, 0);
  EXPECT_NE(ReadFile(page).find("<h3>By workload</h3>"), std::string::npos);
}

// bench mix with a rate curve and no --mix takes the file's mix line.
TEST(TrafficTest, AMixWithoutWeightsTakesTheCurvesMix) {
  DevNode node(host::kMixFromCurve);
  ASSERT_TRUE(node.started());
  const std::string curve = BuildPath("mixed.csv");
  WriteFile(curve, "# mix: norm=3,transfer=1\n0,200\n1,0\n");
  const Figures r = Bench(node.ip(), {"mix", "--rate-curve", curve, "--from", "alice", "--to",
                                      "bob", "--progress", "0"});
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  EXPECT_EQ(r.figures["mix"], "norm=3,transfer=1");
  const std::map<std::string, size_t> calls = ByMethod(node, 200);
  EXPECT_NEAR(calls.at("SendTransaction "), 150, 30);
  EXPECT_EQ(calls.at("SendTransaction ") + calls.at("SendToAddress "), 200u);
  WriteFile(curve, "0,200\n1,0\n");
  const Figures none = Bench(node.ip(), {"mix", "--rate-curve", curve, "--progress", "0"});
  EXPECT_EQ(none.outcome.exit_code, 2);
  EXPECT_EQ(none.outcome.err,
            "bench: bench mix needs --mix: the rate curve " + curve + " has no mix line\n");
}

// The calls a node received, each line without its nonce (drawn afresh by every run, so that
// a run repeated against one chain is not refused as duplicates), in order.
std::vector<std::string> CallsSeen(DevNode& node, size_t total) {
  std::vector<std::string> lines = node.Requests("", total);
  for (std::string& line : lines) {
    const size_t at = line.find(" nonce=");
    if (at != std::string::npos) line.erase(at, line.find(' ', at + 1) - at);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The same seed, key and flags send the same workloads, keys and values; another seed does not.
TEST(TrafficTest, TheSameSeedKeyAndFlagsSendTheSameCallsAgain) {
  const std::vector<std::string> args = {"mix",         "--mix",  "norm=2,get=1,transfer=1",
                                         "--key-space", "40",     "--key-dist",
                                         "zipf:0.9",    "--rate", "300",
                                         "--duration",  "1s",     "--from",
                                         "alice",       "--to",   "bob",
                                         "--progress",  "0"};
  std::vector<std::vector<std::string>> seen;
  for (const char* seed : {"3", "3", "4"}) {
    DevNode node(host::kSameSeedFirst + static_cast<int>(seen.size() % 2));
    ASSERT_TRUE(node.started());
    std::vector<std::string> with_seed = args;
    with_seed.insert(with_seed.end(), {"--seed", seed});
    const Figures r = Bench(node.ip(), with_seed);
    ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
    seen.push_back(CallsSeen(node, 300));
    ASSERT_EQ(seen.back().size(), 300u);
  }
  EXPECT_TRUE(seen[0] == seen[1]);
  EXPECT_FALSE(seen[0] == seen[2]);
}

// A mix that writes and reads five keys on a node with 200 ms blocks: its reads are checked
// against the writes seen committed, and a node that answers from its latest block serves none
// stale (a check that miscounted a newer or a current value would find many).
TEST(TrafficTest, ReadsOfANodeThatAnswersFromItsLatestBlockAreNeverStale) {
  DevNode node(host::kStaleness, {"--block-ms", "200"});
  ASSERT_TRUE(node.started());
  const Figures r = Bench(node.ip(), {"mix", "--mix", "norm=1,get=1", "--key-space", "5", "--rate",
                                      "200", "--duration", "3s", "--progress", "0"});
  ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
  EXPECT_EQ(r.figures["counters"]["committed"].get<uint64_t>(),
            node.Requests("SendTransaction ", 0, milliseconds(0)).size());
  EXPECT_GT(r.figures["counters"]["accepted"].get<uint64_t>(), 550u);
  EXPECT_EQ(r.figures["counters"]["stale_reads"], 0);
  EXPECT_EQ(r.figures["histograms"]["staleness"]["count"], 0);
  // The commits are the writes', found by the watcher under their workload.
  ExpectWorkloadsAddUp(r.figures, {"norm", "get"});
  EXPECT_EQ(r.figures["workloads"][0]["counters"]["committed"], r.figures["counters"]["committed"]);
  EXPECT_EQ(r.figures["workloads"][1]["counters"]["committed"], 0);
}

TEST(TrafficTest, HistoryRefusesWhatItCannotRead) {
  DevNode node(host::kHistoryErrors);
  ASSERT_TRUE(node.started());
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"history"}, "history: --from H is needed\n"},
      {{"history", "--from", "5", "--to", "2"}, "history: --to 2 is below --from 5\n"},
      {{"history", "--from", "x"}, "history: --from \"x\": want a height\n"},
      {{"history", "--from", "0", "--to", "9"},
       "history: --to 9 is above the node's tip, height 0\n"},
      {{"history", "--from", "0"}, "history: heights 0 to 0 hold no transaction\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), node.ip());
    const Outcome o = RunTool(args);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_TRUE(o.err.find(c.err) != std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
  const Outcome absent = RunTool({Loopback(host::kHistoryAbsent), "history", "--from", "1"});
  EXPECT_EQ(absent.exit_code, 2);
  EXPECT_NE(absent.err.find("history: the node does not answer GetLastHeader (Unavailable"),
            std::string::npos)
      << absent.err;
}

}  // namespace
}  // namespace e2e
