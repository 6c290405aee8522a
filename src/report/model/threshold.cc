#include "report/model/threshold.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "report/model/format.h"
#include "common/quote.h"

namespace report {
namespace {

enum class Unit { kDuration, kFraction, kPerSecond, kFlag };

// Where a metric's figure comes from: one of the histograms at a quantile (a quantile of 1
// means the maximum), or a ratio of counters.
enum class Source { kResponse, kService, kCommit, kCounters };

struct Metric {
  std::string_view name;
  Unit unit;
  Source source;
  double quantile;  // for histograms
  bool final_only;  // known only once the run is over
  // For counters: the figure and whether it has data.
  std::optional<double> (*ratio)(const ThresholdInput&);
};

std::optional<double> Ratio(uint64_t num, uint64_t den) {
  if (den == 0) return std::nullopt;
  return static_cast<double>(num) / static_cast<double>(den);
}

std::optional<double> ErrorRate(const ThresholdInput& in) {
  return Ratio(in.refused + in.failed, in.accepted + in.refused + in.failed);
}
std::optional<double> DropRate(const ThresholdInput& in) { return Ratio(in.dropped, in.offered); }
std::optional<double> NotCommittedRate(const ThresholdInput& in) {
  return Ratio(in.not_committed, in.accepted);
}
std::optional<double> AchievedRatio(const ThresholdInput& in) { return Ratio(in.sent, in.offered); }
std::optional<double> NotSentRate(const ThresholdInput& in) { return Ratio(in.not_sent, in.offered); }
std::optional<double> ToolBound(const ThresholdInput& in) {
  if (!in.tool_bound) return std::nullopt;
  return *in.tool_bound ? 1 : 0;
}
std::optional<double> CommittedTps(const ThresholdInput& in) {
  if (!(in.wall_s > 0)) return std::nullopt;
  return static_cast<double>(in.committed) / in.wall_s;
}

constexpr std::array<std::string_view, 3> kHistogramPrefixes = {"response", "service", "commit"};
constexpr std::array<std::pair<std::string_view, double>, 5> kQuantiles = {
    {{"p50", 0.50}, {"p90", 0.90}, {"p99", 0.99}, {"p999", 0.999}, {"max", 1.0}}};

constexpr std::array<Metric, 6> kCounterMetrics = {{
    {"error_rate", Unit::kFraction, Source::kCounters, 0, false, ErrorRate},
    {"drop_rate", Unit::kFraction, Source::kCounters, 0, false, DropRate},
    {"not_committed_rate", Unit::kFraction, Source::kCounters, 0, true, NotCommittedRate},
    {"achieved_ratio", Unit::kFraction, Source::kCounters, 0, false, AchievedRatio},
    {"not_sent_rate", Unit::kFraction, Source::kCounters, 0, true, NotSentRate},
    {"tool_bound", Unit::kFlag, Source::kCounters, 0, true, ToolBound},
}};
constexpr Metric kCommittedTps = {"committed_tps", Unit::kPerSecond, Source::kCounters, 0, true,
                                  CommittedTps};

std::optional<Metric> FindMetric(std::string_view name) {
  for (const Metric& m : kCounterMetrics) {
    if (m.name == name) return m;
  }
  if (name == kCommittedTps.name) return kCommittedTps;
  for (size_t h = 0; h < kHistogramPrefixes.size(); ++h) {
    const std::string_view prefix = kHistogramPrefixes[h];
    if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix ||
        name[prefix.size()] != '_') {
      continue;
    }
    const std::string_view q = name.substr(prefix.size() + 1);
    for (const auto& [qname, quantile] : kQuantiles) {
      if (q == qname)
        return Metric{name, Unit::kDuration, static_cast<Source>(h), quantile, false, nullptr};
    }
  }
  return std::nullopt;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A plain decimal number ("250", "1.5", ".5"), nothing else; the rest after it in `rest`.
std::optional<double> Number(std::string_view s, std::string_view* rest) {
  size_t i = 0;
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  }
  if (!digits) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + i, v);
  if (ec != std::errc() || end != s.data() + i || !std::isfinite(v)) return std::nullopt;
  *rest = s.substr(i);
  return v;
}

// The value in the metric's unit, or an explanation of what is wrong with it.
std::optional<double> Value(Unit unit, std::string_view text, std::string* why) {
  std::string_view suffix;
  const std::optional<double> n = Number(text, &suffix);
  if (!n) {
    *why = common::Quote(text) + " is not a number";
    return std::nullopt;
  }
  suffix = Trim(suffix);
  switch (unit) {
    case Unit::kDuration: {
      static constexpr std::array<std::pair<std::string_view, double>, 5> kUnits = {
          {{"ns", 1}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}, {"m", 60e9}}};
      for (const auto& [name, ns] : kUnits) {
        if (suffix == name) return *n * ns;
      }
      *why = suffix.empty()
                 ? "a duration needs a unit (ns, us, ms, s or m): " + common::Quote(text)
                 : "unknown duration unit " + common::Quote(suffix) + " (ns, us, ms, s or m)";
      return std::nullopt;
    }
    case Unit::kFraction: {
      double v = *n;
      if (suffix == "%") {
        v /= 100;
      } else if (!suffix.empty()) {
        *why = common::Quote(text) + " is neither a fraction nor a percentage";
        return std::nullopt;
      }
      if (v > 1) {
        *why = common::Quote(text) + " is more than 100% (a fraction is written 0.05 or 5%)";
        return std::nullopt;
      }
      return v;
    }
    case Unit::kFlag:
      if (!suffix.empty() || (*n != 0 && *n != 1)) {
        *why = common::Quote(text) + " is neither 0 nor 1";
        return std::nullopt;
      }
      return *n;
    case Unit::kPerSecond:
      if (!suffix.empty() && suffix != "/s") {
        *why = common::Quote(text) + " is not a number of transactions a second";
        return std::nullopt;
      }
      return *n;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, ThresholdOp>, 4> kOps = {{
    {"<=", ThresholdOp::kLessEqual},
    {">=", ThresholdOp::kGreaterEqual},
    {"<", ThresholdOp::kLess},
    {">", ThresholdOp::kGreater},
}};

bool Holds(double measured, ThresholdOp op, double value) {
  switch (op) {
    case ThresholdOp::kLess:
      return measured < value;
    case ThresholdOp::kLessEqual:
      return measured <= value;
    case ThresholdOp::kGreater:
      return measured > value;
    case ThresholdOp::kGreaterEqual:
      return measured >= value;
  }
  return false;
}

std::string Percent(double fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", fraction * 100);
  return buf;
}

const Histogram* HistogramOf(Source s, const ThresholdInput& in) {
  switch (s) {
    case Source::kResponse:
      return in.response;
    case Source::kService:
      return in.service;
    case Source::kCommit:
      return in.commit;
    case Source::kCounters:
      break;
  }
  return nullptr;
}

}  // namespace

common::Result<Threshold> ParseThreshold(std::string_view expr) {
  const auto fail = [&](const std::string& why) {
    return common::Result<Threshold>{
        {}, common::Error::New("threshold " + common::Quote(expr) + ": " + why)};
  };
  // The operator is the first '<' or '>'; the metric is before it, the value after it.
  const size_t at = expr.find_first_of("<>");
  if (at == std::string_view::npos) {
    return fail("expected METRIC OP VALUE with OP one of < <= > >=");
  }
  Threshold t;
  const std::string_view metric = Trim(expr.substr(0, at));
  std::string_view rest = expr.substr(at);
  std::string_view op_text;
  for (const auto& [name, op] : kOps) {
    if (rest.substr(0, name.size()) == name) {
      t.op = op;
      op_text = name;
      break;
    }
  }
  const std::string_view value = Trim(rest.substr(op_text.size()));
  if (metric.empty()) return fail("no metric before \"" + std::string(op_text) + "\"");
  const std::optional<Metric> m = FindMetric(metric);
  if (!m) {
    return fail("unknown metric " + common::Quote(metric) +
                " (response_, service_ or commit_ with p50, p90, p99, p999 or max; "
                "error_rate, drop_rate, not_committed_rate, achieved_ratio, not_sent_rate, "
                "committed_tps, tool_bound)");
  }
  if (value.empty()) return fail("no value after \"" + std::string(op_text) + "\"");
  std::string why;
  const std::optional<double> v = Value(m->unit, value, &why);
  if (!v) return fail(why);
  t.metric = std::string(metric);
  t.value = *v;
  t.text = t.metric + " " + std::string(op_text) + " " + std::string(value);
  return {std::move(t), {}};
}

std::vector<ThresholdResult> EvaluateThresholds(const std::vector<Threshold>& thresholds,
                                                const ThresholdInput& in, RunPhase phase) {
  std::vector<ThresholdResult> out;
  for (const Threshold& t : thresholds) {
    const std::optional<Metric> m = FindMetric(t.metric);
    if (!m) continue;  // not from ParseThreshold
    if (phase == RunPhase::kRunning && m->final_only) continue;
    ThresholdResult r;
    r.threshold = t.text;
    std::optional<double> measured;
    if (m->source == Source::kCounters) {
      measured = m->ratio(in);
    } else if (const Histogram* h = HistogramOf(m->source, in); h != nullptr && h->count() > 0) {
      measured = static_cast<double>(m->quantile >= 1 ? h->max() : h->Percentile(m->quantile));
    }
    if (!measured) {
      if (phase == RunPhase::kRunning) continue;
      r.measured_text = "no data";
      out.push_back(std::move(r));
      continue;
    }
    r.has_data = true;
    r.measured = *measured;
    r.passed = Holds(*measured, t.op, t.value);
    switch (m->unit) {
      case Unit::kDuration:
        r.measured_text = FormatDuration(static_cast<int64_t>(*measured));
        break;
      case Unit::kFraction:
        r.measured_text = Percent(*measured);
        break;
      case Unit::kPerSecond:
        r.measured_text = FormatRate(*measured);
        break;
      case Unit::kFlag:
        r.measured_text = *measured != 0 ? "tool-bound" : "node-bound";
        break;
    }
    out.push_back(std::move(r));
  }
  return out;
}

bool AllPassed(const std::vector<ThresholdResult>& results) {
  for (const ThresholdResult& r : results) {
    if (!r.passed) return false;
  }
  return true;
}

std::string ThresholdFailures(const std::vector<ThresholdResult>& results) {
  std::string out;
  for (const ThresholdResult& r : results) {
    if (r.passed) continue;
    out += "threshold failed: " + r.threshold + " (measured " + r.measured_text + ")\n";
  }
  return out;
}

nlohmann::ordered_json ThresholdsJson(const std::vector<ThresholdResult>& results) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const ThresholdResult& r : results) {
    a.push_back({{"threshold", r.threshold},
                 {"measured", r.has_data ? nlohmann::ordered_json(r.measured) : nullptr},
                 {"measured_text", r.measured_text},
                 {"passed", r.passed}});
  }
  return a;
}

}  // namespace report
