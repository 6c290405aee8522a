/*
 * Turns a finished or still running BenchRecord into text for people, and into a report file.
 * BenchSummary builds a multi-line block in one string, passing it through Line and Detail, which
 * keep the columns aligned. BenchProgressLine makes a single line from the running counters plus
 * current figures its caller supplies. WriteBenchReport picks JSON or HTML from the path and hands
 * the rendered text to WriteTextFile. The record is only read, and no state is kept between calls.
 */
#include "report/bench_report.h"

#include <cstdio>

#include "report/bench_html.h"
#include "report/bench_json.h"
#include "report/format.h"
#include "report/report_file.h"

namespace report {
namespace {

// Values start at column 16: two spaces, then the label padded to 14. A longer label still gets
// one space, and the size test keeps the unsigned subtraction from wrapping.
void Line(std::string& out, std::string_view label, std::string_view value) {
  out += "  ";
  out += label;
  out.append(label.size() < 14 ? 14 - label.size() : 1, ' ');
  out += value;
  out += '\n';
}

// Right-aligns the count in 10 places, so `what` starts at column 16 too, under the values of
// Line. A longer count pushes the text right.
void Detail(std::string& out, uint64_t count, std::string_view what) {
  std::string n = std::to_string(count);
  out += "    ";
  out.append(n.size() < 10 ? 10 - n.size() : 0, ' ');
  out += n;
  out += "  ";
  out += what;
  out += '\n';
}

std::string Percentiles(const Histogram& h) {
  if (h.count() == 0) return "none";
  return "p50 " + FormatDuration(h.Percentile(0.50)) + "  p90 " +
         FormatDuration(h.Percentile(0.90)) + "  p99 " + FormatDuration(h.Percentile(0.99)) +
         "  p99.9 " + FormatDuration(h.Percentile(0.999)) + "  max " + FormatDuration(h.max());
}

// Takes a fraction, not a percentage: 0.9876 gives "98.76%".
std::string Percent(double fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", fraction * 100);
  return buf;
}

}  // namespace

std::string BenchSummary(const BenchRecord& run) {
  const BenchCounters& c = run.counters;
  std::string out = "summary of bench " + run.workload;
  if (run.shard_count > 1) {
    out += " (shard " + std::to_string(run.shard_index) + "/" + std::to_string(run.shard_count) +
           ")";
  }
  if (run.interrupted) out += ", interrupted";
  out += "\n";
  // The plan covers all shards, so this is one shard's share: a ramp from 0 to 100 a second over
  // 10 s expects 500 arrivals, 250 for each of 2 shards.
  const double target = run.plan.ExpectedArrivals() / run.shard_count;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", target);
  Line(out, "offered", std::to_string(c.offered) + " of " + buf + " planned");
  Line(out, "sent", std::to_string(c.sent) + ", " + FormatRate(run.SentRate()) + ", " +
                        Percent(run.AchievedRatio()) + " of offered");
  Line(out, "dropped", std::to_string(c.dropped) + " (in-flight cap " +
                           std::to_string(run.max_inflight) + ")");
  Line(out, "accepted", std::to_string(c.accepted));
  Line(out, "refused", std::to_string(c.refused));
  // Refusals are ordered most frequent first, so these are the top five; their counts can add up
  // to less than the total above.
  for (size_t i = 0; i < run.refusals.size() && i < 5; ++i) {
    Detail(out, run.refusals[i].count, "\"" + Printable(run.refusals[i].text) + "\"");
  }
  Line(out, "failed", std::to_string(c.failed));
  for (const FailureCount& f : Failures(c)) {
    Detail(out, f.count, f.name);
  }
  if (c.unanswered > 0) Line(out, "unanswered", std::to_string(c.unanswered));
  // The "1 ms" is fixed text that has to match kLateThresholdNs. The p99 covers every sent call,
  // not just the late ones.
  Line(out, "late", std::to_string(c.late) + " sent over 1 ms late (" +
                        std::to_string(c.late_due_to_signing) + " waiting for signing), p99 " +
                        FormatDuration(run.lateness.Percentile(0.99)));
  Line(out, "response", Percentiles(run.response));
  Line(out, "service", Percentiles(run.service));
  if (run.signing.count() > 0) {
    Line(out, "signing", FormatSeconds(run.signing.Mean() / 1e9) + " per write on " +
                             std::to_string(run.signer_threads) + " threads (p99 " +
                             FormatDuration(run.signing.Percentile(0.99)) + ")");
  }
  // Without tracking, a zero would read as nothing committed, so the line says so instead.
  if (run.commit_tracking) {
    Line(out, "committed", std::to_string(c.committed) + ", " + FormatRate(run.CommittedRate()) +
                               ", " + std::to_string(c.not_committed) + " not committed");
    Line(out, "commit", Percentiles(run.commit));
    Line(out, "commit block", Percentiles(run.commit_block));
  } else {
    Line(out, "committed", "not tracked");
  }
  Line(out, "wall time", FormatSeconds(run.wall_s));
  for (const ThresholdResult& t : run.thresholds) {
    Line(out, t.passed ? "passed" : "FAILED", t.expression);
  }
  return out;
}

// The counters are totals so far, while the last three arguments describe the present moment. The
// result has no trailing newline, unlike the summary.
std::string BenchProgressLine(double elapsed_s, const BenchRecord& now, uint64_t in_flight,
                              double sent_per_second, const Histogram& recent_response) {
  const BenchCounters& c = now.counters;
  char head[48];
  std::snprintf(head, sizeof head, "progress %.1f s: ", elapsed_s);
  std::string line = head;
  line += "offered " + std::to_string(c.offered) + ", sent " + std::to_string(c.sent) +
          ", dropped " + std::to_string(c.dropped) + ", accepted " + std::to_string(c.accepted) +
          ", refused " + std::to_string(c.refused) + ", failed " + std::to_string(c.failed);
  if (now.commit_tracking) line += ", committed " + std::to_string(c.committed);
  line += ", in flight " + std::to_string(in_flight) + ", " + FormatRate(sent_per_second);
  if (recent_response.count() > 0) {
    line += ", response p99 " + FormatDuration(recent_response.Percentile(0.99));
  }
  return line;
}

// The kind is settled first, so a path it rejects returns the error before anything is rendered or
// written.
common::Error WriteBenchReport(const BenchRecord& run, const std::string& path) {
  common::Result<ReportKind> kind = ReportKindOf(path);
  if (kind.err) return kind.err;
  // Every kind other than kJson is rendered as HTML, so a new ReportKind needs its own branch
  // here.
  return WriteTextFile(path,
                       kind.value == ReportKind::kJson ? BenchJson(run, true) : BenchHtml(run));
}

}  // namespace report
