/*
 * Turns the figures of a run into text. Summary writes the head line into one string, passes it to
 * ClosedLoop or OpenLoop by the run's loop, then appends the threshold rows; the helpers append to
 * that same string, so rows come out in the order of the calls. ProgressLine compares two
 * snapshots of one run. Progress keeps the earlier snapshot with its clock reading, and its ticker
 * calls Tick, which writes a line and then replaces both. ShouldPrintSummary and ProgressInterval
 * judge an environment value handed to them and do not read the environment themselves.
 */
#include "report/model/summary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/number.h"
#include "common/quote.h"
#include "report/model/catalogue.h"
#include "report/model/format.h"

namespace report {
namespace {

// "  label        value\n": the values line up after the labels.
void Line(std::string& out, std::string_view label, std::string_view value) {
  out += "  ";
  out += label;
  // The sizes are unsigned, so the comparison has to come before the subtraction: a longer label
  // would wrap around to a huge padding. "calls" gets 8 spaces; "chain changes", exactly 13 long,
  // gets a single space and its value starts one column further right than the others.
  out.append(label.size() < 13 ? 13 - label.size() : 1, ' ');
  out += value;
  out += '\n';
}

// "      count  what\n": the details under a count.
void Detail(std::string& out, uint64_t count, std::string_view what) {
  std::string n = std::to_string(count);
  out += "    ";
  // Right-aligns the count in 9 columns, so 5 gets 8 spaces in front and 12 gets 7. A count of
  // more than 9 digits is written in full and pushes its text to the right.
  out.append(n.size() < 9 ? 9 - n.size() : 0, ' ');
  out += n;
  out += "  ";
  out += what;
  out += '\n';
}

// An empty histogram gives the caller's own wording, such as "no calls" or "none", instead of
// percentiles of nothing. Otherwise the entries follow the order of kPercentiles, each leaving two
// spaces behind it so that the maximum joins on directly.
std::string Percentiles(const Histogram& h, std::string_view none) {
  if (h.count() == 0) return std::string(none);
  std::string out;
  for (const Percentile& p : kPercentiles) {
    out += std::string(p.name) + " " + FormatDuration(h.Percentile(p.q)) + "  ";
  }
  return out + "max " + FormatDuration(h.max());
}

// Takes a fraction, not a percentage: 0.995 becomes "99.50%".
std::string Percent(double fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", fraction * 100);
  return buf;
}

// The refused and failed lines with their details.
void Outcomes(std::string& out, const Run& run) {
  const Counters& c = run.counters;
  Line(out, "accepted", std::to_string(c.accepted));
  Line(out, "refused", std::to_string(c.refused));
  // Refusals past the first kSummaryRefusalTexts are added up here, so the details still sum to
  // the refused count when the list covers all refusals. With counts 5, 2, 1, 1, 1, 1, 1 the first
  // five get a row each and the last two become "2 with other texts". The list is taken in the
  // order it has; nothing is sorted here.
  uint64_t unnamed = 0;
  for (size_t i = 0; i < run.refusals.size(); ++i) {
    if (i < kSummaryRefusalTexts) {
      // The text is quoted so that a line feed inside it shows as an escape and cannot break the
      // row in two.
      Detail(out, run.refusals[i].count, common::Quote(run.refusals[i].text));
    } else {
      unnamed += run.refusals[i].count;
    }
  }
  if (unnamed > 0) Detail(out, unnamed, "with other texts");
  Line(out, "failed", std::to_string(c.failed));
  for (const FailureCount& f : Failures(c)) Detail(out, f.count, f.name);
}

// The calls a second of schedule, so a run that kept its pace shows its target whatever its
// pauses added to the wall time; over the wall time for a run without a schedule.
double AchievedRate(const Run& run) {
  const uint64_t calls = run.counters.calls();
  if (run.active_s > 0) return calls / run.active_s;
  // A run with neither a schedule nor a wall time gives 0 rather than a division by zero.
  return run.wall_s > 0 ? calls / run.wall_s : 0;
}

// Rows that depend on optional figures are left out when the run has none: the schedule without
// active time, the pacing lag without lateness values, the preparation without keys, the response
// without response values. The latency row stays even then and says "no calls".
void ClosedLoop(std::string& out, const Run& run) {
  Line(out, "calls", std::to_string(run.counters.calls()));
  Outcomes(out, run);
  Line(out, "wall time", FormatSeconds(run.wall_s));
  if (run.active_s > 0) Line(out, "schedule", FormatSeconds(run.active_s));
  // A target of 0 means the run had none, and the row then reads "no target".
  const double target = run.TargetRate();
  Line(out, "rate",
       FormatRate(AchievedRate(run)) + " achieved, " + (target > 0 ? FormatRate(target) : "no") +
           " target");
  // The hand-over to the reply: what the node took.
  Line(out, "latency", Percentiles(run.service, "no calls"));
  if (run.lateness.count() > 0) {
    Line(out, "pacing lag", "p99 " + FormatDuration(run.lateness.Percentile(0.99)));
  }
  if (run.keys > 0) {
    const Histogram& p = run.signing;
    // The histogram holds nanoseconds, so its mean is divided by 1e9 for FormatSeconds, while
    // FormatDuration takes the p99 as it is. A run with keys that signed nothing keeps the row and
    // says "no writes".
    Line(out, "preparation",
         p.count() > 0 ? FormatSeconds(p.Mean() / 1e9) + " per write (p99 " +
                             FormatDuration(p.Percentile(0.99)) + ")"
                       : "no writes");
  }
  // From the cycle's scheduled start: the wait of a worker that fell behind counts too.
  if (run.response.count() > 0) Line(out, "response", Percentiles(run.response, ""));
}

// How finely commits were seen: the watcher's poll, its lag behind the tip, chain changes.
void WatcherLines(std::string& out, const Watch& w) {
  // An unset mode is shown as "blocks". The lag part is added only when lag values were recorded;
  // the blocks read and the farthest distance behind are given in either case.
  std::string line = w.mode.empty() ? "blocks" : w.mode;
  line += ", poll " + FormatDuration(w.poll_ns);
  if (w.lag.count() > 0) {
    line += ", lag p50 " + FormatDuration(w.lag.Percentile(0.5)) + " p99 " +
            FormatDuration(w.lag.Percentile(0.99));
  }
  line += ", " + std::to_string(w.blocks_read) + " blocks read, at most " +
          std::to_string(w.max_blocks_behind) + " behind";
  Line(out, "watcher", line);
  if (w.chain_changes > 0) {
    Line(out, "chain changes",
         std::to_string(w.chain_changes) + " (" + std::to_string(w.commits_returned) +
             " commits taken back to wait again)");
  }
}

// A row per key of each of the run's keyed dimensions (the nodes of a network, the workloads
// of a mix): the dimension's counters and the response time.
void KeyedTables(std::string& out, const Run& run) {
  // Each dimension names the member of Run that holds its list, so one loop serves all tables, and
  // a dimension with an empty list prints nothing, not even its title.
  for (const KeyedDimension& d : kKeyedDimensions) {
    const std::vector<KeyedFigures>& list = run.*d.member;
    if (list.empty()) continue;
    // The width starts from the dimension's name because the header row uses that name as its key.
    // Every key passed to row is therefore at most this wide, which keeps the unsigned width + 2 -
    // key.size() from wrapping around.
    size_t width = d.name.size();
    for (const KeyedFigures& k : list) width = std::max(width, k.key.size());
    std::vector<std::string> head;
    for (std::string_view c : d.columns) {
      std::string h(c);
      // Column names are counter field names; only the header copy gets spaces, so "stale_reads"
      // reads "stale reads" while the lookup further down still uses the name with its underscore.
      std::replace(h.begin(), h.end(), '_', ' ');
      head.push_back(h);
    }
    head.insert(head.end(), {"resp p50", "resp p99"});
    // Keys that see the writes themselves (a watcher per node): their own sights, how long
    // after the first key's, and how many blocks they were behind the highest tip on average.
    const bool sights = d.sights && run.commit_tracking;
    // The order of the header cells is the order in which the cells of a row are pushed below. The
    // two must change together, since row matches them by index alone.
    if (sights) head.insert(head.end(), {"committed", "prop p50", "prop p99", "behind"});
    const auto p = [](const Histogram& h, double q) {
      return h.count() > 0 ? FormatDuration(h.Percentile(q)) : std::string("-");
    };
    // Each column 10 wide, or its header and a space.
    const auto row = [&](std::string_view key, const std::vector<std::string>& cells) {
      std::string line = "    ";
      line += key;
      line.append(width + 2 - key.size(), ' ');
      for (size_t i = 0; i < cells.size(); ++i) {
        // "sent" gets 10 columns, "stale reads" (11 characters) gets 12. A cell that fills its
        // column or exceeds it still gets one space in front, so neighbouring figures never run
        // together.
        const size_t w = std::max<size_t>(10, head[i].size() + 1);
        line.append(cells[i].size() < w ? w - cells[i].size() : 1, ' ');
        line += cells[i];
      }
      out += line + "\n";
    };
    out += "  by " + std::string(d.name) + "\n";
    row(d.name, head);
    for (const KeyedFigures& k : list) {
      std::vector<std::string> cells;
      // Looks each column up by name among the counter fields. A column name has to match one
      // field: with no match its cell would be missing and the later cells would slide under the
      // wrong headers.
      for (std::string_view c : d.columns) {
        for (const CounterField& f : kCounterFields) {
          if (f.name == c) cells.push_back(std::to_string(k.figures.counters.*f.member));
        }
      }
      cells.push_back(p(k.figures.response, 0.5));
      cells.push_back(p(k.figures.response, 0.99));
      if (sights) {
        const Counters& c = k.figures.counters;
        // The mean distance over the polls, so 3 blocks over 4 polls gives "0.75". The dash stays
        // when there were no polls, which also avoids dividing by zero.
        char behind[32] = "-";
        if (c.height_lag_polls > 0) {
          std::snprintf(behind, sizeof behind, "%.2f",
                        static_cast<double>(c.height_lag_blocks) / c.height_lag_polls);
        }
        cells.insert(cells.end(), {std::to_string(c.committed), p(k.figures.propagation, 0.5),
                                   p(k.figures.propagation, 0.99), behind});
      }
      row(k.key, cells);
    }
  }
}

// Follows an arrival through the run: offered, sent or dropped, answered, then committed. Rows for
// things that did not happen, such as arrivals not sent or calls unanswered, are left out, while
// dropped and late are shown even at zero.
void OpenLoop(std::string& out, const Run& run) {
  const Counters& c = run.counters;
  char planned[64];
  // The expected arrivals are divided by the shard count to compare with this run's own offered
  // count: 1000 expected over 4 shards shows 250 planned. The format rounds to a whole number.
  std::snprintf(planned, sizeof planned, "%.0f", run.plan.ExpectedArrivals() / run.shard_count);
  Line(out, "offered", std::to_string(c.offered) + " of " + planned + " planned");
  Line(out, "sent",
       std::to_string(c.sent) + ", " + FormatRate(run.SentRate()) + ", " +
           Percent(run.AchievedRatio()) + " of offered");
  Line(out, "dropped",
       std::to_string(c.dropped) + " (in-flight cap " + std::to_string(run.max_inflight) + ")");
  if (c.not_sent > 0) {
    Line(out, "not sent", std::to_string(c.not_sent) + " (tool behind: the schedule ended first)");
  }
  // The routing rows depend on the route being set, not on the counts, so a routed run without
  // trouble shows its zeros.
  if (!run.route.empty()) {
    Line(out, "rerouted",
         std::to_string(c.rerouted) + " (never left their node; sent again to another, " +
             run.route + ")");
    Line(out, "in doubt",
         std::to_string(c.in_doubt) + " (left a node, no answer; never sent again): " +
             std::to_string(c.in_doubt_committed) + " in blocks, " +
             std::to_string(c.in_doubt - c.in_doubt_committed) + " not");
  }
  Outcomes(out, run);
  if (c.unanswered > 0) Line(out, "unanswered", std::to_string(c.unanswered));
  Line(out, "late",
       std::to_string(c.late) + " sent over 1 ms late (" + std::to_string(c.late_due_to_signing) +
           " waiting for signing), p99 " + FormatDuration(run.lateness.Percentile(0.99)));
  Line(out, "response", Percentiles(run.response, "none"));
  Line(out, "service", Percentiles(run.service, "none"));
  if (run.signing.count() > 0) {
    Line(out, "signing",
         FormatSeconds(run.signing.Mean() / 1e9) + " per write on " +
             std::to_string(run.signer_threads) + " threads (p99 " +
             FormatDuration(run.signing.Percentile(0.99)) + ")");
  }
  if (!run.pool.empty()) Line(out, "pool", run.pool);
  KeyedTables(out, run);
  // Without commit tracking the whole section becomes one "not tracked" row, because a committed
  // count of 0 would read as if nothing had reached a block.
  if (run.commit_tracking) {
    Line(out, "committed",
         std::to_string(c.committed) + ", " + FormatRate(run.CommittedRate()) + ", " +
             std::to_string(c.not_committed) + " not committed");
    Line(out, "commit", Percentiles(run.commit, "none"));
    // Over several nodes: the sight on the K-th node and on every node that stayed healthy.
    if (run.commit_k.count() > 0) {
      Line(out, "commit k=" + std::to_string(run.commit_quorum),
           std::to_string(run.commit_k.count()) + " writes, " + Percentiles(run.commit_k, "none"));
    }
    if (run.commit_all.count() > 0) {
      Line(out, "commit all",
           std::to_string(run.commit_all.count()) + " writes, " +
               Percentiles(run.commit_all, "none"));
    }
    // The block's own time is in whole seconds: it says something only of slow commits.
    if (LatencyShown(run, LatencyOf(Latency::kCommitBlock))) {
      Line(out, "commit block", Percentiles(run.commit_block, "none"));
    }
    WatcherLines(out, run.watch);
    // A mix of writes and reads of one key space (bench/staleness.h).
    if (c.stale_reads > 0) {
      Line(out, "stale reads",
           std::to_string(c.stale_reads) + ", staleness " + Percentiles(run.staleness, "none"));
    }
  } else {
    Line(out, "committed", "not tracked");
  }
  Line(out, "wall time", FormatSeconds(run.wall_s));
  if (run.interrupted) {
    Line(out, "ended by", "a signal: answers and commits were waited for at most " +
                              FormatSeconds(kStopGraceNs / 1e9));
  }
  Line(out, "verdict", std::string(run.verdict.tool_bound ? kToolBound : kNodeBound));
  // The limits behind the verdict go under it as plain indented entries, without a label.
  for (const LimitReached& l : run.verdict.limits) out += "    - " + l.measured + "\n";
  if (!run.verdict.standout.empty()) Line(out, "stands out", run.verdict.standout);
}

}  // namespace

// The head line is built from parts that may be absent. An interrupted open-loop run of workload
// norm, shard 1 of 4, gives "summary of bench norm (shard 1/4), interrupted"; a run without a
// command is called "the run".
std::string Summary(const Run& run) {
  std::string out = "summary of " + (run.command.empty() ? std::string("the run") : run.command);
  if (run.loop == Loop::kOpen && !run.workload.empty()) out += " " + run.workload;
  if (run.shard_count > 1) {
    out +=
        " (shard " + std::to_string(run.shard_index) + "/" + std::to_string(run.shard_count) + ")";
  }
  // The perf commands' head line stays as it always was; they say it on a line of their own.
  if (run.interrupted && run.loop == Loop::kOpen) out += ", interrupted";
  out += "\n";
  if (run.loop == Loop::kClosed) {
    ClosedLoop(out, run);
    if (run.interrupted) Line(out, "ended by", "a signal");
  } else {
    OpenLoop(out, run);
  }
  for (const ThresholdResult& t : run.thresholds) {
    // The result itself is the label, in capitals for a failure so that it stands out among the
    // rows.
    Line(out, t.passed ? "passed" : "FAILED", t.threshold + " (measured " + t.measured_text + ")");
  }
  return out;
}

bool ShouldPrintSummary(bool stderr_is_terminal, const char* env, std::string* warning) {
  // The comparison is exact, so "10" or "true" is neither a yes nor a no and falls through to the
  // warning and the terminal check. An empty value falls through without a warning.
  if (env != nullptr && std::strcmp(env, "1") == 0) return true;
  if (env != nullptr && std::strcmp(env, "0") == 0) return false;
  if (env != nullptr && *env != '\0' && warning != nullptr) {
    *warning = "CHAINPERF_SUMMARY=" + common::Quote(env) +
               " ignored: 1 prints the summary, 0 never; without either, it comes when "
               "standard error is a terminal";
  }
  return stderr_is_terminal;
}

std::optional<std::chrono::nanoseconds> ProgressInterval(const char* env, std::string* warning) {
  if (env == nullptr || *env == '\0') return std::nullopt;
  std::string_view text(env);
  // For a value of blanks only, find_first_not_of returns npos; the minimum cuts that down to the
  // text's size, because removing more than the view holds is undefined.
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\n\v\f\r")));
  double s = 0;
  // The upper bound also keeps the conversion below in range: 1e6 seconds are 1e15 nanoseconds,
  // which fits easily in an int64_t.
  if (common::ParseDecimal(text, &s) != common::NumberError::kNone || s <= 0 || s > 1e6) {
    if (warning != nullptr) {
      *warning = "CHAINPERF_PROGRESS=" + common::Quote(env) +
                 " ignored: not a number of seconds above 0 and at most 1000000";
    }
    return std::nullopt;
  }
  // The cast drops fractions of a nanosecond, and the maximum then lifts short intervals: 1e-9
  // seconds is 1 ns and becomes 10 ms.
  return std::max(kMinProgressInterval, std::chrono::nanoseconds(static_cast<int64_t>(s * 1e9)));
}

// The counts are totals since the start, but the rate and the p99 cover only the span between the
// two snapshots. `before` must be an earlier state of the same run, since the counters are
// unsigned and are subtracted without a check.
std::string ProgressLine(double elapsed_s, const Run& now, const Run& before, double span_s,
                         uint64_t in_flight) {
  const Counters& c = now.counters;
  std::string line = "progress " + FormatSeconds(elapsed_s) + ": ";
  if (now.loop == Loop::kClosed) {
    // With 300 calls now, 100 before and a span of 2 s, the step is 200 calls and the rate 100/s.
    // A span of 0 gives a rate of 0.
    const uint64_t step_calls = c.calls() - before.counters.calls();
    const Histogram step = now.service.Since(before.service);
    line += std::to_string(c.calls()) + " calls, " + std::to_string(c.accepted) + " accepted, " +
            std::to_string(c.refused) + " refused, " + std::to_string(c.failed) + " failed, " +
            FormatRate(span_s > 0 ? step_calls / span_s : 0);
    line += step.count() > 0 ? ", p99 " + FormatDuration(step.Percentile(0.99)) : ", p99 -";
    return line;
  }
  const Histogram step = now.response.Since(before.response);
  line += "offered " + std::to_string(c.offered) + ", sent " + std::to_string(c.sent) +
          ", dropped " + std::to_string(c.dropped) + ", accepted " + std::to_string(c.accepted) +
          ", refused " + std::to_string(c.refused) + ", failed " + std::to_string(c.failed);
  if (now.commit_tracking) line += ", committed " + std::to_string(c.committed);
  const double rate = span_s > 0 ? (c.sent - before.counters.sent) / span_s : 0;
  line += ", in flight " + std::to_string(in_flight) + ", " + FormatRate(rate);
  // A span without answers leaves this part out, whereas the closed-loop line writes "p99 -".
  if (step.count() > 0) line += ", response p99 " + FormatDuration(step.Percentile(0.99));
  return line;
}

// The members are initialised in the order of their declaration, with ticker_ last, so the
// snapshot and its time are in place before the ticker can call Tick. A clock still below 0 is
// raised to 0: for a Progress made 2 s ahead of time 0, a first line at 1 s spans 1 s, not 3.
Progress::Progress(const Recorder& recorder, std::chrono::nanoseconds interval, Loop loop,
                   bool commit_tracking, std::function<void(std::string_view line)> write_line)
    : recorder_(recorder),
      loop_(loop),
      commit_tracking_(commit_tracking),
      write_line_(std::move(write_line)),
      before_(recorder.Snapshot()),
      before_ns_(std::max<int64_t>(0, recorder.Now())),
      ticker_(std::make_unique<Ticker>(interval, [this] { Tick(); })) {}

void Progress::Tick() {
  const int64_t now_ns = recorder_.Now();
  if (now_ns < 0) return;  // waiting for the run's time 0
  Run now = recorder_.Snapshot();
  // ProgressLine chooses its form and its figures by these two fields of `now`, so they are set
  // from the constructor's arguments before the call.
  now.loop = loop_;
  now.commit_tracking = commit_tracking_;
  write_line_(ProgressLine(now_ns / 1e9, now, before_, (now_ns - before_ns_) / 1e9,
                           recorder_.InFlight()));
  // Replaced only after the line is written, as the line still needs the old snapshot. The next
  // span then begins where this one ended, and the early return above leaves both values
  // untouched.
  before_ = std::move(now);
  before_ns_ = now_ns;
}

}  // namespace report
