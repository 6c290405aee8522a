// The manual pages and the completion against the tables they are made from: every flag of
// every command's table (and of the development node's) is on the page under its command and
// completes in bash; hidden flags do neither; the roff is escaped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devnode/flags.h"
#include "manual/completion.h"
#include "manual/man_page.h"
#include "manual/roff.h"
#include "tool/closed_loop_report.h"
#include "tool/command.h"
#include "tool/dispatch.h"

namespace manual {
namespace {

constexpr PageHead kHead{"0.1.0-gabc1234", "2027-01-05", "/usr/share/chainperf"};

// The text from `start` to the next `end` (or the end), empty when there is no `start`.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const size_t from = text.find(start);
  if (from == std::string::npos) return "";
  const size_t to = text.find(end, from + start.size());
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Whether the completion branch of `command` offers `word` as one of its words.
bool Offers(const std::string& branch, const std::string& word) {
  for (const char* after : {" ", "\"", ")", "|"}) {
    for (const char* before : {" ", "\"", "|"}) {
      if (branch.find(before + word + after) != std::string::npos) return true;
    }
  }
  return false;
}

TEST(ManualTest, EveryFlagOfEveryCommandIsOnThePageAndCompletes) {
  const std::vector<tool::CommandManual> commands = tool::Manual();
  const std::string page = ToolManPage(commands, kHead);
  const std::string completion = ToolCompletion(commands);
  ASSERT_FALSE(commands.empty());
  for (const tool::CommandManual& c : commands) {
    SCOPED_TRACE(c.name);
    const std::string section = Between(page, ".SS " + std::string(c.name) + "\n", ".S");
    ASSERT_FALSE(section.empty()) << "no section of its own";
    EXPECT_THAT(section, ::testing::HasSubstr(Roff(c.arguments)));
    EXPECT_TRUE(Offers(completion, std::string(c.name)));
    EXPECT_EQ(c.in_help, c.flags.empty()) << "the five take no flags, the others have tables";
    const std::string branch =
        Between(completion, "\n    " + std::string(c.name) + ")\n", "      fi ;;\n");
    if (!c.flags.empty()) {
      ASSERT_FALSE(branch.empty()) << "no completion branch";
    }
    for (const common::FlagDoc& f : c.flags) {
      SCOPED_TRACE(f.name);
      const std::string flag = "--" + std::string(f.name);
      EXPECT_EQ(section.find(FlagTag(f) + "\n") != std::string::npos, !f.hidden);
      EXPECT_EQ(Offers(branch, flag), !f.hidden);
    }
    for (std::string_view w : c.workloads) {
      EXPECT_THAT(section, ::testing::HasSubstr(Roff(w)));
      EXPECT_TRUE(Offers(branch, std::string(w)));
    }
  }
  for (const tool::ExitStatusDoc& s : tool::kExitStatuses) {
    EXPECT_THAT(Between(page, ".SH EXIT STATUS", ".SH "),
                ::testing::HasSubstr(".B " + std::to_string(s.status) + "\n"));
  }
  EXPECT_THAT(page,
              ::testing::StartsWith(".TH CHAINPERF 1 2027-01-05 \"chainperf 0.1.0\\-gabc1234\""));
}

TEST(ManualTest, EveryFlagOfTheDevelopmentNodeIsOnItsPageAndCompletes) {
  const std::vector<common::FlagDoc> flags = devnode::FlagDocs();
  const std::string page = DevnodeManPage(flags, kHead);
  const std::string completion = DevnodeCompletion(flags);
  const std::string options = Between(page, ".SH OPTIONS", ".SH ");
  for (const common::FlagDoc& f : flags) {
    SCOPED_TRACE(f.name);
    EXPECT_THAT(options, ::testing::HasSubstr(FlagTag(f) + "\n"));
    EXPECT_TRUE(Offers(completion, "--" + std::string(f.name)));
  }
  EXPECT_THAT(options, ::testing::HasSubstr("\\fB\\-\\-version\\fR\n"));
}

// Each variable the page names for the five commands is one the tool reads: set alone to a
// value it takes, it turns the run's reporting on; the page lists each of them.
TEST(ManualTest, TheEnvironmentOnThePageIsWhatTheToolReads) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"CHAINPERF_REPORT", "r.json"},
               {"CHAINPERF_SUMMARY", "1"},
               {"CHAINPERF_PROGRESS", "1"},
               {"CHAINPERF_METRICS", "127.0.0.1:9464"}};
  for (const auto& c : cases) unsetenv(c.name);
  ASSERT_FALSE(tool::ReportSettings::FromEnvironment().active());
  const std::string page = ToolManPage(tool::Manual(), kHead);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Between(page, ".SH ENVIRONMENT", ".SH "),
                ::testing::HasSubstr(".B " + Roff(c.name)));
    setenv(c.name, c.value, 1);
    EXPECT_TRUE(tool::ReportSettings::FromEnvironment().active());
    unsetenv(c.name);
  }
  size_t five = 0;
  for (const Variable& v : kVariables) five += v.meaning.starts_with("The five node commands");
  EXPECT_EQ(five, std::size(cases));
}

TEST(ManualTest, RoffEscapesWhatRoffWouldRead) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"--rate R", "\\-\\-rate R"},
      {"a\\b", "a\\eb"},
      {".starts a request", "\\&.starts a request"},
      {"'quoted", "\\&'quoted"},
      {"mid. dot", "mid. dot"},
      {"two\nlines", "two lines"},
      {"caf\xc3\xa9 20\xc2\xb5s", "caf\\[u00E9] 20\\[u00B5]s"},
      {"\xff", "\\[uFFFD]"},
      {"cut \xc3", "cut \\[uFFFD]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Roff(c.in), c.out) << c.in;
}

TEST(ManualTest, ValueWordsAndFilesOfAFlag) {
  const struct {
    common::FlagDoc flag;
    std::vector<std::string> words;
    bool file;
  } cases[] = {
      {{.name = "commits", .value = "on|off|auto"}, {"on", "off", "auto"}, false},
      {{.name = "verify", .value = "[=true|false]"}, {"true", "false"}, false},
      {{.name = "shard", .value = "I/N|auto/N", .need = "I/N"}, {}, false},
      {{.name = "report", .value = "OUT.json|OUT.html"}, {}, true},
      {{.name = "report", .value = "PATH", .need = "a path ending in .json or .html"}, {}, true},
      {{.name = "out", .value = "FILE"}, {}, true},
      {{.name = "rate", .value = "R", .need = "a positive number"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag.value);
    EXPECT_EQ(ValueWords(c.flag), c.words);
    EXPECT_EQ(TakesFile(c.flag), c.file);
  }
}

// What bash offers for the words of a command line being typed (the last word the one
// completed), with the completion script loaded as bash-completion loads it.
std::string Complete(const std::string& script, const std::string& function,
                     const std::vector<std::string>& words) {
  char path[] = "/tmp/chainperf_completion_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  close(fd);
  std::ofstream(path) << script;
  std::string line = "source " + std::string(path) + "; cd /; COMP_WORDS=(";
  for (const std::string& w : words) line += "'" + w + "' ";
  line += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; " + function +
          "; for w in \"${COMPREPLY[@]}\"; do echo \"$w\"; done | sort | tr '\\n' ' '";
  // The command line reaches bash through the environment, so no shell reads our quoting.
  setenv("CHAINPERF_COMPLETION_TEST", line.c_str(), 1);
  std::string out;
  {
    std::unique_ptr<FILE, int (*)(FILE*)> p(
        popen("bash --norc --noprofile -c \"$CHAINPERF_COMPLETION_TEST\" 2>&1", "r"), pclose);
    std::array<char, 256> buf;
    while (p && fgets(buf.data(), buf.size(), p.get()) != nullptr) out += buf.data();
  }
  unlink(path);
  return out;
}

TEST(ManualTest, BashCompletesCommandsWorkloadsFlagsAndValues) {
  const std::vector<tool::CommandManual> commands = tool::Manual();
  const std::string tool = ToolCompletion(commands);
  const struct {
    std::vector<std::string> words;
    std::string offered;
  } cases[] = {
      {{"chainperf", "me"}, "merge "},
      {{"chainperf", "127.0.0.1", "norm"}, "normget normperf normput "},
      {{"chainperf", "127.0.0.1", "ben"}, "bench "},
      {{"chainperf", "127.0.0.1", "bench", ""}, "get mix norm transfer "},
      {{"chainperf", "127.0.0.1", "bench", "norm", "--ra"}, "--rate --rate-curve "},
      {{"chainperf", "127.0.0.1", "his"}, "history "},
      {{"chainperf", "127.0.0.1", "bench", "norm", "--transport", ""}, "grpc lean "},
      {{"chainperf", "127.0.0.1", "bench", "norm", "--rate", ""}, ""},
      {{"chainperf", "127.0.0.1", "capacity", "norm", "--sl"}, "--slo "},
      // Refused flags are not offered.
      {{"chainperf", "127.0.0.1", "capacity", "norm", "--rat"}, ""},
      {{"chainperf", "pool", ""}, "norm "},
      {{"chainperf", "compare", "--min"}, "--min-change "},
      // File arguments complete from the current folder (the test runs in /).
      {{"chainperf", "merge", "us"}, "usr "},
      {{"chainperf", "127.0.0.1", "bench", "norm", "--report", "/us"}, "/usr "},
      // The five take no flags.
      {{"chainperf", "127.0.0.1", "normget", "--"}, ""},
  };
  for (const auto& c : cases) {
    std::string typed;
    for (const std::string& w : c.words) typed += w + " ";
    EXPECT_EQ(Complete(tool, "_chainperf", c.words), c.offered) << typed;
  }
  const std::string node = DevnodeCompletion(devnode::FlagDocs());
  EXPECT_EQ(Complete(node, "_chainperf_devnode", {"chainperf-devnode", "--block-"}),
            "--block-maker --block-ms --block-txs ");
  EXPECT_EQ(Complete(node, "_chainperf_devnode", {"chainperf-devnode", "--vers"}), "--version ");
}

}  // namespace
}  // namespace manual
