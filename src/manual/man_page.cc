#include "manual/man_page.h"

#include "bench/flags.h"
#include "manual/roff.h"
#include "tool/command.h"

namespace manual {
namespace {

std::string Head(std::string_view title, const PageHead& head) {
  return ".TH " + std::string(title) + " 1 " + std::string(head.date) + " \"chainperf " +
         Roff(head.version) + "\" \"User Commands\"\n";
}

std::string Section(std::string_view name) { return ".SH " + std::string(name) + "\n"; }

// An example: what it shows, then its command lines. A section's examples are joined by
// Examples, a paragraph each.
struct Example {
  std::string_view comment;
  std::initializer_list<std::string_view> lines;
};

std::string Examples(std::initializer_list<Example> examples) {
  std::string out;
  for (const Example& e : examples) {
    if (!out.empty()) out += ".PP\n";
    out += Roff(e.comment) + "\n.PP\n.RS 4\n.nf\n";
    for (std::string_view line : e.lines) out += Roff(line) + "\n";
    out += ".fi\n.RE\n";
  }
  return out;
}

std::string Command(const tool::CommandManual& c) {
  std::string usage = std::string(c.takes_node ? "chainperf IP " : "chainperf ") +
                      std::string(c.name) + " " + std::string(c.arguments);
  std::string out =
      ".SS " + std::string(c.name) + "\n.B " + Roff(usage) + "\n.PP\n" + Roff(c.summary) + ".\n";
  if (!c.workloads.empty()) {
    std::string list;
    for (std::string_view w : c.workloads) list += (list.empty() ? "" : ", ") + std::string(w);
    out += ".PP\nWorkloads: " + Roff(list) + ".\n";
  }
  if (!c.flags.empty()) {
    out += ".PP\nIts flags (also as \\fB\\-\\-name=value\\fR; \\fB\\-h\\fR prints its help):\n";
    out += ".RS 4\n" + FlagItems(c.flags) + ".RE\n";
  }
  return out;
}

}  // namespace

std::string ToolManPage(std::span<const tool::CommandManual> commands, const PageHead& head) {
  std::string out = Head("CHAINPERF", head);
  out += Section("NAME") + "chainperf \\- load and exercise tool for a chain node's gRPC service\n";
  out += Section("SYNOPSIS");
  out += ".B chainperf\n.I IP COMMAND\n.RI [ ARGUMENTS ...]\n.br\n";
  out += ".B chainperf\n.BR merge | compare | pool\n.RI [ ARGUMENTS ...]\n.br\n";
  out += ".B chainperf\n.RB [ \\-h ]\n";
  out += Section("DESCRIPTION");
  out += Roff(
             "chainperf talks to the node's gRPC service types.grpcservice at IP, on TCP port "
             "8802 (an IPv6 address is dialled in brackets), over one plaintext connection. "
             "The five node commands print the dial line (grpc url: IP:8802) and then their "
             "results on standard output and failures on standard error, one whole line "
             "each. Without arguments, or with -h, it prints the help of the five commands.") +
         "\n.PP\n" +
         Roff(
             "bench, capacity, merge, compare and pool are the tool's own commands: each reads "
             "flags (--name value or --name=value), prints its help with -h, ends with the "
             "exit status of what it came to, and records its version in every report it "
             "writes.") +
         "\n";
  out += Section("COMMANDS");
  for (const tool::CommandManual& c : commands) out += Command(c);
  out += Section("EXIT STATUS");
  for (const tool::ExitStatusDoc& s : tool::kExitStatuses) {
    out += ".TP\n.B " + std::to_string(s.status) + "\n" + Roff(s.meaning) + ".\n";
  }
  out += Section("ENVIRONMENT");
  for (const Variable& v : kVariables)
    out += ".TP\n.B " + Roff(v.name) + "\n" + Roff(v.meaning) + "\n";
  std::string shard_vars;
  for (std::string_view v : bench::kShardIndexVariables) {
    shard_vars += (shard_vars.empty() ? "" : " or ") + std::string(v);
  }
  out += ".TP\n.B " + Roff(shard_vars) + "\n" +
         Roff(
             "bench --shard auto/N: the index of this process, as a Kubernetes Indexed Job or a "
             "Slurm job array gives it.") +
         "\n.PP\n" + Roff(kIgnoredVariables) + "\n";
  out += Section("FILES");
  out += ".TP\n.I " + Roff(std::string(head.share) + "/grafana/chainperf.json") + "\n" +
         Roff("A Grafana dashboard of the metrics of --metrics and CHAINPERF_METRICS.") + "\n";
  out += ".TP\n.I " + Roff(std::string(head.share) + "/kubernetes/") + "\n" +
         Roff(
             "A container image's Dockerfile and the manifests of a sharded run as an Indexed "
             "Job, with its merge.") +
         "\n";
  out += ".TP\n.I " + Roff(std::string(head.share) + "/slurm/") + "\n" +
         Roff("The batch scripts of a sharded run as a Slurm job array, with its merge.") + "\n";
  out += ".TP\n.I REPORT.json, REPORT.html\n" +
         Roff(
             "A run's report (tool_version names the build that made it); merge and compare "
             "read the JSON ones.") +
         "\n";
  out += Section("EXAMPLES");
  out += Examples({
      {"Against a development node on this machine:",
       {"chainperf-devnode --listen 127.0.0.1:8802 &",
        "chainperf 127.0.0.1 normput \"$(openssl rand -hex 32)\" greeting hello",
        "chainperf 127.0.0.1 normget greeting"}},
      {"A measured normperf run with its report:",
       {"CHAINPERF_REPORT=run.json chainperf 127.0.0.1 normperf \"$KEY\" 32 100 5"}},
      {"An open-loop run at 500 writes a second for 30 seconds, judged:",
       {"CHAINPERF_PRIVKEY=$KEY chainperf 127.0.0.1 bench norm --rate 500 --duration 30s \\",
        "  --threshold \"response_p99 < 250ms\" --report bench.json"}},
      {"Two shards merged, then compared with an earlier run:",
       {"chainperf merge shard0.json shard1.json --report merged.json",
        "chainperf compare before.json -- merged.json"}},
  });
  out += Section("SEE ALSO") + ".BR chainperf\\-devnode (1)\n";
  return out;
}

std::string DevnodeManPage(std::span<const common::FlagDoc> flags, const PageHead& head) {
  std::string out = Head("CHAINPERF\\-DEVNODE", head);
  out += Section("NAME") + "chainperf\\-devnode \\- development node of a chain's gRPC service\n";
  out += Section("SYNOPSIS") + ".B chainperf\\-devnode\n.RI [ \\-\\-flag\\ value ...]\n";
  out += Section("DESCRIPTION");
  out += Roff(
             "chainperf-devnode serves types.grpcservice on a loopback address, for local runs, "
             "demos and tests of chainperf: a small chain on the library's own hashes and "
             "checks (a mempool, blocks at once or on an interval, the block, transaction and "
             "key-value queries, a wallet for SendToAddress), with flags to refuse, fail, "
             "delay, stall or drop calls. It prints \"listening on ADDR\" once it serves, and "
             "its Version call answers \"chainperf-devnode\" and its version.") +
         "\n";
  out += Section("OPTIONS") +
         "Each flag also takes the form \\fB\\-\\-name=value\\fR; "
         "\\fB\\-h\\fR or \\fB\\-\\-help\\fR prints the usage.\n";
  out += FlagItems(flags);
  out += Section("EXIT STATUS");
  out += ".TP\n.B 0\n" +
         Roff(
             "Ended by SIGINT or SIGTERM (it then prints \"served N calls\" and "
             "what it committed), or --help or --version.") +
         "\n";
  out += ".TP\n.B 1\n" + Roff("The server could not start (the reason on standard error).") + "\n";
  out += ".TP\n.B 2\n" + Roff("An unusable command line or wallet key file.") + "\n";
  out += Section("EXAMPLES");
  out += Examples({
      {"A node that makes a block every 100 ms, with its metrics:",
       {"chainperf-devnode --listen 127.0.0.1:8802 --block-ms 100 --metrics 127.0.0.1:9464"}},
      {"A node whose answers come 5 ms late:",
       {"chainperf-devnode --listen 127.0.0.2:8802 --delay-ms 5"}},
  });
  out += Section("SEE ALSO") + ".BR chainperf (1)\n";
  return out;
}

}  // namespace manual
