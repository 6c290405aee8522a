// Running the real programs for the end-to-end tests: a run with its output captured, and a
// development node kept running in the background.
#ifndef CHAINPERF_TESTS_E2E_PROCESS_H_
#define CHAINPERF_TESTS_E2E_PROCESS_H_

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;

// How a finished program ended and what it printed.
struct Outcome {
  std::string out;
  std::string err;
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  bool timed_out = false;
  double seconds = 0;  // wall time from start to end
};

struct RunOptions {
  milliseconds timeout{20000};            // then killed, and timed_out is set
  std::optional<milliseconds> interrupt;  // send interrupt_signal this long after the start
  int interrupt_signal = SIGINT;
  // "NAME=value" entries added to the environment; the test runner's own CHAINPERF_*
  // variables, and those of a Kubernetes pod or a Slurm job it may run in (JOB_COMPLETION_INDEX,
  // SLURM_*, SBATCH_*), are never passed on, so every run starts from the same settings.
  std::vector<std::string> env;
};

// Runs `argv` (argv[0] is the program's path; words are passed as raw bytes) with standard
// input from /dev/null, both output streams captured and the environment of `options`.
Outcome Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs build/chainperf with `args` after the program name.
Outcome RunTool(const std::vector<std::string>& args, const RunOptions& options = {});

// "127.0.0.<host>": each test uses its own host number, so tests can run in parallel.
std::string Loopback(int host);

// A chainperf-devnode on Loopback(host):8802 with --log-requests and `flags`, started and
// waited for (its "listening on" line) by the constructor, stopped by Stop or the destructor.
class DevNode {
 public:
  DevNode(int host, const std::vector<std::string>& flags = {});
  // The same on the address `listen` ("[::1]:8802"), with `ip` what to give the tool ("::1").
  DevNode(std::string ip, const std::string& listen, const std::vector<std::string>& flags = {});
  // Another server that prints "listening on ..." when it serves (an interop peer), run as
  // `argv`, reached at `ip`.
  DevNode(const std::vector<std::string>& argv, std::string ip);
  ~DevNode();

  DevNode(const DevNode&) = delete;
  DevNode& operator=(const DevNode&) = delete;

  // The address to give the tool ("127.0.0.N", no port).
  const std::string& ip() const { return ip_; }
  // Whether the node came up.
  bool started() const { return started_; }
  // Its process id, until Stop.
  pid_t pid() const { return pid_; }

  // Ends the node with `signal` and returns every line it printed after "listening on", its
  // final "served N calls" line included (none after SIGKILL). Later calls return the same
  // lines.
  std::vector<std::string> Stop(int signal = SIGTERM);

  // The request lines received so far that start with `prefix` ("SendToAddress ", ...),
  // waiting up to `wait` for at least `want` of them.
  std::vector<std::string> Requests(const std::string& prefix, size_t want = 0,
                                    milliseconds wait = milliseconds(5000));

 private:
  void Start(const std::vector<std::string>& argv);
  void ReadLines();

  std::string ip_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool started_ = false;
  bool stopped_ = false;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable grew_;
  std::vector<std::string> lines_;  // guarded by mu_
  std::string partial_;             // the reader's unfinished line
};

// The "served N calls" count in the lines of Stop, or -1 when there is none.
int64_t ServedCalls(const std::vector<std::string>& lines);

// The number of whole JSON replies of sendtoaddress (ReplyHash, one after the other) that make
// up `out`, or -1 when it holds anything else, a cut reply for one.
int WholeReplies(const std::string& out);

// The lines that start with `prefix`.
std::vector<std::string> WithPrefix(const std::vector<std::string>& lines,
                                    const std::string& prefix);

}  // namespace e2e

#endif  // CHAINPERF_TESTS_E2E_PROCESS_H_
