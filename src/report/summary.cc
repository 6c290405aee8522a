#include "report/summary.h"

#include <cstring>

#include "common/quote.h"
#include "report/format.h"

namespace report {
namespace {

// "  label        value\n": the values line up after the labels.
void Line(std::string& out, std::string_view label, std::string_view value) {
  out += "  ";
  out += label;
  out.append(label.size() < 13 ? 13 - label.size() : 1, ' ');
  out += value;
  out += '\n';
}

// "      count  what\n": the details under a count.
void Detail(std::string& out, uint64_t count, std::string_view what) {
  std::string n = std::to_string(count);
  out += "    ";
  out.append(n.size() < 9 ? 9 - n.size() : 0, ' ');
  out += n;
  out += "  ";
  out += what;
  out += '\n';
}

}  // namespace

std::string Summary(const RunRecord& run) {
  const Totals& t = run.totals;
  std::string out =
      "summary of " + (run.command.empty() ? std::string("the run") : run.command) + "\n";
  Line(out, "calls", std::to_string(t.calls()));
  Line(out, "accepted", std::to_string(t.accepted));
  Line(out, "refused", std::to_string(t.refused));
  uint64_t unnamed = 0;
  for (size_t i = 0; i < run.refusals.size(); ++i) {
    if (i < kSummaryRefusalTexts) {
      Detail(out, run.refusals[i].count, common::Quote(run.refusals[i].text));
    } else {
      unnamed += run.refusals[i].count;
    }
  }
  if (unnamed > 0) Detail(out, unnamed, "with other texts");
  Line(out, "failed", std::to_string(t.failed));
  for (const FailureCount& f : Failures(t)) Detail(out, f.count, f.name);
  Line(out, "wall time", FormatSeconds(run.wall_s));
  Line(out, "rate",
       FormatRate(run.AchievedRate()) + " achieved, " +
           (run.target_rate > 0 ? FormatRate(run.target_rate) : "no") + " target");
  if (t.latency.count() > 0) {
    Line(out, "latency",
         "p50 " + FormatDuration(t.latency.Percentile(0.50)) + "  p90 " +
             FormatDuration(t.latency.Percentile(0.90)) + "  p99 " +
             FormatDuration(t.latency.Percentile(0.99)) + "  p99.9 " +
             FormatDuration(t.latency.Percentile(0.999)) + "  max " +
             FormatDuration(t.latency.max()));
  } else {
    Line(out, "latency", "no calls");
  }
  if (t.lag.count() > 0) Line(out, "pacing lag", "p99 " + FormatDuration(t.lag.Percentile(0.99)));
  if (run.has_preparation) {
    const Histogram& p = t.preparation;
    Line(out, "preparation",
         p.count() > 0 ? FormatSeconds(p.Mean() / 1e9) + " per write (p99 " +
                             FormatDuration(p.Percentile(0.99)) + ")"
                       : "no writes");
  }
  return out;
}

bool ShouldPrintSummary(bool stderr_is_terminal, const char* env) {
  if (env != nullptr && std::strcmp(env, "1") == 0) return true;
  if (env != nullptr && std::strcmp(env, "0") == 0) return false;
  return stderr_is_terminal;
}

}  // namespace report
