// A bench run split over shards as a Kubernetes Indexed Job runs it (JOB_COMPLETION_INDEX per
// process, one --start-at) and as a Slurm job array runs it (deploy/slurm on a one-machine
// cluster), merged and compared with one process at the full rate; and --abort-on-fail ending a
// run soon after a threshold fails.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/hosts.h"
#include "tests/e2e/process.h"
#include "tests/e2e/slurm_cluster.h"

namespace e2e {
namespace {

using nlohmann::json;
using std::chrono::steady_clock;

const std::string kKeyEnv =
    "CHAINPERF_PRIVKEY=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

std::filesystem::path Folder(const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::path(CHAINPERF_BUILD_DIR) / "e2e-distrib" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

json ReadJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  return json::parse(in, nullptr, false);
}

int64_t UnixMs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The pass/fail verdicts of a report, in order.
std::vector<bool> Verdicts(const json& report) {
  std::vector<bool> v;
  for (const json& t : report["thresholds"]) v.push_back(t["passed"].get<bool>());
  return v;
}

// The run that the engines split in four: 1200 writes in 3 s.
std::vector<std::string> FullRun(const std::string& ip) {
  return {ip,           "bench",  "norm",       "--rate", "400",
          "--duration", "3s",     "--progress", "0",      "--commit-timeout",
          "5s",         "--keys", "8"};
}

// service_max < 1us fails in the merge and in the one process alike: no call is that quick.
const std::vector<std::string> kThresholds = {
    "--threshold", "achieved_ratio >= 99%", "--threshold", "error_rate < 1%",
    "--threshold", "response_p50 < 1s",     "--threshold", "service_max < 1us"};

// The run in one process at the full rate, with the thresholds, on `ip`: its report.
json OneProcess(const std::string& ip, const std::filesystem::path& dir) {
  std::vector<std::string> single = FullRun(ip);
  single.insert(single.end(), kThresholds.begin(), kThresholds.end());
  single.push_back("--report");
  single.push_back((dir / "single.json").string());
  RunOptions options;
  options.timeout = milliseconds(30000);
  options.env = {kKeyEnv};
  const Outcome single_run = RunTool(single, options);
  EXPECT_EQ(single_run.exit_code, 99) << single_run.err;
  return ReadJson(dir / "single.json");
}

// `m`, the merge of four shards (its report or its figures), adds up to `s`, one process at the
// full rate: the same counters, commits and verdicts. And the node got `sent_by_shards`, every
// transaction of the shards once.
void ExpectOneProcessAtTheFullRate(const json& m, const json& s,
                                   const std::vector<std::string>& sent_by_shards) {
  ASSERT_FALSE(m.is_discarded());
  ASSERT_FALSE(s.is_discarded());
  EXPECT_EQ(m["merged_shards"], json::array({0, 1, 2, 3}));
  EXPECT_EQ(m["counters"]["offered"], 1200);
  for (const char* c : {"offered", "sent", "dropped", "accepted", "refused", "failed"}) {
    EXPECT_EQ(m["counters"][c], s["counters"][c]) << c;
  }
  EXPECT_EQ(m["commit_tracking"], s["commit_tracking"]);
  if (s["commit_tracking"].get<bool>()) {
    EXPECT_EQ(m["counters"]["committed"], s["counters"]["committed"]);
  }
  EXPECT_EQ(Verdicts(m), Verdicts(s));
  EXPECT_EQ(Verdicts(m), (std::vector<bool>{true, true, true, false}));

  // Every shard sent writes of its own: no transaction reached the node twice.
  ASSERT_EQ(sent_by_shards.size(), m["counters"]["sent"].get<size_t>());
  const std::set<std::string> distinct(sent_by_shards.begin(), sent_by_shards.end());
  EXPECT_EQ(distinct.size(), sent_by_shards.size());
}

TEST(DistributedTest, FourShardsOfAnIndexedJobMergeToOneProcessAtTheFullRate) {
  DevNode node(host::kIndexedJob);
  ASSERT_TRUE(node.started());
  const std::filesystem::path dir = Folder("indexed-job");

  // The pods: the same command line, the index from the environment, one start time.
  const std::string start_at =
      std::to_string(UnixMs(std::chrono::system_clock::now() + std::chrono::seconds(2)));
  std::vector<Outcome> shards(4);
  std::vector<std::thread> pods;
  for (int i = 0; i < 4; ++i) {
    pods.emplace_back([&, i] {
      std::vector<std::string> args = FullRun(node.ip());
      for (const std::string& a :
           {std::string("--shard"), std::string("auto/4"), std::string("--start-at"), start_at,
            std::string("--report"), (dir / ("shard-" + std::to_string(i) + ".json")).string()}) {
        args.push_back(a);
      }
      RunOptions options;
      options.timeout = milliseconds(30000);
      options.env = {kKeyEnv, "JOB_COMPLETION_INDEX=" + std::to_string(i)};
      shards[i] = RunTool(args, options);
    });
  }
  for (std::thread& t : pods) t.join();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(shards[i].exit_code, 0) << i << ": " << shards[i].err;
  const std::vector<std::string> sent_by_shards = node.Requests("SendTransaction ");

  // The merge Job.
  std::vector<std::string> merge = {"merge"};
  for (int i = 0; i < 4; ++i)
    merge.push_back((dir / ("shard-" + std::to_string(i) + ".json")).string());
  merge.insert(merge.end(), kThresholds.begin(), kThresholds.end());
  merge.push_back("--report");
  merge.push_back((dir / "merged.json").string());
  const Outcome merged_run = RunTool(merge);
  ASSERT_EQ(merged_run.exit_code, 99) << merged_run.err;
  EXPECT_EQ(merged_run.err.find("warning"), std::string::npos) << merged_run.err;

  ExpectOneProcessAtTheFullRate(ReadJson(dir / "merged.json"), OneProcess(node.ip(), dir),
                                sent_by_shards);
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The job id that `sbatch --parsable` printed ("12", or "12;cluster").
std::string JobId(const std::string& out) { return out.substr(0, out.find_first_of(";\n")); }

// deploy/slurm's scripts as they are, submitted as the README submits them: the shards as a job
// array, the merge as a job that depends on it; the cluster's own engine runs them.
TEST(DistributedTest, FourShardsOfASlurmJobArrayMergeToOneProcessAtTheFullRate) {
  DevNode node(host::kSlurmJobArray);
  ASSERT_TRUE(node.started());
  SlurmCluster cluster(host::kSlurmCluster);
  if (!cluster.ready()) GTEST_SKIP() << cluster.skip_reason();
  const char* root = std::getenv("CHAINPERF_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "CHAINPERF_SOURCE_DIR is not set";
  const std::filesystem::path deploy = std::filesystem::path(root) / "deploy" / "slurm";
  const std::filesystem::path dir = Folder("slurm-job-array");
  const std::filesystem::path results = dir / "results";
  const std::filesystem::path key = dir / "key.hex";
  std::ofstream(key) << kKeyEnv.substr(kKeyEnv.find('=') + 1) << "\n";
  std::filesystem::permissions(key, std::filesystem::perms::owner_read);
  const std::vector<std::string> env = {std::string("CHAINPERF=") + CHAINPERF_TOOL_PATH};

  // Slurm starts the tasks about a second after the submission; the start leaves four.
  const std::string start_at =
      std::to_string(UnixMs(std::chrono::system_clock::now() + std::chrono::seconds(4)));
  std::vector<std::string> bench = {"--parsable",
                                    "--array=0-3",
                                    "--output=" + (dir / "shard-%a.out").string(),
                                    (deploy / "bench.sbatch").string(),
                                    results.string(),
                                    start_at};
  // NODE WORKLOAD FLAG...: the script puts "bench" in between.
  std::vector<std::string> run = FullRun(node.ip());
  run.erase(run.begin() + 1);
  bench.insert(bench.end(), run.begin(), run.end());
  bench.push_back("--key-file");
  bench.push_back(key.string());
  const Outcome array = cluster.Client("sbatch", bench, env);
  ASSERT_EQ(array.exit_code, 0) << array.err << cluster.Logs();
  const std::string array_job = JobId(array.out);

  std::vector<std::string> merge = {"--parsable", "--dependency=afterok:" + array_job,
                                    "--output=" + (dir / "merge.out").string(),
                                    (deploy / "merge.sbatch").string(), results.string()};
  merge.insert(merge.end(), kThresholds.begin(), kThresholds.end());
  const Outcome merge_submitted = cluster.Client("sbatch", merge, env);
  ASSERT_EQ(merge_submitted.exit_code, 0) << merge_submitted.err << cluster.Logs();
  const std::string merge_job = JobId(merge_submitted.out);

  const std::optional<std::vector<SlurmJobEnd>> shards =
      cluster.Wait(array_job, milliseconds(60000));
  ASSERT_TRUE(shards.has_value()) << "the array has not ended\n" << cluster.Logs();
  ASSERT_EQ(shards->size(), 4u);
  for (const SlurmJobEnd& end : *shards) {
    const std::string task = end.id.substr(end.id.find('_') + 1);
    EXPECT_EQ(end.state, "COMPLETED")
        << end.id << ": " << ReadText(dir / ("shard-" + task + ".out"));
    EXPECT_EQ(end.exit_code, 0) << end.id;
  }
  const std::optional<std::vector<SlurmJobEnd>> merged =
      cluster.Wait(merge_job, milliseconds(30000));
  ASSERT_TRUE(merged.has_value()) << "the merge has not ended\n" << cluster.Logs();
  ASSERT_EQ(merged->size(), 1u);
  // The job's status is merge's: a threshold failed.
  EXPECT_EQ(merged->front().state, "FAILED");
  EXPECT_EQ(merged->front().exit_code, 99) << ReadText(dir / "merge.out");
  EXPECT_EQ(ReadText(dir / "merge.out").find("warning"), std::string::npos);
  const std::vector<std::string> sent_by_shards = node.Requests("SendTransaction ");
  EXPECT_EQ(cluster.Stop(), 0) << "processes of the cluster left running";

  ExpectOneProcessAtTheFullRate(ReadJson(results / "merged.json"), OneProcess(node.ip(), dir),
                                sent_by_shards);
  EXPECT_TRUE(std::filesystem::exists(results / "merged.html"));
}

TEST(DistributedTest, AbortOnFailStopsWithinASecondOfTheBreach) {
  DevNode node(host::kAbortOnFail);
  ASSERT_TRUE(node.started());
  constexpr int kRate = 200;
  Outcome outcome;
  const auto started = steady_clock::now();
  std::thread tool([&] {
    RunOptions options;
    options.timeout = milliseconds(30000);
    options.env = {kKeyEnv};
    outcome = RunTool({node.ip(), "bench", "norm", "--rate", std::to_string(kRate), "--duration",
                       "20s", "--progress", "0", "--commits", "off", "--threshold",
                       "error_rate < 1%", "--abort-on-fail"},
                      options);
  });
  // The breach: the node goes away 3 s in, and every call after fails.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  node.Stop(SIGKILL);
  const double killed_at = std::chrono::duration<double>(steady_clock::now() - started).count();
  tool.join();

  EXPECT_EQ(outcome.exit_code, 99) << outcome.err;
  EXPECT_NE(outcome.err.find("threshold failed: error_rate < 1% (measured "), std::string::npos)
      << outcome.err;
  const json figures = json::parse(outcome.out, nullptr, false);
  ASSERT_FALSE(figures.is_discarded()) << outcome.out;
  // Arrivals stopped within a second of the kill (the breach follows it within milliseconds),
  // with a quarter of a second for the check itself.
  EXPECT_LE(figures["counters"]["offered"].get<double>(), kRate * (killed_at + 1.25));
  EXPECT_LT(outcome.seconds, killed_at + 2.5);
}

}  // namespace
}  // namespace e2e
