/*
 * Runs the server as a child process and reads its HTTP API on behalf of the tests. The
 * constructor makes a temporary folder, writes the configuration there, spawns the child and polls
 * until it answers; the destructor ends the child and deletes the folder. An empty dir_ or a pid_
 * of -1 tells the destructor that there is nothing to clean up. Value and AwaitValue build on
 * Query, while AwaitTargets and MetricNames send requests of their own.
 */
#include "tests/e2e/prometheus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/http.h"

extern char** environ;

namespace e2e {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Prometheus logs little below warnings; its own files stay in the folder.
constexpr const char* kLogName = "prometheus.log";

}  // namespace

// Failures do not throw here: an early return leaves ready_ false, which callers check through
// ready(). Of the targets only their number is kept, for AwaitTargets to compare.
Prometheus::Prometheus(std::string ip, int port, const std::vector<std::string>& targets)
    : ip_(std::move(ip)), port_(port), targets_(targets.size()) {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/chainperf-prometheus-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  {
    // The enclosing block closes the stream, so the file is complete before the server starts
    // reading it.
    std::ofstream config(dir_ + "/prometheus.yml");
    config << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
           << "scrape_configs:\n  - job_name: chainperf\n    static_configs:\n"
           << "      - targets: [";
    for (size_t i = 0; i < targets.size(); ++i)
      config << (i ? ", " : "") << '"' << targets[i] << '"';
    config << "]\n";
  }
  // argv holds pointers into these strings, so they must live until the spawn returns.
  const std::vector<std::string> args = {
      CHAINPERF_PROMETHEUS_PATH,
      "--config.file=" + dir_ + "/prometheus.yml",
      "--storage.tsdb.path=" + dir_ + "/data",
      "--web.listen-address=" + ip_ + ":" + std::to_string(port_),
      "--log.level=warn",
  };
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string log = dir_ + "/" + kLogName;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added: standard output is already the log when
  // standard error is made its copy.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  // A child inherits the caller's signal mask; the empty one lets the destructor's SIGTERM through
  // even if the test blocks it.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (pid_ < 0) return;

  // One deadline covers both phases: a server ready after 4 s leaves AwaitTargets 26 s.
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  while (steady_clock::now() < deadline) {
    if (auto r = HttpGet(ip_, port_, "/-/ready", milliseconds(1000)); r && r->status == 200) {
      // Targets reach the scraper only after the discovery's first update, seconds later.
      ready_ =
          AwaitTargets(std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()),
                       /*up=*/false);
      return;
    }
    // A server that has exited ends the wait early. It is reaped here, so pid_ is cleared to keep
    // the destructor from signalling a number the system may reuse.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
}

Prometheus::~Prometheus() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    // waitpid gives 0 while the child still runs. After 10 s SIGKILL follows, and the blocking
    // wait then reaps it.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  if (!dir_.empty()) {
    // With an error code, remove_all reports a file it cannot delete instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

std::string Prometheus::Log() const {
  std::ifstream in(dir_ + "/" + kLogName);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<nlohmann::json> Prometheus::Query(const std::string& promql, std::string* error) {
  auto reply = HttpGet(ip_, port_, "/api/v1/query?query=" + UrlEncode(promql));
  if (!reply) {
    if (error) *error = "no answer";
    return std::nullopt;
  }
  nlohmann::json answer = nlohmann::json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
  // The body decides, not the HTTP status: a rejected query puts its whole reply in *error.
  if (answer.is_discarded() || answer.value("status", "") != "success") {
    if (error) *error = reply->body;
    return std::nullopt;
  }
  return answer["data"];
}

std::optional<double> Prometheus::Value(const std::string& promql) {
  std::optional<nlohmann::json> data = Query(promql);
  if (!data || (*data)["resultType"] != "vector" || (*data)["result"].size() != 1) {
    return std::nullopt;
  }
  // A sample is a pair of time and value, the value as text: [1700000000, "3"] gives 3.0.
  return std::stod((*data)["result"][0]["value"][1].get<std::string>());
}

std::optional<double> Prometheus::AwaitValue(const std::string& promql, double want,
                                             milliseconds wait) {
  const auto deadline = steady_clock::now() + wait;
  std::optional<double> v;
  for (;;) {
    v = Value(promql);
    // The deadline is checked after asking, so even a zero wait makes one attempt. The comparison
    // is exact, which suits whole counts.
    if ((v && *v == want) || steady_clock::now() > deadline) return v;
    std::this_thread::sleep_for(milliseconds(200));
  }
}

bool Prometheus::AwaitTargets(milliseconds wait, bool up) {
  const auto deadline = steady_clock::now() + wait;
  // With no time left this returns false without sending a request.
  while (steady_clock::now() < deadline) {
    auto reply = HttpGet(ip_, port_, "/api/v1/targets?state=active");
    if (reply) {
      nlohmann::json t = nlohmann::json::parse(reply->body, nullptr, false);
      if (!t.is_discarded() && t.contains("data")) {
        const nlohmann::json& active = t["data"]["activeTargets"];
        // The count must match first: 2 active of 3 expected is not enough, whatever their health.
        bool all = active.size() == targets_;
        for (const nlohmann::json& target : active) all = all && (!up || target["health"] == "up");
        if (all) return true;
      }
    }
    std::this_thread::sleep_for(milliseconds(200));
  }
  return false;
}

std::vector<std::string> Prometheus::MetricNames() {
  std::vector<std::string> names;
  auto reply = HttpGet(ip_, port_, "/api/v1/label/__name__/values");
  if (!reply) return names;
  nlohmann::json answer = nlohmann::json::parse(reply->body, nullptr, false);
  if (answer.is_discarded() || !answer.contains("data")) return names;
  for (const nlohmann::json& n : answer["data"]) names.push_back(n.get<std::string>());
  return names;
}

}  // namespace e2e
