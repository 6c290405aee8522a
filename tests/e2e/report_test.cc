// The run report of the tool: the summary, progress lines and report files that the
// CHAINPERF_* variables ask for, also when a signal ends the run, the merge of two runs'
// reports, and the unchanged output without them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"

namespace e2e {
namespace {

using nlohmann::json;

const std::string kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kSummary = "CHAINPERF_SUMMARY=1";

// Options adding `env` to the environment, and sending `signal` after `interrupt` if given.
RunOptions WithEnv(std::vector<std::string> env, std::optional<milliseconds> interrupt = {},
                   int signal = SIGINT) {
  RunOptions options;
  options.env = std::move(env);
  options.interrupt = interrupt;
  options.interrupt_signal = signal;
  return options;
}

std::string DialLine(const std::string& ip) { return "grpc url: " + ip + ":8802\n"; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of the summary line "  <label>   <value>", or "(none)" without one.
std::string Figure(const std::string& err, const std::string& label) {
  for (const std::string& line : Lines(err)) {
    if (line.rfind("  " + label + " ", 0) != 0) continue;
    std::string value = line.substr(label.size() + 2);
    value.erase(0, value.find_first_not_of(' '));
    return value;
  }
  return "(none)";
}

// Whether the summary has the detail line "<count>  <what>" under a counter.
bool HasDetail(const std::string& err, uint64_t count, const std::string& what) {
  const std::string tail = std::to_string(count) + "  " + what;
  return std::ranges::any_of(Lines(err), [&](const std::string& line) {
    return line.size() > tail.size() && line.ends_with(tail) && line.starts_with("    ");
  });
}

// A fresh report path under the build folder.
std::string ReportPath(const std::string& name) { return ScratchPath("e2e_reports", name); }

// The calls that ended, of a report's counters or of one second of its series.
uint64_t Calls(const json& counts) {
  return counts["accepted"].get<uint64_t>() + counts["refused"].get<uint64_t>() +
         counts["failed"].get<uint64_t>();
}

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Each node fault lands in its own counter; standard output stays what the command prints.
TEST(ReportTest, NodeFaultsShowInTheirCounters) {
  {
    DevNode node(host::kReportRefusal, {"--refuse", "pool is full"});
    ASSERT_TRUE(node.started());
    Outcome o = RunTool({node.ip(), "normperf", kKey, "3", "2", "1"}, WithEnv({kSummary}));
    EXPECT_EQ(Lines(o.out).size(), 3u) << o.out;
    EXPECT_EQ(Figure(o.err, "calls"), "2") << o.err;
    EXPECT_EQ(Figure(o.err, "accepted"), "0") << o.err;
    EXPECT_EQ(Figure(o.err, "refused"), "2") << o.err;
    EXPECT_TRUE(HasDetail(o.err, 2, "\"pool is full\"")) << o.err;
    EXPECT_EQ(Figure(o.err, "failed"), "0") << o.err;
    EXPECT_NE(Figure(o.err, "rate").find("2.00/s target"), std::string::npos) << o.err;
    EXPECT_NE(Figure(o.err, "preparation").find("per write"), std::string::npos) << o.err;
    EXPECT_TRUE(Figure(o.err, "response").starts_with("p50 ")) << o.err;
    EXPECT_EQ(o.exit_code, 0);
  }
  {
    DevNode node(host::kReportStatus, {"--status", "UNAVAILABLE:going down"});
    ASSERT_TRUE(node.started());
    Outcome o =
        RunTool({node.ip(), "transferperf", "alice", "bob", "1", "2", "1"}, WithEnv({kSummary}));
    EXPECT_EQ(o.out, DialLine(node.ip()));
    EXPECT_EQ(Figure(o.err, "calls"), "2") << o.err;
    EXPECT_EQ(Figure(o.err, "refused"), "0") << o.err;
    EXPECT_EQ(Figure(o.err, "failed"), "2") << o.err;
    EXPECT_TRUE(HasDetail(o.err, 2, "Unavailable")) << o.err;
  }
  {
    DevNode node(host::kReportSlowNode, {"--delay-ms", "300"});
    ASSERT_TRUE(node.started());
    const std::string path = ReportPath("slow.json");
    Outcome o = RunTool({node.ip(), "sendtoaddress", "alice", "bob", "1", "n"},
                        WithEnv({kSummary, "CHAINPERF_REPORT=" + path}));
    EXPECT_EQ(Figure(o.err, "accepted"), "1") << o.err;
    EXPECT_NE(Figure(o.err, "latency").find(" ms"), std::string::npos) << o.err;
    json j = json::parse(ReadFile(path));
    // The summary's latency is the service time.
    const json& service = j["histograms"]["service"];
    EXPECT_GE(service["min_ns"].get<int64_t>(), 300'000'000) << j.dump();
    EXPECT_LT(service["max_ns"].get<int64_t>(), 5'000'000'000) << j.dump();
  }
}

TEST(ReportTest, JsonReportHasTheFiguresAndNoPrivateKey) {
  DevNode node(host::kReportJson);
  ASSERT_TRUE(node.started());
  const std::string path = ReportPath("normperf.json");
  Outcome o = RunTool({node.ip(), "normperf", kKey, "4", "3", "2"},
                      WithEnv({"CHAINPERF_REPORT=" + path, "CHAINPERF_PROGRESS=0.3"}));
  EXPECT_EQ(o.exit_code, 0);
  // Progress lines but no summary: only what was asked for.
  EXPECT_EQ(o.err.find("summary of"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("progress "), std::string::npos) << o.err;
  const std::string text = ReadFile(path);
  EXPECT_EQ(Lower(text).find(kKey), std::string::npos);
  json j = json::parse(text);
  EXPECT_EQ(j["command"], "normperf");
  EXPECT_EQ(j["workload"], "norm");
  EXPECT_EQ(j["loop"], "closed");
  // The tool's version; none of the node's, whom the five commands ask nothing more.
  ASSERT_TRUE(j["tool_version"].is_string());
  EXPECT_FALSE(j["tool_version"].get<std::string>().empty());
  EXPECT_FALSE(j.contains("node_version"));
  EXPECT_EQ(j["node"], node.ip());
  ASSERT_EQ(j["arguments"].size(), 4u);
  EXPECT_EQ(j["arguments"][0].get<std::string>().size(), 66u);  // compressed public key, hex
  EXPECT_EQ(j["arguments"][1], "4");
  EXPECT_EQ(Calls(j["counters"]), 6u);
  EXPECT_EQ(j["counters"]["accepted"], 6);
  EXPECT_EQ(j["plan"]["start_rate"], 3.0);
  const json& h = j["histograms"];
  EXPECT_EQ(h["service"]["count"], 6);
  EXPECT_FALSE(h["service"]["buckets"].empty());
  EXPECT_EQ(h["response"]["count"], 6);
  EXPECT_EQ(h["signing"]["count"], 6);
  EXPECT_EQ(h["lateness"]["count"], 6);
  uint64_t series_calls = 0;
  for (const json& p : j["series"]) series_calls += Calls(p);
  EXPECT_EQ(series_calls, 6u);

  // A key that does not decode is named, never written.
  const std::string bad_path = ReportPath("badkey.json");
  o = RunTool({node.ip(), "normperf", "zz" + kKey, "4", "0", "1"},
              WithEnv({"CHAINPERF_REPORT=" + bad_path}));
  json bad = json::parse(ReadFile(bad_path));
  EXPECT_EQ(bad["arguments"][0], "(private key)");
}

TEST(ReportTest, HtmlReportHasTheCharts) {
  DevNode node(host::kReportHtml);
  ASSERT_TRUE(node.started());
  const std::string path = ReportPath("transferperf.html");
  Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "3", "2"},
                      WithEnv({"CHAINPERF_REPORT=" + path}));
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.err, "");
  const std::string page = ReadFile(path);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>") || page.starts_with("<!doctype html>"));
  size_t charts = 0;
  for (size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1)) {
    ++charts;
  }
  EXPECT_GE(charts, 2u);
  EXPECT_NE(page.find("transferperf"), std::string::npos);
}

// A signal ends the run: the summary and the report still come, then the signal ends the tool.
TEST(ReportTest, SignalStillGivesTheSummaryAndReport) {
  {
    DevNode node(host::kReportSigterm);
    ASSERT_TRUE(node.started());
    Outcome o = RunTool({node.ip(), "normperf", kKey, "3", "2", "0"},
                        WithEnv({kSummary}, milliseconds(1500), SIGTERM));
    EXPECT_EQ(o.signal, SIGTERM);
    EXPECT_NE(o.err.find("summary of normperf\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("  ended by     a signal\n"), std::string::npos) << o.err;
    EXPECT_GE(std::stoi(Figure(o.err, "accepted")), 2) << o.err;
  }
  {
    DevNode node(host::kReportSigint);
    ASSERT_TRUE(node.started());
    const std::string path = ReportPath("interrupted.json");
    Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "2", "0"},
                        WithEnv({"CHAINPERF_REPORT=" + path}, milliseconds(1500)));
    EXPECT_EQ(o.signal, SIGINT);
    EXPECT_EQ(o.err, "");
    json j = json::parse(ReadFile(path));
    EXPECT_GE(j["counters"]["accepted"].get<int>(), 2);
    EXPECT_TRUE(j["interrupted"].get<bool>());
  }
}

// A run that keeps its pace shows its target as the rate achieved, whatever its pauses add to
// the wall time: transferperf takes no pause after its last transfer, normperf pauses after
// every cycle.
TEST(ReportTest, PacedRunAchievesItsTarget) {
  DevNode node(host::kReportPacedRate);
  ASSERT_TRUE(node.started());
  const std::string path = ReportPath("paced.json");
  Outcome o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "20", "3"},
                      WithEnv({kSummary, "CHAINPERF_REPORT=" + path}));
  EXPECT_EQ(Figure(o.err, "calls"), "60") << o.err;
  EXPECT_EQ(Figure(o.err, "rate"), "20.0/s achieved, 20.0/s target") << o.err;
  EXPECT_EQ(Figure(o.err, "schedule"), "3.00 s") << o.err;
  json j = json::parse(ReadFile(path));
  EXPECT_EQ(j["active_seconds"], 3.0);
  EXPECT_EQ(j["sent_rate"], 20.0);
  EXPECT_LT(j["wall_seconds"].get<double>(), 3.0);

  o = RunTool({node.ip(), "normperf", kKey, "3", "10", "2"}, WithEnv({kSummary}));
  EXPECT_EQ(Figure(o.err, "calls"), "20") << o.err;
  EXPECT_EQ(Figure(o.err, "rate"), "10.0/s achieved, 10.0/s target") << o.err;
}

// The reports of two normperf runs merge into one, which the thresholds judge: the merge
// exits 0 when they pass and 99 when one fails.
TEST(ReportTest, NormperfReportsMergeAndTheThresholdJudgesThem) {
  DevNode node(host::kReportMerge);
  ASSERT_TRUE(node.started());
  const std::vector<std::string> paths = {ReportPath("merge-a.json"), ReportPath("merge-b.json")};
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string rate = std::to_string(3 + i);
    Outcome o = RunTool({node.ip(), "normperf", kKey, "4", rate, "1"},
                        WithEnv({"CHAINPERF_REPORT=" + paths[i]}));
    ASSERT_EQ(o.exit_code, 0) << o.err;
  }
  const std::string merged = ReportPath("merged.json");
  Outcome o = RunTool({"merge", paths[0], paths[1], "--threshold", "error_rate < 1%", "--threshold",
                       "service_p99 < 10s", "--report", merged});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_TRUE(o.err.starts_with("merged 2 runs\n")) << o.err;
  EXPECT_EQ(Figure(o.err, "calls"), "7") << o.err;
  EXPECT_EQ(o.err.find("threshold failed"), std::string::npos) << o.err;
  const json figures = json::parse(o.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(figures.is_discarded()) << o.out;
  EXPECT_EQ(figures["merged_runs"], 2);
  EXPECT_EQ(figures["counters"]["accepted"], 7);
  EXPECT_EQ(figures["plan"]["start_rate"], 7.0);
  ASSERT_EQ(figures["thresholds"].size(), 2u);
  for (const json& t : figures["thresholds"]) EXPECT_TRUE(t["passed"].get<bool>()) << t.dump();
  const json file = json::parse(ReadFile(merged), nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(file.is_discarded());
  EXPECT_EQ(file["merged_runs"], 2);
  EXPECT_EQ(file["histograms"]["service"]["count"], 7);

  // No call is answered that quickly.
  o = RunTool({"merge", paths[0], paths[1], "--threshold", "error_rate < 1%", "--threshold",
               "service_max < 1us"});
  EXPECT_EQ(o.exit_code, 99) << o.err;
  EXPECT_NE(o.err.find("\nthreshold failed: service_max < 1us (measured "), std::string::npos)
      << o.err;
  EXPECT_TRUE(Figure(o.err, "passed").starts_with("error_rate < 1% (measured ")) << o.err;
  EXPECT_TRUE(Figure(o.err, "FAILED").starts_with("service_max < 1us (measured ")) << o.err;
}

// One of the five commands with an argument and a report path that are not UTF-8: the command
// runs as ever, and the report is written where it was asked, as valid JSON with the bad byte
// carried as U+FFFD.
TEST(ReportTest, ArgumentsAndPathsThatAreNotUtf8GiveAValidReport) {
  DevNode node(host::kReportNotUtf8);
  ASSERT_TRUE(node.started());
  const std::string path = ReportPath("normget-\xff.json");
  const Outcome o =
      RunTool({node.ip(), "normget", "key-\xff"}, WithEnv({"CHAINPERF_REPORT=" + path}));
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out.rfind(DialLine(node.ip()), 0), 0u) << o.out;
  const json j = json::parse(ReadFile(path));
  EXPECT_EQ(j["command"], "normget");
  ASSERT_EQ(j["arguments"].size(), 1u);
  EXPECT_EQ(j["arguments"][0], "key-\xef\xbf\xbd");
}

// A variable set to a value the tool does not understand is ignored, with one line that says
// so; the command's output is unchanged.
TEST(ReportTest, IgnoredSettingsAreNamed) {
  DevNode node(host::kReportIgnoredSettings);
  ASSERT_TRUE(node.started());
  Outcome o = RunTool({node.ip(), "normput", kKey, "k", "v"},
                      WithEnv({"CHAINPERF_SUMMARY=yes", "CHAINPERF_PROGRESS=5s"}));
  EXPECT_EQ(o.out, DialLine(node.ip()) + "k = v\n");
  const std::vector<std::string> lines = Lines(o.err);
  ASSERT_EQ(lines.size(), 2u) << o.err;
  EXPECT_TRUE(lines[0].starts_with("CHAINPERF_SUMMARY=\"yes\" ignored")) << o.err;
  EXPECT_TRUE(lines[1].starts_with("CHAINPERF_PROGRESS=\"5s\" ignored")) << o.err;
  EXPECT_EQ(o.exit_code, 0);

  o = RunTool({node.ip(), "normput", kKey, "k", "v"},
              WithEnv({"CHAINPERF_SUMMARY=", "CHAINPERF_PROGRESS="}));
  EXPECT_EQ(o.err, "");
}

// Without the variables (and with a pipe for standard error) the output is exactly the
// commands' own.
TEST(ReportTest, WithoutVariablesOutputIsUnchanged) {
  DevNode node(host::kReportQuiet, {"--refuse", "no room"});
  ASSERT_TRUE(node.started());
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{}, std::vector<std::string>{"CHAINPERF_SUMMARY=0"}}) {
    Outcome o = RunTool({node.ip(), "normput", kKey, "k", "v"}, WithEnv(env));
    EXPECT_EQ(o.out, DialLine(node.ip()) + "k = v\n");
    EXPECT_EQ(o.err, "no room\n");
    EXPECT_EQ(o.exit_code, 0);

    o = RunTool({node.ip(), "transferperf", "alice", "bob", "1", "2", "1"}, WithEnv(env));
    // Each worker's transfer is a transaction of its own: two replies, nothing else.
    ASSERT_TRUE(o.out.starts_with(DialLine(node.ip()))) << o.out;
    EXPECT_EQ(WholeReplies(o.out.substr(DialLine(node.ip()).size())), 2) << o.out;
    EXPECT_EQ(o.err, "");

    o = RunTool({node.ip(), "normperf", kKey, "2", "2", "0"}, WithEnv(env, milliseconds(800)));
    EXPECT_EQ(o.err, "no room\nno room\n");
    EXPECT_EQ(o.signal, SIGINT);
  }
}

}  // namespace
}  // namespace e2e
