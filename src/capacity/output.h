// What a capacity search prints and writes: a line when it starts, one per trial as each
// ends, the answer, the JSON object of standard output and the report file (the same JSON
// with each trial's seconds, or a web page charting the trials' rates and SLO metrics).
//
// Pure functions over a finished (or running) search; thread-safe.
#ifndef CHAINPERF_CAPACITY_OUTPUT_H_
#define CHAINPERF_CAPACITY_OUTPUT_H_

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "capacity/flags.h"
#include "capacity/search.h"
#include "capacity/trial.h"
#include "common/error.h"

namespace capacity {

// A search as it went.
struct SearchRecord {
  std::string node;  // the address as given
  const Settings* settings = nullptr;
  std::chrono::system_clock::time_point start;
  double wall_s = 0;
  int64_t mempool_baseline = -1;  // -1: the node does not answer GetMemPool
  std::vector<Trial> trials;
  SearchAnswer answer;  // once the search is over
};

// The versions of a search: this tool's, and the node's as its first trial heard it.
report::RunSetup SearchVersions(const SearchRecord& record);

// "capacity: norm, SLOs commit_p99 < 1s; trials of 10.0 s after a 2.00 s warm-up, ...", with
// its line feed.
std::string StartLine(const Settings& settings);

// One node's evidence in a trial over several nodes: its figures over the trial's whole run
// (the warm-up too: a node's figures have no seconds to cut the window from).
struct NodeEvidence {
  std::string node;  // its address as listed
  uint64_t sent = 0;
  uint64_t accepted = 0;
  uint64_t failed = 0;
  int64_t response_p99_ns = 0;  // 0: no call answered
};

// Each node's evidence in `trial`, in the order listed; none for a trial of one node.
std::vector<NodeEvidence> NodesOf(const Trial& trial);

// "trial 3 bracket 400/s for 10.0 s: pass [sent 100.0%, ...]", with its line feed; over
// several nodes followed by each node's evidence, " nodes [127.0.0.1 sent 1334 failed 0 p99
// 1.20 ms | ...]", and the node that stands out, when one does.
std::string TrialLine(const Trial& trial);

// The answer, with its bracket, in one line ending in a line feed:
// "capacity: 525/s (held 525/s, failed 550/s; confirmed over 30.0 s), 11 trials in 3m05s".
std::string AnswerLine(const SearchRecord& record);

// The search as one JSON object: what was run, the answer and every trial with its verdict,
// SLO results, backlogs and reasons. With `series`, each trial also has its seconds (rates,
// levels and p99s), for the report.
nlohmann::ordered_json SearchJson(const SearchRecord& record, bool series);

// Writes the report of `record` to `path`: SearchJson with series for .json, SearchHtml
// (report_page.h) for .html. The error names the path and the reason.
[[nodiscard]] common::Error WriteSearchReport(const SearchRecord& record, const std::string& path);

}  // namespace capacity

#endif  // CHAINPERF_CAPACITY_OUTPUT_H_
