// chainperf-devnode: a development node serving types.grpcservice on loopback, for local runs,
// demos and end-to-end tests of the tool. Flags: see Usage() in flags.h.
#include <string_view>
#include <vector>

#include "common/console.h"
#include "devnode/flags.h"
#include "devnode/server.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  devnode::CommandLine cmd = devnode::ParseCommandLine(args);
  if (cmd.exit_code) {
    common::Write(*cmd.exit_code == 0 ? common::Stream::kOut : common::Stream::kErr, cmd.message);
    return *cmd.exit_code;
  }
  return devnode::Run(cmd.options);
}
