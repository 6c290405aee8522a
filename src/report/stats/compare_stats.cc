#include "report/stats/compare_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace report {
namespace {

// The distance's test needs a p-value to two digits: it takes fewer replicates than the
// intervals.
int DistanceReplicates(int replicates) { return std::max(200, replicates / 2); }

// A percentile read at the middle of its bucket is off by up to half a bucket, 1/128 of the
// value: on the log scale each end of an interval moves out by half a bucket of each side.
const double kBucketMargin = std::log1p(1.0 / Histogram::kSubBuckets);

using Rng = std::mt19937_64;  // its output is fixed by the standard: results repeat anywhere

// Uniform in [0, n).
size_t Draw(Rng& rng, size_t n) {
  return static_cast<size_t>((static_cast<unsigned __int128>(rng()) * n) >> 64);
}

// Seconds a block holds for a run of n seconds: the cube root, the usual rate for block
// bootstraps of a mean, which keeps the dependence between neighbouring seconds in a block.
size_t BlockLength(size_t n) {
  return std::max<size_t>(1, static_cast<size_t>(std::lround(std::cbrt(static_cast<double>(n)))));
}

struct Entry {
  int bucket;
  uint64_t count;
};

// One run's histogram of one latency cut into blocks of consecutive seconds: block j is
// entries[offsets[j]] to entries[offsets[j + 1]], ascending by bucket.
struct BlockedRun {
  std::vector<Entry> entries;
  std::vector<uint32_t> offsets{0};
  size_t Blocks() const { return offsets.size() - 1; }
};

// Dense counts over every bucket, for adding blocks up.
using Dense = std::array<uint64_t, Histogram::kBuckets>;

BlockedRun BlocksOf(const Run& run, Latency latency) {
  const Histogram& whole = run.*WholeHistogram(latency);
  const SparseHistogram Second::*field = SecondHistogram(latency);
  uint64_t in_series = 0;
  for (const Second& s : run.series) in_series += (s.*field).count;
  BlockedRun out;
  if (whole.count() == 0) return out;
  if (in_series != whole.count()) {
    // No series to cut (or one that does not add up): the run is one block.
    for (int i = 0; i < Histogram::kBuckets; ++i) {
      if (whole.BucketCount(i) != 0) out.entries.push_back({i, whole.BucketCount(i)});
    }
    out.offsets.push_back(static_cast<uint32_t>(out.entries.size()));
    return out;
  }
  // Seconds without calls of this latency are no part of the sequence.
  std::vector<const SparseHistogram*> seconds;
  for (const Second& s : run.series) {
    if ((s.*field).count != 0) seconds.push_back(&(s.*field));
  }
  const size_t b = BlockLength(seconds.size());
  Dense scratch{};
  std::vector<int> touched;
  for (size_t first = 0; first < seconds.size(); first += b) {
    for (size_t k = first; k < std::min(seconds.size(), first + b); ++k) {
      for (const auto& [index, count] : seconds[k]->buckets) {
        if (scratch[index] == 0) touched.push_back(index);
        scratch[index] += count;
      }
    }
    std::sort(touched.begin(), touched.end());
    for (int index : touched) {
      out.entries.push_back({index, scratch[index]});
      scratch[index] = 0;
    }
    touched.clear();
    out.offsets.push_back(static_cast<uint32_t>(out.entries.size()));
  }
  return out;
}

// Adds `run` resampled (as many blocks as it has, drawn with replacement) to `dense`.
void AddResampled(const BlockedRun& run, Rng& rng, Dense& dense) {
  const size_t m = run.Blocks();
  for (size_t t = 0; t < m; ++t) {
    const size_t j = Draw(rng, m);
    for (uint32_t e = run.offsets[j]; e < run.offsets[j + 1]; ++e) {
      dense[run.entries[e].bucket] += run.entries[e].count;
    }
  }
}

// The middle of bucket i, as Histogram::Percentile reads it.
double BucketMiddle(int i) {
  const int64_t lower = Histogram::BucketLower(i);
  return static_cast<double>(lower + (Histogram::BucketUpper(i) - lower - 1) / 2);
}

// The logs of the kComparedQuantiles of `dense` (ascending quantiles, one pass).
std::array<double, std::size(kComparedQuantiles)> LogQuantiles(const Dense& dense) {
  uint64_t total = 0;
  for (uint64_t c : dense) total += c;
  std::array<double, std::size(kComparedQuantiles)> out{};
  size_t k = 0;
  uint64_t seen = 0;
  for (int i = 0; i < Histogram::kBuckets && k < out.size(); ++i) {
    seen += dense[i];
    while (k < out.size()) {
      const double want = std::ceil(kComparedQuantiles[k] * static_cast<double>(total));
      const uint64_t rank = want < 1 ? 1 : static_cast<uint64_t>(want);
      if (seen < rank) break;
      out[k++] = std::log(std::max(1.0, BucketMiddle(i)));
    }
  }
  return out;
}

// The share of replicates left out at each end of a figure's interval. A comparison judges
// several figures and fails when any is worse, so the intervals are simultaneous: each leaves
// out (1 - kConfidence) / figures (Bonferroni), and all of them together hold their true
// changes with kConfidence. With one 95% interval each, identical sides had a figure judged
// worse in about one comparison of ten, not one of twenty.
double Tail(const CompareOptions& options) {
  const size_t figures = std::size(kComparedQuantiles) * options.latencies.size() + 2;  // + rates
  return (1 - kConfidence) / 2 / static_cast<double>(figures);
}

// The interval of the log ratio: the `tail` and 1 - `tail` points of its replicates (pairs of
// independent replicates of the two sides), moved out by `margin`.
std::pair<double, double> Interval(const std::vector<double>& base, const std::vector<double>& next,
                                   double margin, double tail) {
  std::vector<double> d;
  d.reserve(base.size());
  for (size_t k = 0; k < base.size() && k < next.size(); ++k) d.push_back(next[k] - base[k]);
  std::sort(d.begin(), d.end());
  const auto at = [&](double share) {
    return d[std::min(d.size() - 1, static_cast<size_t>(share * static_cast<double>(d.size())))];
  };
  return {at(tail) - margin, at(1 - tail) + margin};
}

ChangeVerdict Judge(double change, double low, double high, bool higher_is_worse,
                    double min_change) {
  if (low <= 0 && high >= 0) return ChangeVerdict::kSame;
  if (std::abs(change) < min_change) return ChangeVerdict::kBelowMinChange;
  return (change > 0) == higher_is_worse ? ChangeVerdict::kWorse : ChangeVerdict::kBetter;
}

Change MakeChange(std::string metric, bool duration, double base, double next,
                  std::pair<double, double> log_interval, double min_change) {
  Change c;
  c.metric = std::move(metric);
  c.duration = duration;
  c.base = base;
  c.next = next;
  c.change = next / base - 1;
  // The replicates read percentiles at bucket middles; the point, exactly. Held inside.
  c.low = std::min(c.change, std::expm1(log_interval.first));
  c.high = std::max(c.change, std::expm1(log_interval.second));
  c.verdict = Judge(c.change, c.low, c.high, duration, min_change);
  return c;
}

Change NotJudged(std::string metric, bool duration, double base, double next, std::string note) {
  Change c;
  c.metric = std::move(metric);
  c.duration = duration;
  c.base = base;
  c.next = next;
  c.change = base > 0 ? next / base - 1 : 0;
  c.judged = false;
  c.note = std::move(note);
  return c;
}

// Replicates of a side's log quantiles, one vector per quantile: each draws the side's runs
// with replacement and, within each drawn run, its blocks.
std::vector<std::vector<double>> ResampleSide(const std::vector<BlockedRun>& runs, int replicates,
                                              Rng& rng) {
  std::vector<std::vector<double>> out(std::size(kComparedQuantiles));
  Dense dense;
  for (int b = 0; b < replicates; ++b) {
    dense.fill(0);
    for (size_t k = 0; k < runs.size(); ++k) AddResampled(runs[Draw(rng, runs.size())], rng, dense);
    const auto q = LogQuantiles(dense);
    for (size_t i = 0; i < q.size(); ++i) out[i].push_back(q[i]);
  }
  return out;
}

void CompareLatency(std::span<const Run> base, std::span<const Run> next, Latency latency,
                    const CompareOptions& options, Rng& rng, Comparison& out) {
  Histogram hb, hn;
  std::vector<BlockedRun> rb, rn;
  for (const Run& run : base) {
    hb.Merge(run.*WholeHistogram(latency));
    rb.push_back(BlocksOf(run, latency));
  }
  for (const Run& run : next) {
    hn.Merge(run.*WholeHistogram(latency));
    rn.push_back(BlocksOf(run, latency));
  }
  const std::string name(LatencyName(latency));
  if (hb.count() == 0 || hn.count() == 0) {
    const std::string note =
        "no " + name + " times on the " + (hb.count() == 0 ? "base" : "new") + " side";
    for (size_t i = 0; i < std::size(kComparedQuantiles); ++i) {
      out.changes.push_back(NotJudged(name + " " + std::string(kQuantileNames[i]), true,
                                      static_cast<double>(hb.Percentile(kComparedQuantiles[i])),
                                      static_cast<double>(hn.Percentile(kComparedQuantiles[i])),
                                      note));
    }
    return;
  }
  // Runs without calls of this latency take no part in the resampling.
  std::erase_if(rb, [](const BlockedRun& r) { return r.Blocks() == 0; });
  std::erase_if(rn, [](const BlockedRun& r) { return r.Blocks() == 0; });
  const std::vector<std::vector<double>> sb = ResampleSide(rb, options.replicates, rng);
  const std::vector<std::vector<double>> sn = ResampleSide(rn, options.replicates, rng);
  for (size_t i = 0; i < std::size(kComparedQuantiles); ++i) {
    const double q = kComparedQuantiles[i];
    const std::string metric = name + " " + std::string(kQuantileNames[i]);
    const double base_value = static_cast<double>(hb.Percentile(q));
    const double next_value = static_cast<double>(hn.Percentile(q));
    const double fewest = static_cast<double>(std::min(hb.count(), hn.count())) * (1 - q);
    if (fewest < kMinTailCalls - 1e-9) {
      out.changes.push_back(
          NotJudged(metric, true, base_value, next_value,
                    "too few calls: fewer than " + std::to_string(static_cast<int>(kMinTailCalls)) +
                        " above " + std::string(kQuantileNames[i]) + " on a side"));
      continue;
    }
    if (base_value <= 0 || next_value <= 0) {
      out.changes.push_back(NotJudged(metric, true, base_value, next_value, "a time of 0"));
      continue;
    }
    out.changes.push_back(MakeChange(metric, true, base_value, next_value,
                                     Interval(sb[i], sn[i], kBucketMargin, Tail(options)),
                                     options.min_change));
  }
}

// One run's rate with the counts of its blocks of seconds.
struct RateRun {
  double rate = 0;
  std::vector<double> counts;   // the calls counted in each block
  std::vector<double> seconds;  // the seconds of each block
  double per_second = 0;        // all blocks' calls over all their seconds
};

// The first and the last second of a run are partial (a run starts and ends inside a second):
// drawn more or less often than the others, they would move the rate by what is only the
// run's edges. Only the whole seconds between them are resampled.
RateRun RateRunOf(const Run& run, double rate, uint64_t Second::*count) {
  RateRun r;
  r.rate = rate;
  const size_t n = run.series.size();
  const size_t first = n >= 3 ? 1 : 0;
  const size_t last = n >= 3 ? n - 1 : n;  // one past
  const size_t b = BlockLength(last - first);
  double calls = 0;
  for (size_t at = first; at < last; at += b) {
    double sum = 0;
    const size_t end = std::min(last, at + b);
    for (size_t k = at; k < end; ++k) sum += static_cast<double>(run.series[k].*count);
    r.counts.push_back(sum);
    r.seconds.push_back(static_cast<double>(end - at));
    calls += sum;
  }
  if (last > first) r.per_second = calls / static_cast<double>(last - first);
  return r;
}

// A run's rate, its whole seconds resampled in blocks: the rate scaled by how the calls a
// second of the drawn blocks compare with those of all of them.
double ResampledRate(const RateRun& run, Rng& rng) {
  if (run.per_second <= 0) return run.rate;
  double calls = 0, seconds = 0;
  for (size_t t = 0; t < run.counts.size(); ++t) {
    const size_t j = Draw(rng, run.counts.size());
    calls += run.counts[j];
    seconds += run.seconds[j];
  }
  return run.rate * (calls / seconds) / run.per_second;
}

void CompareRate(std::span<const Run> base, std::span<const Run> next, std::string metric,
                 double (Run::*rate)() const, uint64_t Second::*count,
                 const CompareOptions& options, Rng& rng, Comparison& out) {
  std::vector<RateRun> sides[2];
  double values[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    for (const Run& run : side == 0 ? base : next) {
      sides[side].push_back(RateRunOf(run, (run.*rate)(), count));
      values[side] += sides[side].back().rate;
    }
    values[side] /= static_cast<double>(sides[side].size());
  }
  if (values[0] <= 0 || values[1] <= 0) {
    out.changes.push_back(
        NotJudged(metric, false, values[0], values[1],
                  "no calls on " + std::string(values[0] <= 0 ? "the base side" : "the new side")));
    return;
  }
  std::vector<double> replicates[2];
  for (int side = 0; side < 2; ++side) {
    const std::vector<RateRun>& runs = sides[side];
    for (int b = 0; b < options.replicates; ++b) {
      double sum = 0;
      for (size_t k = 0; k < runs.size(); ++k)
        sum += ResampledRate(runs[Draw(rng, runs.size())], rng);
      replicates[side].push_back(
          std::log(std::max(sum, 1e-300) / static_cast<double>(runs.size())));
    }
  }
  // The replicates' log ratio is centred on the point's: rates are read exactly.
  out.changes.push_back(MakeChange(std::move(metric), false, values[0], values[1],
                                   Interval(replicates[0], replicates[1], 0, Tail(options)),
                                   options.min_change));
}

// The Kolmogorov-Smirnov distance of two dense histograms and the bucket where it is.
std::pair<double, int> Ks(const Dense& a, const Dense& b) {
  uint64_t na = 0, nb = 0;
  for (int i = 0; i < Histogram::kBuckets; ++i) {
    na += a[i];
    nb += b[i];
  }
  if (na == 0 || nb == 0) return {0, 0};
  double best = 0;
  int at = 0;
  uint64_t ca = 0, cb = 0;
  for (int i = 0; i < Histogram::kBuckets; ++i) {
    if (a[i] == 0 && b[i] == 0) continue;
    ca += a[i];
    cb += b[i];
    const double gap = std::abs(static_cast<double>(ca) / na - static_cast<double>(cb) / nb);
    if (gap > best) {
      best = gap;
      at = i;
    }
  }
  return {best, at};
}

Dense DenseOf(std::span<const Run> runs, Latency latency) {
  Dense d{};
  for (const Run& run : runs) {
    const Histogram& h = run.*WholeHistogram(latency);
    for (int i = 0; i < Histogram::kBuckets; ++i) d[i] += h.BucketCount(i);
  }
  return d;
}

std::optional<Distance> DistanceOf(std::span<const Run> base, std::span<const Run> next,
                                   Latency latency, const CompareOptions& options, Rng& rng) {
  const Dense db = DenseOf(base, latency), dn = DenseOf(next, latency);
  const auto [ks, at] = Ks(db, dn);
  uint64_t nb = 0, nn = 0;
  for (int i = 0; i < Histogram::kBuckets; ++i) {
    nb += db[i];
    nn += dn[i];
  }
  if (nb == 0 || nn == 0) return std::nullopt;
  Distance d;
  d.latency = latency;
  d.ks = ks;
  d.at_ns = Histogram::BucketUpper(at);
  // Under "the same distribution" every run could have been on either side.
  std::vector<BlockedRun> all;
  size_t runs_of[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    for (const Run& run : side == 0 ? base : next) {
      BlockedRun r = BlocksOf(run, latency);
      if (r.Blocks() == 0) continue;
      all.push_back(std::move(r));
      ++runs_of[side];
    }
  }
  // With fewer than three runs on a side, drawing whole runs cannot reach a p-value below
  // 0.05 (with two a side, the four runs fall into the observed split once in eight draws):
  // the sides are then drawn block by block from all blocks together, as if the runs were one,
  // and so cannot tell a difference between runs from a change.
  const bool by_runs = runs_of[0] >= 3 && runs_of[1] >= 3;
  BlockedRun pooled;
  size_t blocks_of[2] = {0, 0};
  if (!by_runs) {
    for (size_t k = 0; k < all.size(); ++k) {
      blocks_of[k < runs_of[0] ? 0 : 1] += all[k].Blocks();
      for (size_t j = 0; j < all[k].Blocks(); ++j) {
        for (uint32_t e = all[k].offsets[j]; e < all[k].offsets[j + 1]; ++e) {
          pooled.entries.push_back(all[k].entries[e]);
        }
        pooled.offsets.push_back(static_cast<uint32_t>(pooled.entries.size()));
      }
    }
  }
  const int replicates = DistanceReplicates(options.replicates);
  int as_far = 0;
  Dense sides[2];
  for (int b = 0; b < replicates; ++b) {
    for (int side = 0; side < 2; ++side) {
      Dense& dense = sides[side];
      dense.fill(0);
      if (by_runs) {
        for (size_t k = 0; k < runs_of[side]; ++k)
          AddResampled(all[Draw(rng, all.size())], rng, dense);
      } else {
        for (size_t t = 0; t < blocks_of[side]; ++t) {
          const size_t j = Draw(rng, pooled.Blocks());
          for (uint32_t e = pooled.offsets[j]; e < pooled.offsets[j + 1]; ++e) {
            dense[pooled.entries[e].bucket] += pooled.entries[e].count;
          }
        }
      }
    }
    if (Ks(sides[0], sides[1]).first >= ks - 1e-12) ++as_far;
  }
  d.p_value = (1.0 + as_far) / (1.0 + replicates);
  d.changed = d.p_value < kDistanceAlpha;
  return d;
}

}  // namespace

std::string_view LatencyName(Latency latency) {
  switch (latency) {
    case Latency::kResponse:
      return "response";
    case Latency::kService:
      return "service";
    case Latency::kCommit:
      return "commit";
  }
  return "";
}

std::optional<Latency> LatencyOfName(std::string_view name) {
  for (Latency l : kLatencies) {
    if (LatencyName(l) == name) return l;
  }
  return std::nullopt;
}

Histogram Run::*WholeHistogram(Latency latency) {
  switch (latency) {
    case Latency::kService:
      return &Run::service;
    case Latency::kCommit:
      return &Run::commit;
    case Latency::kResponse:
      break;
  }
  return &Run::response;
}

SparseHistogram Second::*SecondHistogram(Latency latency) {
  switch (latency) {
    case Latency::kService:
      return &Second::service;
    case Latency::kCommit:
      return &Second::commit;
    case Latency::kResponse:
      break;
  }
  return &Second::response;
}

std::string_view ChangeVerdictName(ChangeVerdict verdict) {
  switch (verdict) {
    case ChangeVerdict::kSame:
      return "~";
    case ChangeVerdict::kBelowMinChange:
      return "below_min_change";
    case ChangeVerdict::kBetter:
      return "better";
    case ChangeVerdict::kWorse:
      return "worse";
  }
  return "";
}

bool Comparison::AnyWorse() const {
  return std::any_of(changes.begin(), changes.end(),
                     [](const Change& c) { return c.verdict == ChangeVerdict::kWorse; });
}

Comparison Compare(std::span<const Run> base, std::span<const Run> next,
                   const CompareOptions& options) {
  Comparison out;
  Rng rng(options.seed);
  for (Latency latency : options.latencies) {
    CompareLatency(base, next, latency, options, rng, out);
  }
  CompareRate(base, next, "sent rate", &Run::SentRate, &Second::sent, options, rng, out);
  const auto tracked = [](const Run& r) { return r.commit_tracking; };
  if (std::all_of(base.begin(), base.end(), tracked) &&
      std::all_of(next.begin(), next.end(), tracked)) {
    CompareRate(base, next, "committed rate", &Run::CommittedRate, &Second::committed, options, rng,
                out);
  }
  for (Latency latency : options.latencies) {
    if (std::optional<Distance> d = DistanceOf(base, next, latency, options, rng)) {
      out.distances.push_back(*d);
    }
  }
  const size_t fewest = std::min(base.size(), next.size());
  if (fewest == 1) {
    out.notes.push_back(
        "one run on a side: the intervals and the distance cannot include how much runs differ "
        "from one another; make 3 or more runs a side");
  } else if (fewest == 2) {
    out.notes.push_back(
        "two runs on a side: the distance cannot include how much runs differ from one "
        "another; make 3 or more runs a side");
  }
  return out;
}

}  // namespace report
