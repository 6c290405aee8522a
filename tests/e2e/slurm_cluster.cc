#include "tests/e2e/slurm_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The path of `name` on the PATH or in the administrator's folders (the daemons are in
// /usr/sbin, which a user's PATH may leave out); empty when there is none.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Two TCP ports free on `ip` now. Both sockets are open at once, so the ports differ.
std::optional<std::pair<int, int>> FreePorts(const std::string& ip) {
  int fds[2] = {-1, -1};
  int ports[2] = {0, 0};
  bool ok = true;
  for (int i = 0; i < 2 && ok; ++i) {
    fds[i] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    socklen_t len = sizeof addr;
    ok = fds[i] >= 0 && bind(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
         getsockname(fds[i], reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ports[i] = ntohs(addr.sin_port);
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  if (!ok) return std::nullopt;
  return std::make_pair(ports[0], ports[1]);
}

// Whether something listens on `ip`:`port`. Quick either way on loopback, where Slurm's own
// clients retry for seconds while nothing listens.
bool Listens(const std::string& ip, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// The value of `key` in one line of `scontrol --oneliner show job` ("JobState" -> "COMPLETED").
std::string Field(const std::string& line, const std::string& key) {
  for (size_t at = 0; (at = line.find(key + "=", at)) != std::string::npos; ++at) {
    if (at != 0 && line[at - 1] != ' ') continue;
    const size_t start = at + key.size() + 1;
    return line.substr(start, line.find(' ', start) - start);
  }
  return "";
}

// The states a job does not leave.
bool Final(const std::string& state) {
  static const std::set<std::string> kFinal = {"COMPLETED",     "FAILED",    "CANCELLED",
                                               "TIMEOUT",       "NODE_FAIL", "PREEMPTED",
                                               "OUT_OF_MEMORY", "BOOT_FAIL", "DEADLINE"};
  return kFinal.contains(state);
}

// The last `n` lines of the file at `path`, each after "name: ".
std::string Tail(const std::string& path, size_t n) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string name = std::filesystem::path(path).filename().string();
  std::string out;
  for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
    out += name + ": " + lines[i] + "\n";
  }
  return out;
}

// How many processes are in the PID namespace `ns` ("pid:[inode]").
int ProcessesIn(const std::string& ns) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path() / "ns" / "pid", link_ec).string() == ns) ++n;
  }
  return n;
}

}  // namespace

SlurmCluster::SlurmCluster(int host) {
  if (geteuid() != 0) {
    skip_reason_ =
        "a Slurm cluster needs root: slurmd starts each job as the user who submitted it";
    return;
  }
  std::string missing;
  for (const char* program : {"munged", "slurmctld", "slurmd", "sbatch", "scontrol", "unshare"}) {
    if (FindProgram(program).empty()) missing += std::string(" ") + program;
  }
  if (!missing.empty()) {
    skip_reason_ = "not installed:" + missing + " (scripts/setup.sh installs slurm-wlm and munge)";
    return;
  }
  const std::string ip = Loopback(host);
  const std::optional<std::pair<int, int>> ports = FreePorts(ip);
  if (!ports) {
    skip_reason_ = "no free ports on " + ip;
    return;
  }
  // Under /tmp: the sockets of munged and slurmstepd are in this folder, and a socket's path
  // is at most 107 bytes.
  char dir[] = "/tmp/chainperf-slurm-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    skip_reason_ = std::string("cannot make a folder in /tmp: ") + std::strerror(errno);
    return;
  }
  dir_ = dir;
  conf_ = dir_ + "/slurm.conf";

  // Everything the child needs is made before fork: after it, in a process with threads, the
  // child calls only what is async-signal-safe.
  const std::vector<std::string> argv_text = {
      "/bin/bash", CHAINPERF_SLURM_CLUSTER_SCRIPT, dir_,
      ip,          std::to_string(ports->first),   std::to_string(ports->second)};
  std::vector<char*> argv;
  for (const std::string& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int log = open((dir_ + "/cluster.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Killed with the test, however it ends; unshare then kills the cluster (--kill-child).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) sigaction(sig, &defaults, nullptr);
    dup2(null, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  close(log);
  close(null);
  if (pid_ < 0) {
    skip_reason_ = std::string("cannot fork: ") + std::strerror(errno);
    Stop();
    return;
  }

  // The node takes jobs once slurmd has registered with slurmctld: a second or two.
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (Ended()) {
      skip_reason_ = "the Slurm cluster did not start:\n" + Logs();
      break;
    }
    if (Clock::now() > give_up) {
      skip_reason_ = "the Slurm node did not come up in 30 s:\n" + Logs();
      break;
    }
    if (Listens(ip, ports->first) &&
        Client("scontrol", {"--oneliner", "show", "node"}).out.find("State=IDLE") !=
            std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  if (!skip_reason_.empty()) {
    Stop();
    return;
  }
  std::error_code ec;
  pid_namespace_ =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/ns/pid_for_children", ec)
          .string();
}

SlurmCluster::~SlurmCluster() { Stop(); }

std::optional<int> SlurmCluster::Ended() {
  if (pid_ <= 0) return 0;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  pid_ = -1;
  return status;
}

int SlurmCluster::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  int left = 0;
  if (!pid_namespace_.empty()) {
    // The kernel kills the namespace's processes once its first one is gone; they may take a
    // moment to go.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    while ((left = ProcessesIn(pid_namespace_)) > 0 && Clock::now() < give_up) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    pid_namespace_.clear();
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
  return left;
}

Outcome SlurmCluster::Client(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env) const {
  std::vector<std::string> argv = {FindProgram(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.timeout = milliseconds(30000);
  options.env = {"SLURM_CONF=" + conf_};
  options.env.insert(options.env.end(), env.begin(), env.end());
  return Run(argv, options);
}

std::optional<std::vector<SlurmJobEnd>> SlurmCluster::Wait(const std::string& id,
                                                           milliseconds timeout) const {
  const Clock::time_point give_up = Clock::now() + timeout;
  for (;;) {
    const Outcome shown = Client("scontrol", {"--oneliner", "show", "job", id});
    std::vector<SlurmJobEnd> ends;
    bool ended = shown.exit_code == 0;
    std::stringstream lines(shown.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      SlurmJobEnd end;
      const std::string task = Field(line, "ArrayTaskId");
      end.id = task.empty() ? Field(line, "JobId") : Field(line, "ArrayJobId") + "_" + task;
      end.state = Field(line, "JobState");
      ended = ended && Final(end.state);
      // "99:0": the exit status, then the signal that ended the script (0: none).
      const std::string code = Field(line, "ExitCode");
      const size_t colon = code.find(':');
      if (colon != std::string::npos && code.substr(colon + 1) == "0") {
        end.exit_code = std::atoi(code.substr(0, colon).c_str());
      }
      ends.push_back(std::move(end));
    }
    if (ended && !ends.empty()) return ends;
    if (Clock::now() > give_up) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(200));
  }
}

std::string SlurmCluster::Logs() const {
  std::string out;
  for (const char* file : {"cluster.log", "munged.log", "slurmctld.log", "slurmd.log"}) {
    out += Tail(dir_ + "/" + file, 12);
  }
  return out;
}

}  // namespace e2e
