// The live metrics of the tool and the development node, scraped by a real Prometheus server:
// the totals it stores equal the run's JSON report, its histogram_quantile falls in the bucket
// of the report's percentile, and a bad or taken address stops the run before anything is
// sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "metrics/buckets.h"
#include "tests/e2e/files.h"
#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"
#include "tests/e2e/prometheus.h"

namespace e2e {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// The signing key of these runs: normperf and normput take it as an argument, bench takes it from
// CHAINPERF_PRIVKEY.
const std::string kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

std::string ReportPath(const std::string& name) { return ScratchPath("e2e_reports", name); }

// A file that cannot be opened leaves the text empty, and empty or broken JSON comes back as a
// discarded value instead of an exception. Callers must check is_discarded() before they index the
// result.
json ReadJson(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
}

RunOptions WithEnv(std::vector<std::string> env) {
  RunOptions options;
  options.env = std::move(env);
  return options;
}

// The stored value of a series whose target may be gone (its live value is then stale).
std::string Last(const std::string& selector) { return "last_over_time(" + selector + "[5m])"; }

// Prometheus's quantile `q` of histogram `name` lies in the exposed bucket that holds the
// report's percentile `report_ns`.
void ExpectQuantileInReportBucket(Prometheus& prom, const std::string& name,
                                  const std::string& labels, double q, int64_t report_ns) {
  // The quantile is taken over the cumulative buckets themselves, with no rate(), so it covers the
  // whole run as the report's percentile does. std::to_string writes six decimals: 0.99 becomes
  // 0.990000.
  const std::string query =
      "histogram_quantile(" + std::to_string(q) + ", " + Last(name + "_bucket" + labels) + ")";
  std::optional<double> got = prom.Value(query);
  // This guards the dereferences below. A fatal failure leaves only this helper, so the calling
  // test goes on to its next quantile.
  ASSERT_TRUE(got) << query;
  double lower = 0;
  double upper = std::numeric_limits<double>::infinity();
  // Relies on ascending bounds: lower ends as the last bound not above the percentile, upper as
  // the first one above it. With neighbouring bounds of 1 ms and 2 ms, a percentile of 1.5 ms
  // gives 0.001 to 0.002 s. Below the first bound lower stays 0; past the last one upper stays
  // infinite, and lower is then the highest finite bound, which is what histogram_quantile returns
  // for the +Inf bucket.
  for (int64_t bound : metrics::kLatencyBoundsNs) {
    if (bound <= report_ns) lower = static_cast<double>(bound) / 1e9;
    if (bound > report_ns) {
      upper = static_cast<double>(bound) / 1e9;
      break;
    }
  }
  // Both edges count as inside, because Prometheus interpolates within the bucket and its estimate
  // can land on an edge.
  EXPECT_GE(*got, lower) << query << " report " << report_ns << " ns";
  EXPECT_LE(*got, upper) << query << " report " << report_ns << " ns";
}

// Prometheus is started first and given the address the tool will listen on. Nothing answers there
// until the tool runs, so the test does not wait for the target to be up. By the time of the
// queries the tool has exited, hence Last() around each selector.
TEST(MetricsTest, CommandRunStoredByPrometheusEqualsItsReport) {
  DevNode node(host::kMetricsCommand);
  ASSERT_TRUE(node.started());
  const std::string target = node.ip() + ":9464";
  Prometheus prom(node.ip(), 9090, {target});
  ASSERT_TRUE(prom.ready()) << prom.Log();

  const std::string path = ReportPath("metrics_normperf.json");
  Outcome o = RunTool({node.ip(), "normperf", kKey, "8", "40", "3"},
                      WithEnv({"CHAINPERF_METRICS=" + target, "CHAINPERF_REPORT=" + path}));
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err, "");  // the endpoint prints nothing of its own
  const json report = ReadJson(path);
  ASSERT_FALSE(report.is_discarded());
  const json& counters = report["counters"];
  // Without an accepted call the comparisons below could hold as 0 equal to 0 and prove nothing.
  ASSERT_GT(counters["accepted"].get<uint64_t>(), 0u);
  // The latency histograms count a call whatever its outcome, so their expected count is the sum
  // of all three.
  const double calls = counters["accepted"].get<double>() + counters["refused"].get<double>() +
                       counters["failed"].get<double>();

  const std::string calls_total = "chainperf_calls_total{command=\"normperf\",outcome=";
  // Only this query waits, up to 5 s, for the final figures to be stored; the ones after it read
  // once.
  EXPECT_EQ(prom.AwaitValue(Last(calls_total + "\"accepted\"}"), counters["accepted"], seconds(5)),
            counters["accepted"].get<double>());
  // Value() gives an optional, and an empty one never equals a number. A count of 0 must therefore
  // be stored as a 0 sample; a missing series fails.
  EXPECT_EQ(prom.Value(Last(calls_total + "\"refused\"}")), counters["refused"].get<double>());
  EXPECT_EQ(prom.Value(Last("chainperf_target_arrivals_per_second")),
            report["plan"]["start_rate"].get<double>());
  // Every call has its service time (the summary's latency) and its response time, from its
  // cycle's intended start.
  for (const char* h : {"service", "response"}) {
    EXPECT_EQ(prom.Value(Last("chainperf_" + std::string(h) + "_seconds_count")), calls) << h;
    for (const auto& [q, field] : {std::pair{0.5, "p50_ns"}, {0.99, "p99_ns"}}) {
      ExpectQuantileInReportBucket(prom, "chainperf_" + std::string(h) + "_seconds",
                                   "{command=\"normperf\"}", q,
                                   report["histograms"][h][field].get<int64_t>());
    }
  }
}

TEST(MetricsTest, CommandWithBadOrTakenAddressSendsNothing) {
  DevNode node(host::kMetricsCommandErrors);
  ASSERT_TRUE(node.started());
  const std::string taken = node.ip() + ":8802";  // the node's own port
  // The first three are refused for their form: a host name, an address outside 127.x.x.x, and one
  // with no port. The last is well formed and fails only when the tool tries to listen on it.
  for (const std::string& addr :
       {std::string("localhost:9464"), std::string("100.64.1.1:9464"), node.ip(), taken}) {
    Outcome o =
        RunTool({node.ip(), "normput", kKey, "k", "v"}, WithEnv({"CHAINPERF_METRICS=" + addr}));
    EXPECT_EQ(o.exit_code, 2) << addr;
    EXPECT_EQ(o.out, "") << addr;
    const std::string want =
        addr == taken
            ? "metrics: cannot listen on " + taken + ": address already in use\n"
            : "metrics: not a 127.x.x.x address with a port (127.0.0.1:9464): " + addr + "\n";
    EXPECT_EQ(o.err, want);
  }
  // Wanting 0 lines with no waiting takes the node's log as it stands. Every tool run has ended by
  // now, so one look covers all four addresses.
  EXPECT_THAT(node.Requests("SendTransaction ", 0, std::chrono::milliseconds(0)),
              ::testing::IsEmpty());
}

// The metric names the dashboard's queries use (every chainperf_* word of its expressions and
// variable queries).
std::set<std::string> DashboardNames() {
  // Without the variable the path is relative to the working directory. A file that is missing or
  // not JSON gives an empty set, which the caller has to reject.
  const char* root = std::getenv("CHAINPERF_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/deploy/grafana/chainperf.json");
  const json dashboard = json::parse(in, nullptr, /*allow_exceptions=*/false);
  std::set<std::string> names;
  if (dashboard.is_discarded()) return names;
  std::vector<std::string> queries;
  for (const json& panel : dashboard["panels"]) {
    for (const json& t : panel["targets"]) queries.push_back(t["expr"]);
  }
  for (const json& v : dashboard["templating"]["list"]) {
    // Variables with no query, or with one that is an object, are passed over.
    if (v.contains("query") && v["query"].is_string()) queries.push_back(v["query"]);
  }
  // The match ends at the first character that is not a lower-case letter or underscore, so
  // rate(chainperf_calls_total{command="bench"}[1m]) yields chainperf_calls_total. Suffixes such
  // as _bucket stay on, as they do in the stored series names. A digit in a metric name would cut
  // it short. The regex is a named object because the iterators keep a pointer to it.
  const std::regex name(R"(chainperf_[a-z_]+)");
  for (const std::string& q : queries) {
    for (auto it = std::sregex_iterator(q.begin(), q.end(), name); it != std::sregex_iterator();
         ++it) {
      names.insert(it->str());
    }
  }
  return names;
}

// A bench run against a node that makes blocks, both scraped: the stored totals equal the
// run's report, the quantiles fall in the report's buckets, the node's counts match the run,
// and every name the dashboard asks for is stored.
TEST(MetricsTest, BenchAndNodeStoredByPrometheusEqualTheReport) {
  // Worked out ahead of the node because the node's own --metrics flag needs it. Node, tool and
  // Prometheus share this address and differ by port: 9465, 9464 and 9090.
  const std::string ip = Loopback(host::kMetricsBench);
  DevNode node(host::kMetricsBench, {"--block-ms", "200", "--metrics", ip + ":9465"});
  ASSERT_TRUE(node.started());
  Prometheus prom(ip, 9090, {ip + ":9464", ip + ":9465"});
  ASSERT_TRUE(prom.ready()) << prom.Log();

  const std::string path = ReportPath("metrics_bench.json");
  Outcome o = RunTool({ip, "bench", "norm", "--rate", "200", "--duration", "3s", "--progress", "0",
                       "--metrics", ip + ":9464", "--report", path},
                      WithEnv({"CHAINPERF_PRIVKEY=" + kKey}));
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const json report = ReadJson(path);
  ASSERT_FALSE(report.is_discarded());
  const json& counters = report["counters"];
  // 200 arrivals a second for 3 s.
  ASSERT_EQ(counters["offered"], 600);
  // The committed total and the commit histogram compared below depend on commit tracking.
  ASSERT_TRUE(report["commit_tracking"].get<bool>());

  const std::string bench = "{command=\"bench\"}";
  EXPECT_EQ(prom.AwaitValue(Last("chainperf_offered_total" + bench), 600, seconds(5)), 600);
  for (const char* name : {"offered", "sent", "dropped", "committed"}) {
    EXPECT_EQ(prom.Value(Last(std::string("chainperf_") + name + "_total" + bench)),
              counters[name].get<double>())
        << name;
  }
  for (const char* outcome : {"accepted", "refused"}) {
    EXPECT_EQ(prom.Value(Last("chainperf_calls_total{command=\"bench\",outcome=\"" +
                              std::string(outcome) + "\"}")),
              counters[outcome].get<double>())
        << outcome;
  }
  // No call is left in flight in the last stored sample, so it was taken after the run's calls had
  // ended.
  EXPECT_EQ(prom.Value(Last("chainperf_in_flight" + bench)), 0);
  for (const char* h : {"response", "service", "commit"}) {
    const json& hist = report["histograms"][h];
    EXPECT_EQ(prom.Value(Last("chainperf_" + std::string(h) + "_seconds_count" + bench)),
              hist["count"].get<double>())
        << h;
    for (const auto& [q, field] : {std::pair{0.5, "p50_ns"}, {0.99, "p99_ns"}}) {
      ExpectQuantileInReportBucket(prom, "chainperf_" + std::string(h) + "_seconds", bench, q,
                                   hist[field].get<int64_t>());
    }
  }

  // The node's view of the same run: every write answered OK, and committed.
  const double accepted = counters["accepted"].get<double>();
  // The node is still running and being scraped, so its series are live and need no Last().
  // Equality with the run's count also needs a node that has served no other writes, which is why
  // this test starts its own.
  EXPECT_EQ(prom.AwaitValue("chainperf_devnode_calls_total{method=\"SendTransaction\",code=\"OK\"}",
                            accepted, seconds(5)),
            accepted);
  EXPECT_EQ(prom.AwaitValue("chainperf_devnode_committed_transactions_total", accepted, seconds(5)),
            accepted);
  EXPECT_EQ(prom.Value("chainperf_devnode_mempool_transactions"), 0);
  // value_or(0) turns a missing series into a failure here, since 0 is not greater than 0.
  EXPECT_GT(prom.Value("chainperf_devnode_height").value_or(0), 0);
  EXPECT_GT(prom.Value("chainperf_devnode_block_production_seconds_count").value_or(0), 0);

  const std::set<std::string> used = DashboardNames();
  // An empty set would let the loop below pass without checking a name, for instance when the
  // dashboard file was not found.
  ASSERT_FALSE(used.empty());
  const std::vector<std::string> stored = prom.MetricNames();
  // The check goes one way: a stored metric that the dashboard does not use is fine.
  for (const std::string& n : used) {
    EXPECT_NE(std::find(stored.begin(), stored.end(), n), stored.end())
        << "the dashboard asks for " << n;
  }
}

TEST(MetricsTest, BenchAndNodeWithBadOrTakenAddressSendNothing) {
  DevNode node(host::kMetricsBenchErrors);
  ASSERT_TRUE(node.started());
  const std::string taken = node.ip() + ":8802";
  Outcome o = RunTool({node.ip(), "bench", "norm", "--rate", "10", "--duration", "1s", "--metrics",
                       "169.254.0.1:9464"},
                      WithEnv({"CHAINPERF_PRIVKEY=" + kKey}));
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_EQ(o.err,
            "metrics: not a 127.x.x.x address with a port (127.0.0.1:9464): 169.254.0.1:9464\n");
  o = RunTool({node.ip(), "bench", "norm", "--rate", "10", "--duration", "1s", "--metrics", taken},
              WithEnv({"CHAINPERF_PRIVKEY=" + kKey}));
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_EQ(o.err, "metrics: cannot listen on " + taken + ": address already in use\n");
  EXPECT_EQ(o.out, "");
  // Looked at once, after both bench runs, so it covers the malformed address and the taken one.
  EXPECT_THAT(node.Requests("SendTransaction ", 0, std::chrono::milliseconds(0)),
              ::testing::IsEmpty());

  // The second node gets a free port for its calls, 8803, so only its metrics address clashes with
  // the running node. Run needs its namespace here: inside a TEST body the plain name would find
  // the member testing::Test::Run.
  o = e2e::Run({CHAINPERF_DEVNODE_PATH, "--listen", node.ip() + ":8803", "--metrics", taken});
  EXPECT_EQ(o.exit_code, 2);
  // The node puts its program name in front of the message; the tool prints it bare.
  EXPECT_EQ(o.err,
            "chainperf-devnode: metrics: cannot listen on " + taken + ": address already in use\n");
}

}  // namespace
}  // namespace e2e
