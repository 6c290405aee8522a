/*
 * Turns a threshold expression into a Threshold and later compares it with the figures of a run.
 * ParseThreshold splits the text at the operator, takes a key off the metric, looks the metric up
 * with FindMetric and lets the metric's unit decide how the value is read. EvaluateThresholds
 * looks the stored metric name up again, picks the run's figures or one key's, and measures either
 * a counter ratio or a histogram. An empty optional stands for "no data" all the way through, so a
 * missing figure never turns into a zero that could pass. The results then go to AllPassed,
 * ThresholdFailures or ThresholdsJson.
 */
#include "report/model/threshold.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/quote.h"
#include "report/model/format.h"

namespace report {
namespace {

// Decides both ends of a threshold: which suffixes Value accepts and how EvaluateThresholds prints
// the measured figure. A new unit needs a case in both switches.
enum class Unit { kDuration, kFraction, kPerSecond, kFlag };

// A latency has a null `ratio` and is read from a histogram, so `kind` must be checked before the
// pointer is called. `name` is a view: for a latency it points into the string given to
// FindMetric, which has to outlive the Metric.
struct Metric {
  std::string_view name;
  MetricKind kind;
  Unit unit;
  bool final_only;  // known only once the run is over
  // For counters: the figure and whether it has data.
  std::optional<double> (*ratio)(const ThresholdInput&);
  Latency latency = Latency::kResponse;  // kind kLatency
  double quantile = 0;                   // kind kLatency
};

// A zero denominator gives no value instead of a NaN or an infinity, which Holds would otherwise
// compare as if it had been measured.
std::optional<double> Ratio(uint64_t num, uint64_t den) {
  if (den == 0) return std::nullopt;
  return static_cast<double>(num) / static_cast<double>(den);
}

// With 20 refused and 10 failed out of 990 ended calls this is 30 / 990, or 3.03%. Dropped calls
// are not in the numerator; DropRate has them.
std::optional<double> ErrorRate(const ThresholdInput& in) {
  const Counters& c = in.counters;
  return Ratio(c.refused + c.failed, c.calls());
}
std::optional<double> DropRate(const ThresholdInput& in) {
  return Ratio(in.counters.dropped, in.counters.offered);
}
std::optional<double> NotCommittedRate(const ThresholdInput& in) {
  return Ratio(in.counters.not_committed, in.counters.accepted);
}
std::optional<double> AchievedRatio(const ThresholdInput& in) {
  return Ratio(in.counters.sent, in.counters.offered);
}
std::optional<double> NotSentRate(const ThresholdInput& in) {
  return Ratio(in.counters.not_sent, in.counters.offered);
}
// An unset verdict stays unset, so "tool_bound < 1" does not pass merely because the run was not
// judged.
std::optional<double> ToolBound(const ThresholdInput& in) {
  if (!in.tool_bound) return std::nullopt;
  return *in.tool_bound ? 1 : 0;
}
std::optional<double> CommittedTps(const ThresholdInput& in) {
  // Written as a negated comparison so that a NaN is turned away along with zero and negative
  // times.
  if (!(in.wall_s > 0)) return std::nullopt;
  return static_cast<double>(in.counters.committed) / in.wall_s;
}

// The metrics of the counters, in the order the error for an unknown metric lists them.
constexpr Metric kCounterMetrics[] = {
    {"error_rate", MetricKind::kErrorRate, Unit::kFraction, false, ErrorRate},
    {"drop_rate", MetricKind::kDropRate, Unit::kFraction, false, DropRate},
    {"not_committed_rate", MetricKind::kNotCommittedRate, Unit::kFraction, true, NotCommittedRate},
    {"achieved_ratio", MetricKind::kAchievedRatio, Unit::kFraction, false, AchievedRatio},
    {"not_sent_rate", MetricKind::kNotSentRate, Unit::kFraction, true, NotSentRate},
    {"committed_tps", MetricKind::kCommittedTps, Unit::kPerSecond, true, CommittedTps},
    {"tool_bound", MetricKind::kToolBound, Unit::kFlag, true, ToolBound},
};
// A latency's maximum, after its percentiles: "response_max".
constexpr std::string_view kMaxMetric = "max";

// Counter metrics must match by their whole name; a latency is put together from a field name, an
// underscore and a percentile or "max". The pairs are not listed anywhere, so a new entry in
// kLatencies or kPercentiles becomes a metric without a change here.
std::optional<Metric> FindMetric(std::string_view name) {
  for (const Metric& m : kCounterMetrics) {
    if (m.name == name) return m;
  }
  for (const LatencyField& l : kLatencies) {
    // The length test comes first because it keeps the index of the underscore in range, and it
    // also demands at least one character after it: "response_" has 9 characters, not more than 8
    // + 1, and is skipped.
    if (!l.service_level || name.size() <= l.name.size() + 1 || !name.starts_with(l.name) ||
        name[l.name.size()] != '_') {
      continue;
    }
    const std::string_view q = name.substr(l.name.size() + 1);
    Metric m{name, MetricKind::kLatency, Unit::kDuration, false, nullptr, l.latency, 0};
    if (q == kMaxMetric) {
      // A quantile of 1 is the mark for the maximum; EvaluateThresholds then reads max() and not a
      // percentile.
      m.quantile = 1;
      return m;
    }
    for (const Percentile& p : kPercentiles) {
      if (q == p.metric) {
        m.quantile = p.q;
        return m;
      }
    }
  }
  return std::nullopt;
}

// "a, b or c".
std::string ListOf(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The last separator is " or ", the others are commas; a single item gets neither.
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

// The metrics a threshold may name, for the error on an unknown one.
std::string KnownMetrics() {
  std::vector<std::string> latencies, quantiles;
  for (const LatencyField& l : kLatencies) {
    if (l.service_level) latencies.push_back(std::string(l.name) + "_");
  }
  for (const Percentile& p : kPercentiles) quantiles.push_back(std::string(p.metric));
  quantiles.push_back(std::string(kMaxMetric));
  std::string out = ListOf(latencies) + " with " + ListOf(quantiles) + ";";
  for (const Metric& m : kCounterMetrics) out += " " + std::string(m.name) + ",";
  // Takes off the comma after the last metric, which is there because kCounterMetrics is not
  // empty.
  out.pop_back();
  return out;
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
  // Set by a digit on either side of the point, so ".5" is a number and "." is not.
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  }
  if (!digits) return std::nullopt;
  double v = 0;
  // The scan above has already fixed where the number ends, so from_chars sees only digits and a
  // point. Signs, "nan" and exponents, which it could read by itself, never reach it: "1e3" gives
  // 1 with "e3" left as the suffix. A number too large for a double is refused through `ec`.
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
  // Allows a space between number and unit, as in "1.5 s".
  suffix = Trim(suffix);
  switch (unit) {
    case Unit::kDuration: {
      static constexpr std::array<std::pair<std::string_view, double>, 5> kUnits = {
          {{"ns", 1}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}, {"m", 60e9}}};
      // Durations are kept in nanoseconds, the unit of the histograms: "1.5s" becomes 1.5 * 1e9.
      // The whole suffix must match, so the order of the units does not matter.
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
      // Checked after the division, so "100%" is 1 and accepted while a bare "5", probably meant
      // as 5%, is refused. It also holds for achieved_ratio.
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

// The two-character operators must come first, since the first prefix that matches wins: with "<"
// ahead of "<=", "<= 1%" would leave "= 1%" as the value.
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

// Rounds for display only. The comparison uses the unrounded fraction, so a failed threshold can
// print a figure that looks equal to its limit.
std::string Percent(double fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", fraction * 100);
  return buf;
}

const Histogram* HistogramOf(Latency latency, const ThresholdInput& in) {
  switch (latency) {
    case Latency::kResponse:
      return in.response;
    case Latency::kService:
      return in.service;
    case Latency::kCommit:
      return in.commit;
    default:
      return nullptr;  // no threshold names it
  }
}

}  // namespace

// The checks run in a fixed order: operator, empty metric, key, metric name, value. An expression
// with several mistakes reports the first of these.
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
  // One entry is certain to match because `rest` starts with '<' or '>', so `op_text` is not empty
  // below.
  for (const auto& [name, op] : kOps) {
    if (rest.substr(0, name.size()) == name) {
      t.op = op;
      op_text = name;
      break;
    }
  }
  const std::string_view value = Trim(rest.substr(op_text.size()));
  if (metric.empty()) return fail("no metric before \"" + std::string(op_text) + "\"");
  const size_t at_key = metric.find('@');
  std::string_view key =
      at_key == std::string_view::npos ? std::string_view() : metric.substr(at_key + 1);
  // METRIC@NODE, or METRIC@DIMENSION:KEY for the other keyed dimensions ("@workload:get"): a
  // node's address never starts with a dimension's name and a colon.
  for (size_t d = 1; d < std::size(kKeyedDimensions); ++d) {
    const std::string prefix = std::string(kKeyedDimensions[d].name) + ":";
    if (key.substr(0, prefix.size()) != prefix) continue;
    key.remove_prefix(prefix.size());
    t.dimension = d;
    if (key.empty()) {
      return fail("no " + std::string(kKeyedDimensions[d].name) + " after \"@" + prefix +
                  "\" (METRIC@" + prefix + "NAME)");
    }
  }
  // Tells "METRIC@" from "METRIC": both leave the key empty, but only the second means the whole
  // run.
  if (at_key != std::string_view::npos && key.empty()) {
    return fail("no node after \"@\" (METRIC@NODE: the node's address as listed)");
  }
  const std::string_view base = metric.substr(0, at_key);
  const std::optional<Metric> m = FindMetric(base);
  if (!m) {
    return fail("unknown metric " + common::Quote(base) + " (" + KnownMetrics() + ")");
  }
  if (value.empty()) return fail("no value after \"" + std::string(op_text) + "\"");
  std::string why;
  const std::optional<double> v = Value(m->unit, value, &why);
  if (!v) return fail(why);
  // The views point into `expr`, so the Threshold takes copies. `metric` is stored without the
  // key, since FindMetric knows only the bare name.
  t.metric = std::string(base);
  t.key = std::string(key);
  t.kind = m->kind;
  t.latency = m->latency;
  t.quantile = m->quantile;
  t.value = *v;
  // Puts one space around the operator and keeps the key: "response_p50<50ms" becomes
  // "response_p50 < 50ms".
  t.text = std::string(metric) + " " + std::string(op_text) + " " + std::string(value);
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
    // METRIC@KEY: the key's figures, nothing when the run has no such key.
    std::optional<ThresholdInput> keyed_in;
    if (const auto* list = in.keyed[t.dimension]; !t.key.empty() && list != nullptr) {
      for (const KeyedFigures& k : *list) {
        if (k.key != t.key) continue;
        const bool commits =
            in.commit != nullptr && KeepsCommits(kKeyedDimensions[t.dimension], k);
        // Only the counters and histograms are the key's; the wall time and the verdict stay the
        // run's. 60 commits of one workload in a 10 s run are thus 6 a second.
        keyed_in = ThresholdInput{.counters = k.figures.counters,
                                  .tool_bound = in.tool_bound,
                                  .wall_s = in.wall_s,
                                  .response = &k.figures.response,
                                  .service = &k.figures.service,
                                  .commit = commits ? &k.figures.commit : nullptr};
      }
    }
    const bool measurable = t.key.empty() || keyed_in.has_value();
    const ThresholdInput& use = keyed_in ? *keyed_in : in;
    // An unknown key leaves `measured` unset and ends as "no data"; it must not fall back to the
    // run's figures.
    if (!measurable) {
    } else if (m->kind != MetricKind::kLatency) {
      measured = m->ratio(use);
    } else if (const Histogram* h = HistogramOf(m->latency, use); h != nullptr && h->count() > 0) {
      measured = static_cast<double>(m->quantile >= 1 ? h->max() : h->Percentile(m->quantile));
    }
    if (!measured) {
      if (phase == RunPhase::kRunning) continue;
      // `has_data` and `passed` are left at their defaults here, which have to mean "no data" and
      // "failed".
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

bool NeedsCommits(const Threshold& t) {
  switch (t.kind) {
    case MetricKind::kLatency:
      // Counts kCommitBlock as a commit latency too, although HistogramOf has no histogram for it.
      return t.latency == Latency::kCommit || t.latency == Latency::kCommitBlock;
    case MetricKind::kNotCommittedRate:
    case MetricKind::kCommittedTps:
      return true;
    default:
      return false;
  }
}

ThresholdInput ThresholdInputOf(const Run& run) {
  // The counters are copied while the histograms and keyed lists are pointed at. A closed-loop run
  // leaves the verdict unset and a run without commit tracking leaves `commit` null, so their
  // thresholds read "no data".
  return {.counters = run.counters,
          .tool_bound =
              run.loop == Loop::kOpen ? std::optional<bool>(run.verdict.tool_bound) : std::nullopt,
          .wall_s = run.wall_s,
          .response = &run.response,
          .service = &run.service,
          .commit = run.commit_tracking ? &run.commit : nullptr,
          .keyed = [&run] {
            // Filled from kKeyedDimensions through its member pointers, so the positions agree
            // with Threshold::dimension, which indexes the same table.
            std::array<const std::vector<KeyedFigures>*, std::size(kKeyedDimensions)> out{};
            for (size_t d = 0; d < out.size(); ++d) out[d] = &(run.*kKeyedDimensions[d].member);
            return out;
          }()};
}

// An empty list passes, which is also what a running check yields when nothing can be measured
// yet.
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
  // Made an array explicitly so that no results give [] and not null.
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
