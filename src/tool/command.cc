/*
 * Turns what a command came to into what its caller sees: error lines under the command's name,
 * help text, an exit status and, after a caught signal, an end as by that signal.
 */
#include "tool/command.h"

#include "client/signals.h"
#include "common/console.h"
#include "common/version.h"

namespace tool {

int ExitStatus(Outcome outcome, bool report_written) {
  switch (outcome) {
    case Outcome::kFailed:
      return kExitFailed;
    case Outcome::kWorse:
      return kExitWorse;
    case Outcome::kPassed:
      break;
  }
  // A lost report shows only on a pass: kPassed with false gives 1, while kFailed with false stays
  // 99.
  return report_written ? kExitOk : kExitReportFailed;
}

int Command::Refuse(std::string_view message, std::string_view usage) const {
  std::string text(name_);
  text.append(": ").append(message).append("\n").append(usage);
  common::Write(common::Stream::kErr, text);
  return kExitUsage;
}

void Command::Say(std::string_view line) const {
  common::PrintLine(common::Stream::kErr, std::string(name_) + ": " + std::string(line));
}

int PrintHelp(std::string_view help) {
  common::Write(common::Stream::kOut, std::string(help) + VersionLine());
  return kExitOk;
}

std::string VersionLine() {
  return "chainperf " + std::string(common::ToolVersion()) + " (the manual: man chainperf)\n";
}

bool WriteReportFile(std::string_view path, const std::function<common::Error()>& write) {
  if (path.empty()) return true;
  if (common::Error err = write(); err) {
    common::PrintLine(common::Stream::kErr, err.message());
    return false;
  }
  return true;
}

bench::StopFlags* CatchStop() {
  auto* stop = new bench::StopFlags();
  client::CatchStopSignals([stop](int sig) {
    stop->signal = sig;
    stop->interrupted = true;
    // Set last, after the two fields that EndIfStopped reads.
    stop->stop = true;
  });
  return stop;
}

void EndIfStopped(const bench::StopFlags& stop) {
  // A stop with no signal recorded returns to the caller, which then ends with its own status.
  if (stop.interrupted && stop.signal != 0) client::EndAsSignalWould(stop.signal);
}

}  // namespace tool
