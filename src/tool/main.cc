// chainperf: a command-line load and exercise tool for a chain node's gRPC service.
// Usage: chainperf [ip] <command> [arguments...]; chainperf -h lists the commands.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/log/log.h"
#include "tool/closed_loop_report.h"
#include "tool/dispatch.h"

int main(int argc, char** argv) {
  common::log::SetLogLevel("eror");
  std::vector<std::string_view> words(argv, argv + argc);
  // Before the first gRPC thread, which must inherit the signal mask.
  if (!tool::CatchesItsOwnSignals(words)) {
    tool::SetUpReporting(tool::ReportSettings::FromEnvironment());
  }
  // Every line is already written (the tool never buffers output). Ending here without
  // running static destructors keeps them away from gRPC's threads, which may still be busy
  // with the channel the process never closes.
  std::_Exit(tool::Main(words));
}
