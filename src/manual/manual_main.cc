// chainperf-manual: writes the manual pages and the bash completion of chainperf and
// chainperf-devnode from the programs' own tables, at build time (it is not installed).
// Usage: chainperf-manual OUT_DIR DATE SHARE_DIR
//   OUT_DIR/man/chainperf.1, OUT_DIR/man/chainperf-devnode.1,
//   OUT_DIR/completions/chainperf, OUT_DIR/completions/chainperf-devnode
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "devnode/flags.h"
#include "manual/completion.h"
#include "manual/man_page.h"
#include "report/files/report_file.h"
#include "tool/dispatch.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: chainperf-manual OUT_DIR DATE SHARE_DIR\n");
    return 2;
  }
  const std::string out = argv[1];
  const manual::PageHead head{common::ToolVersion(), argv[2], argv[3]};
  const std::vector<tool::CommandManual> commands = tool::Manual();
  const std::vector<common::FlagDoc> devnode = devnode::FlagDocs();
  const struct {
    std::string path, text;
  } files[] = {
      {out + "/man/chainperf.1", manual::ToolManPage(commands, head)},
      {out + "/man/chainperf-devnode.1", manual::DevnodeManPage(devnode, head)},
      {out + "/completions/chainperf", manual::ToolCompletion(commands)},
      {out + "/completions/chainperf-devnode", manual::DevnodeCompletion(devnode)},
  };
  for (const auto& f : files) {
    if (common::Error err = report::WriteTextFile(f.path, f.text)) {
      std::fprintf(stderr, "chainperf-manual: %s\n", err.str().c_str());
      return 1;
    }
  }
  return 0;
}
