#include "client/signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>
#include <utility>

namespace client {

void CatchStopSignals(std::function<void(int sig)> on_first) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, on_first = std::move(on_first)] {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) return;
    std::thread(on_first, sig).detach();
    if (sigwait(&set, &sig) == 0) std::_Exit(128 + sig);
  }).detach();
}

void EndAsSignalWould(int sig) {
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  std::_Exit(128 + sig);  // not reached for a signal whose default action ends the process
}

}  // namespace client
