/*
 * Loads what a run needs before it starts: the rate curve, thresholds, and either a pool or the
 * keys. LoadInputs works on its own copy of the options, which the curve may change (plan and
 * mix), so the curve comes first and the later steps read the updated options. The first failure
 * ends the load with its error.
 */
#include "bench/inputs.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "bench/curve_file.h"
#include "bench/keys.h"
#include "bench/pool_requests.h"
#include "common/values.h"
#include "report/files/report_file.h"
#include "report/model/format.h"

namespace bench {
// Takes one key per line, keeping order and duplicates. Blank lines are skipped, and a file with
// nothing else is an error.
common::Result<std::vector<std::string>> ReadKeysFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {{}, common::Error::New("cannot read the keys file " + path)};
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    // getline leaves the \r of a CRLF line end, which would otherwise become part of the key.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) keys.push_back(line);
  }
  if (keys.empty()) return {{}, common::Error::New("the keys file " + path + " holds no key")};
  return {std::move(keys), {}};
}

common::Result<Inputs> LoadInputs(Options options, std::chrono::system_clock::time_point now,
                                  const char* env_key) {
  const auto fail = [](std::string line) {
    return common::Result<Inputs>{{}, common::Error::New(std::move(line))};
  };
  common::Result<Inputs> loaded;
  Inputs& in = loaded.value;
  in.options = std::move(options);
  if (!in.options.rate_curve.empty()) {
    common::Result<Curve> curve = LoadCurveFile(in.options.rate_curve);
    if (curve.err) return {{}, curve.err};
    report::RatePlan& plan = in.options.timing.plan;
    // CurvePlan replaces the whole plan, so the arrivals chosen by flag are saved and put back.
    const std::string arrivals = plan.arrivals;
    plan = CurvePlan(curve.value, in.options.curve_speed, in.options.curve_scale);
    plan.arrivals = arrivals;
    // The starting rate counts too, since a curve may be highest at its beginning.
    double peak = plan.start_rate;
    for (const report::RateStage& s : plan.stages) peak = std::max(peak, s.target);
    if (peak > common::kMaxRate) {
      return fail("the rate curve " + in.options.rate_curve +
                  " times --speed and --scale reaches " + report::FormatRate(peak) + ", above " +
                  report::FormatRate(common::kMaxRate));
    }
    // Written as a negation so that a NaN is refused as well.
    if (!(plan.ExpectedArrivals() > 0)) {
      return fail("the rate curve " + in.options.rate_curve + " asks for no arrival");
    }
    in.curve = std::move(curve.value);
    // A mix given by flag wins; the curve's own mix line only fills in for a missing one.
    if (in.options.workload == Workload::kMix && in.options.mix.empty()) {
      std::optional<Mix> mix = ParseMix(in.curve.mix);
      if (!mix) {
        return fail("bench mix needs --mix: the rate curve " + in.options.rate_curve +
                    " has no mix line");
      }
      if (common::Error err = CheckMixWorkloads(*mix); err) {
        return fail("the rate curve " + in.options.rate_curve + ": " + err.str());
      }
      in.options.mix = std::move(*mix);
      // The mix was not known when the flags were parsed, so the workload is checked again now
      // that it is set.
      WorkloadDraft draft;
      draft.options = in.options;
      if (common::Error err = CheckWorkload(draft); err) return {{}, err};
    }
  }
  const Options& o = in.options;
  // A run whose report would be lost at its end is not started.
  if (!o.report_path.empty()) {
    if (common::Error err = report::CheckReportPath(o.report_path); err) return {{}, err};
  }
  for (const std::string& text : o.thresholds) {
    common::Result<report::Threshold> t = report::ParseThreshold(text);
    if (t.err) return {{}, t.err};
    in.thresholds.push_back(std::move(t.value));
  }
  if (!o.pool_path.empty()) {
    common::Result<std::shared_ptr<const Pool>> pool = OpenPoolForRun(o, now);
    if (pool.err) return {{}, pool.err};
    in.pool = std::move(pool.value);
    // A pool's writes are signed already, so a pool run returns before any key is loaded.
    return loaded;
  }
  // norm needs keys to sign with. get needs them only when neither a keys file nor a key choice
  // says what to read.
  const bool needs_key = Sends(o, Workload::kNorm) ||
                         (Sends(o, Workload::kGet) && o.keys_file.empty() && !o.key_choice.keyed());
  if (needs_key) {
    LoadedKeys keys = LoadKeys(o.key_file, env_key, o.keys, o.timing.shard);
    if (!keys.error.empty()) return fail(std::move(keys.error));
    in.keys = std::move(keys.keys);
  }
  if (Sends(o, Workload::kGet) && !o.keys_file.empty()) {
    common::Result<std::vector<std::string>> keys = ReadKeysFile(o.keys_file);
    if (keys.err) return {{}, keys.err};
    in.keys_to_read = std::move(keys.value);
  }
  return loaded;
}

}  // namespace bench
