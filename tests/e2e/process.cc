#include "tests/e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <utility>

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A spawned child; the read ends of the pipes for the streams asked for (else -1).
struct Child {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

void Pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
}

// Spawns `argv` with stdin from /dev/null, stdout (and stderr when `capture_err`) into pipes.
// Every descriptor of ours is close-on-exec, so a child never holds another child's pipe.
Child Spawn(const std::vector<std::string>& argv, bool capture_err,
            const std::vector<std::string>& extra_env = {}) {
  int out[2];
  int err[2] = {-1, -1};
  Pipe(out);
  if (capture_err) Pipe(err);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (capture_err) posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  // The child starts with default dispositions and nothing blocked, whatever the test runner
  // did to its own signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (!entry.starts_with("CHAINPERF_") && !entry.starts_with("JOB_COMPLETION_INDEX=") &&
        !entry.starts_with("SLURM_") && !entry.starts_with("SBATCH_")) {
      env.push_back(*e);
    }
  }
  for (const std::string& e : extra_env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  Child child;
  int rc = posix_spawn(&child.pid, args[0], &actions, &attr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(out[1]);
  if (capture_err) close(err[1]);
  if (rc != 0) {
    close(out[0]);
    if (capture_err) close(err[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  child.out_fd = out[0];
  child.err_fd = err[0];
  return child;
}

// Appends what `fd` has; false at end of file (or a read error).
bool Drain(int fd, std::string* into) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into->append(buf, static_cast<size_t>(n));
    return true;
  }
}

void Reap(pid_t pid, Outcome* outcome) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome->exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome->signal = WTERMSIG(status);
}

}  // namespace

Outcome Run(const std::vector<std::string>& argv, const RunOptions& options) {
  const Clock::time_point start = Clock::now();
  Child child = Spawn(argv, /*capture_err=*/true, options.env);
  Outcome outcome;
  bool out_open = true;
  bool err_open = true;
  const Clock::time_point kill_at = start + options.timeout;
  bool interrupt_pending = options.interrupt.has_value();
  const Clock::time_point interrupt_at = start + options.interrupt.value_or(milliseconds(0));
  Clock::time_point give_up = Clock::time_point::max();  // set once the child is killed
  while (out_open || err_open) {
    Clock::time_point now = Clock::now();
    if (interrupt_pending && now >= interrupt_at) {
      kill(child.pid, options.interrupt_signal);
      interrupt_pending = false;
    }
    if (!outcome.timed_out && now >= kill_at) {
      kill(child.pid, SIGKILL);
      outcome.timed_out = true;
      give_up = now + std::chrono::seconds(5);
    }
    if (now >= give_up) break;
    Clock::time_point wake = outcome.timed_out ? give_up : kill_at;
    if (interrupt_pending) wake = std::min(wake, interrupt_at);
    pollfd fds[2] = {{out_open ? child.out_fd : -1, POLLIN, 0},
                     {err_open ? child.err_fd : -1, POLLIN, 0}};
    auto left = std::chrono::duration_cast<milliseconds>(wake - now).count() + 1;
    int n = poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      out_open = Drain(child.out_fd, &outcome.out);
    }
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      err_open = Drain(child.err_fd, &outcome.err);
    }
  }
  close(child.out_fd);
  close(child.err_fd);
  Reap(child.pid, &outcome);
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome;
}

Outcome RunTool(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv = {CHAINPERF_TOOL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, options);
}

std::string Loopback(int host) { return "127.0.0." + std::to_string(host); }

DevNode::DevNode(int host, const std::vector<std::string>& flags)
    : DevNode(Loopback(host), Loopback(host) + ":8802", flags) {}

DevNode::DevNode(std::string ip, const std::string& listen, const std::vector<std::string>& flags)
    : ip_(std::move(ip)) {
  std::vector<std::string> argv = {CHAINPERF_DEVNODE_PATH, "--listen", listen, "--log-requests"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  Start(argv);
}

DevNode::DevNode(const std::vector<std::string>& argv, std::string ip) : ip_(std::move(ip)) {
  Start(argv);
}

void DevNode::Start(const std::vector<std::string>& argv) {
  Child child = Spawn(argv, /*capture_err=*/false);  // its errors go to the test's stderr
  pid_ = child.pid;
  out_fd_ = child.out_fd;
  reader_ = std::thread([this] { ReadLines(); });

  std::unique_lock<std::mutex> lock(mu_);
  grew_.wait_for(lock, std::chrono::seconds(15), [this] { return started_ || stopped_; });
}

DevNode::~DevNode() { Stop(); }

void DevNode::ReadLines() {
  std::string chunk;
  for (;;) {
    chunk.clear();
    if (!Drain(out_fd_, &chunk)) break;
    std::lock_guard<std::mutex> lock(mu_);
    partial_ += chunk;
    for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
      std::string line = partial_.substr(0, nl);
      partial_.erase(0, nl + 1);
      if (!started_ && line.starts_with("listening on ")) {
        started_ = true;
      } else {
        lines_.push_back(std::move(line));
      }
    }
    grew_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (!partial_.empty()) lines_.push_back(partial_);
  stopped_ = true;
  grew_.notify_all();
}

std::vector<std::string> DevNode::Stop(int signal) {
  if (pid_ > 0) {
    kill(pid_, signal);
    reader_.join();
    close(out_fd_);
    Outcome ignored;
    Reap(pid_, &ignored);
    pid_ = -1;
  }
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::vector<std::string> DevNode::Requests(const std::string& prefix, size_t want,
                                           milliseconds wait) {
  std::unique_lock<std::mutex> lock(mu_);
  grew_.wait_for(lock, wait, [&] { return stopped_ || WithPrefix(lines_, prefix).size() >= want; });
  return WithPrefix(lines_, prefix);
}

int64_t ServedCalls(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.starts_with("served ") && line.ends_with(" calls")) {
      return std::stoll(line.substr(7, line.size() - 13));
    }
  }
  return -1;
}

int WholeReplies(const std::string& out) {
  static const std::regex kReply("\\{\n    \"hash\": \"[A-Za-z0-9+/]{43}=\"\n\\}\n");
  int n = 0;
  size_t covered = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kReply); it != std::sregex_iterator();
       ++it, ++n) {
    if (static_cast<size_t>(it->position()) != covered) return -1;
    covered += static_cast<size_t>(it->length());
  }
  return covered == out.size() ? n : -1;
}

std::vector<std::string> WithPrefix(const std::vector<std::string>& lines,
                                    const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

}  // namespace e2e
