#include "report/model/verdict.h"

#include <cstdio>
#include <string>

#include "report/model/format.h"

namespace report {
namespace {

std::string Percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", share * 100);
  return buf;
}

}  // namespace

Verdict JudgeTool(const Run& run) {
  Verdict v;
  const Counters& c = run.counters;
  const auto add = [&](std::string reason) {
    v.tool_bound = true;
    v.reasons.push_back(std::move(reason));
  };
  if (c.not_sent > 0) {
    add(std::to_string(c.not_sent) +
        " arrivals not sent: the sender was behind when the schedule ended");
  }
  const double sent = static_cast<double>(c.sent);
  if (sent > 0 && c.late_due_to_signing / sent > kLateShareLimit) {
    add("signing not ready: " + Percent(c.late_due_to_signing / sent) +
        " of sends waited for their signed write");
  }
  if (sent > 0 && (c.late - c.late_due_to_signing) / sent > kLateShareLimit) {
    add(Percent((c.late - c.late_due_to_signing) / sent) +
        " of sends more than 1 ms late: the sender could not keep the schedule");
  }
  if (c.dropped > 0) {
    add("the in-flight cap of " + std::to_string(run.max_inflight) + " was reached: " +
        std::to_string(c.dropped) + " arrivals dropped");
  }
  if (run.commit_tracking && run.watch.lag.count() > 0 &&
      run.watch.lag.Percentile(0.99) > kWatchLagLimitNs) {
    add("the commit watcher was " + FormatDuration(run.watch.lag.Percentile(0.99)) +
        " behind the node's tip (p99)");
  }
  if (run.cores > 0 && run.active_s > 0) {
    const double share = run.tool_cpu_s / (run.active_s * run.cores);
    if (share >= kCpuShareLimit) {
      add("the tool used " + Percent(share) + " of its " + std::to_string(run.cores) +
          (run.cores == 1 ? " core" : " cores"));
    }
  }
  return v;
}

}  // namespace report
