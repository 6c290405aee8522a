// The catcher in a child process of its own (it blocks signals process-wide and ends the
// process): what the first and the second signal do.
#include "client/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace client {
namespace {

// Forks a child that catches the signals with `on_first` and then waits; the child writes the
// signal number its handler got to `report_fd`.
pid_t StartCatcher(int report_fd, bool end_as_signal) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  CatchStopSignals([report_fd, end_as_signal](int sig) {
    const char byte = static_cast<char>(sig);
    (void)!write(report_fd, &byte, 1);
    if (end_as_signal) EndAsSignalWould(sig);
    pause();  // a run still ending, for as long as the second signal takes
  });
  (void)!write(report_fd, "r", 1);  // ready: the signals are blocked
  for (;;) pause();
}

struct Ended {
  int handled_signal = 0;
  int status = 0;
};

Ended SignalTwice(int first, int second, bool end_as_signal) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = StartCatcher(fds[1], end_as_signal);
  char byte = 0;
  EXPECT_EQ(read(fds[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'r');
  kill(pid, first);
  Ended e;
  EXPECT_EQ(read(fds[0], &byte, 1), 1);
  e.handled_signal = byte;
  if (second != 0) kill(pid, second);
  EXPECT_EQ(waitpid(pid, &e.status, 0), pid);
  close(fds[0]);
  close(fds[1]);
  return e;
}

TEST(CatchStopSignalsTest, FirstSignalRunsTheHandlerSecondEndsAtOnce) {
  for (const auto& [first, second] :
       {std::pair{SIGINT, SIGTERM}, std::pair{SIGTERM, SIGINT}, std::pair{SIGINT, SIGINT}}) {
    const Ended e = SignalTwice(first, second, /*end_as_signal=*/false);
    EXPECT_EQ(e.handled_signal, first);
    ASSERT_TRUE(WIFEXITED(e.status)) << first << " " << second;
    EXPECT_EQ(WEXITSTATUS(e.status), 128 + second);
  }
}

TEST(CatchStopSignalsTest, HandlerCanEndAsTheSignalWould) {
  for (int sig : {SIGINT, SIGTERM}) {
    const Ended e = SignalTwice(sig, 0, /*end_as_signal=*/true);
    EXPECT_EQ(e.handled_signal, sig);
    ASSERT_TRUE(WIFSIGNALED(e.status)) << sig;
    EXPECT_EQ(WTERMSIG(e.status), sig);
  }
}

}  // namespace
}  // namespace client
