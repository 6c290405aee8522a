// The one catcher of SIGINT and SIGTERM for a run that must end well when it is stopped: the
// first signal asks the run to end (summary, report), a second ends the process at once.
#ifndef CHAINPERF_CLIENT_SIGNALS_H_
#define CHAINPERF_CLIENT_SIGNALS_H_

#include <functional>

namespace client {

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread started after it,
// and starts a thread that waits for them: the first calls `on_first` with the signal's number
// on a thread of its own, so that a second signal is still caught while it runs; the second
// ends the process at once with status 128 + its number, running nothing.
// REQUIRES: called once, before any other thread exists (a thread started before would take
// the signals itself).
void CatchStopSignals(std::function<void(int sig)> on_first);

// Ends the process as `sig` would have ended it had it not been caught (for SIGINT and SIGTERM:
// ended by that signal). Call from the thread that runs on_first.
[[noreturn]] void EndAsSignalWould(int sig);

}  // namespace client

#endif  // CHAINPERF_CLIENT_SIGNALS_H_
