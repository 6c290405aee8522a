#include "tool/compare.h"

#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/json_text.h"
#include "report/files/report_file.h"
#include "report/files/run_json.h"
#include "report/model/format.h"
#include "report/pages/compare_page.h"
#include "report/stats/compare_stats.h"
#include "tool/command.h"
#include "tool/compare_flags.h"

namespace tool {
namespace {

constexpr Command kCompare("compare");

std::string Quoted(const std::string& path) { return "\"" + report::Printable(path) + "\""; }

// Reads `paths` into `runs`; the error line, or empty.
std::string ReadSide(const std::vector<std::string>& paths, std::vector<report::Run>& runs) {
  for (const std::string& path : paths) {
    common::Result<report::Run> run = report::ReadRunReport(path);
    if (run.err) return run.err.str();
    if (const std::string why = report::Uncomparable(run.value); !why.empty()) {
      return Quoted(path) + " is " + why;
    }
    runs.push_back(std::move(run.value));
  }
  return "";
}

// The versions of one side's runs, each once, sorted, for `member` (a merged report lists
// several, joined by ", "); "an unknown version" for a report that names none.
std::string SideVersions(const std::vector<report::Run>& runs,
                         std::string report::RunSetup::*member) {
  std::set<std::string> versions;
  for (const report::Run& run : runs) {
    std::string_view list = run.*member;
    if (list.empty()) versions.insert("an unknown version");
    while (!list.empty()) {
      const size_t comma = list.find(", ");
      versions.insert(report::Printable(list.substr(0, comma)));
      list = comma == std::string_view::npos ? "" : list.substr(comma + 2);
    }
  }
  std::string text;
  for (const std::string& v : versions) text += (text.empty() ? "" : " and ") + v;
  return text;
}

// A note for each version that differs between the sides: the change may then be the build's.
std::vector<std::string> VersionNotes(const report::ComparedRuns& runs) {
  static constexpr struct {
    std::string report::RunSetup::*member;
    std::string_view base, next;  // the note's words before each side's versions
  } kVersions[] = {
      {&report::RunSetup::tool_version, "the base runs were made by chainperf ",
       ", the new ones by "},
      {&report::RunSetup::node_version, "the base runs' node said ", ", the new ones' node "}};
  std::vector<std::string> notes;
  for (const auto& v : kVersions) {
    const std::string base = SideVersions(runs.base, v.member);
    const std::string next = SideVersions(runs.next, v.member);
    if (base == next) continue;
    notes.push_back(std::string(v.base) + base + std::string(v.next) + next);
  }
  return notes;
}

// The keys of a run's list of dimension `d`; empty for a run without one.
std::vector<std::string> Keys(const report::Run& run, const report::KeyedDimension& d) {
  std::vector<std::string> out;
  for (const report::KeyedFigures& k : run.*d.member) out.push_back(k.key);
  return out;
}

// For each keyed dimension (the nodes of a network, the workloads of a mix): when every run of
// both sides lists the same keys, each key's response and service times (the latencies asked
// for; commits too where the dimension keeps them) and sent rate compared from the keys' own
// figures, after the run's: a section per key in the summary ("by node 127.0.0.2: ") and the
// dimension's list in the JSON ("nodes", "workloads"). The exit status stays the run's.
void CompareKeyed(const report::ComparedRuns& runs, const report::CompareOptions& all,
                  std::string* summary, nlohmann::ordered_json* doc) {
  for (const report::KeyedDimension& d : report::kKeyedDimensions) {
    const std::vector<std::string> keys = Keys(runs.base.front(), d);
    if (keys.empty()) continue;
    bool same = true;
    for (const auto* side : {&runs.base, &runs.next}) {
      for (const report::Run& r : *side) same = same && Keys(r, d) == keys;
    }
    if (!same) continue;
    report::CompareOptions options = all;
    // Commits only when every run kept them for every key.
    bool commits = true;
    for (const auto* side : {&runs.base, &runs.next}) {
      for (const report::Run& r : *side) {
        for (const report::KeyedFigures& k : r.*d.member) {
          commits = commits && r.commit_tracking && report::KeepsCommits(d, k);
        }
      }
    }
    if (!commits) std::erase(options.latencies, report::Latency::kCommit);
    if (options.latencies.empty()) continue;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (size_t n = 0; n < keys.size(); ++n) {
      report::ComparedRuns one{runs.base_paths, {}, runs.next_paths, {}};
      for (const report::Run& r : runs.base) {
        one.base.push_back(report::KeyedRun(r, (r.*d.member)[n], d));
      }
      for (const report::Run& r : runs.next) {
        one.next.push_back(report::KeyedRun(r, (r.*d.member)[n], d));
      }
      const report::Comparison c = report::Compare(one.base, one.next, options);
      *summary += "by " + std::string(d.name) + " " + keys[n] + ": " +
                  report::CompareSummary(one, c, options);
      const nlohmann::ordered_json j = report::CompareJson(one, c, options);
      list.push_back({{std::string(d.name), keys[n]},
                      {"changes", j["changes"]},
                      {"distances", j["distances"]},
                      {"worse", j["worse"]}});
    }
    (*doc)[std::string(d.plural)] = std::move(list);
  }
}

}  // namespace

int Compare(std::span<const std::string_view> args) {
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    return PrintHelp(CompareUsage());
  }
  common::Result<CompareArgs> parsed = ParseCompareArgs(args);
  if (parsed.err) return kCompare.Refuse(parsed.err, CompareUsage());
  const CompareArgs& a = parsed.value;
  report::ComparedRuns runs{a.base, {}, a.next, {}};
  if (std::string err = ReadSide(a.base, runs.base); !err.empty()) return kCompare.Refuse(err);
  if (std::string err = ReadSide(a.next, runs.next); !err.empty()) return kCompare.Refuse(err);

  std::vector<std::string> notes;
  const report::Run& first = runs.base.front();
  for (int side = 0; side < 2; ++side) {
    const std::vector<report::Run>& list = side == 0 ? runs.base : runs.next;
    const std::vector<std::string>& paths = side == 0 ? a.base : a.next;
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string why = report::WorkloadDifference(first, list[i]);
      if (why.empty()) continue;
      const std::string line =
          Quoted(paths[i]) + " is not of the workload of " + Quoted(a.base.front()) + ": " + why;
      if (!a.force) return kCompare.Refuse(line + " (--force compares them anyway)");
      notes.push_back("compared with --force: " + line);
    }
  }
  for (report::Latency l : a.latencies) {
    for (int side = 0; side < 2; ++side) {
      uint64_t calls = 0;
      for (const report::Run& r : side == 0 ? runs.base : runs.next) {
        calls += (r.*report::WholeHistogram(l)).count();
      }
      if (calls == 0) {
        return kCompare.Refuse(
            "the " + std::string(side == 0 ? "base" : "new") + " runs have no " +
            std::string(report::LatencyName(l)) + " times" +
            (l == report::Latency::kCommit ? " (they did not follow commits)" : ""));
      }
    }
  }

  report::CompareOptions options;
  options.latencies = a.latencies;
  options.min_change = a.min_change;
  report::Comparison c = report::Compare(runs.base, runs.next, options);
  c.notes.insert(c.notes.begin(), notes.begin(), notes.end());
  for (std::string& note : VersionNotes(runs)) c.notes.push_back(std::move(note));
  for (int side = 0; side < 2; ++side) {
    const std::vector<report::Run>& list = side == 0 ? runs.base : runs.next;
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string& path = side == 0 ? a.base[i] : a.next[i];
      if (list[i].interrupted) c.notes.push_back(Quoted(path) + " is of a run ended early");
      // A change measured on such a run may be the client's, not the node's.
      const report::Verdict& v = list[i].verdict;
      if (v.tool_bound) {
        c.notes.push_back(Quoted(path) + " is of a tool-bound run" +
                          (v.limits.empty() ? "" : " (" + v.limits.front().measured + ")") +
                          ": its figures may describe the client rather than the node");
      }
    }
  }

  std::string summary = report::CompareSummary(runs, c, options);
  nlohmann::ordered_json doc = report::CompareJson(runs, c, options);
  CompareKeyed(runs, options, &summary, &doc);
  common::Write(common::Stream::kErr, summary);
  const bool written = WriteReportFile(a.report_out, [&] {
    const bool html = report::ReportKindOf(a.report_out).value == report::ReportKind::kHtml;
    return report::WriteTextFile(
        a.report_out,
        html ? report::CompareHtml(runs, c, options) : common::JsonText(doc, 2) + "\n");
  });
  common::Write(common::Stream::kOut, common::JsonText(doc) + "\n");
  return ExitStatus(c.AnyWorse() ? Outcome::kWorse : Outcome::kPassed, written);
}

}  // namespace tool
