#include "bench/inputs.h"

#include <fstream>
#include <utility>

#include "bench/keys.h"
#include "bench/pool_run.h"
#include "report/files/report_file.h"

namespace bench {
namespace {

Prepared Fail(std::string line) {
  Prepared p;
  p.exit_status = kExitUsage;
  p.err = std::move(line) + "\n";
  return p;
}

}  // namespace

common::Result<std::vector<std::string>> ReadKeysFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {{}, common::Error::New("bench: cannot read the keys file " + path)};
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) keys.push_back(line);
  }
  if (keys.empty())
    return {{}, common::Error::New("bench: the keys file " + path + " holds no key")};
  return {std::move(keys), {}};
}

Prepared PrepareInputs(std::span<const std::string_view> args,
                       std::chrono::system_clock::time_point now, const Getenv& env,
                       const char* env_key) {
  common::Result<Options> parsed = ParseFlags(args, now, env);
  if (parsed.err) return Fail(parsed.err.str());
  Prepared p;
  Inputs& in = p.inputs;
  in.options = std::move(parsed.value);
  const Options& o = in.options;
  if (o.help) {
    p.exit_status = kExitOk;
    p.out = Help();
    return p;
  }
  // A run whose report would be lost at its end is not started.
  if (!o.report_path.empty()) {
    if (common::Error err = report::CheckReportPath(o.report_path); err) {
      return Fail("bench: " + err.str());
    }
  }
  for (const std::string& text : o.thresholds) {
    common::Result<report::Threshold> t = report::ParseThreshold(text);
    if (t.err) return Fail("bench: " + t.err.str());
    in.thresholds.push_back(std::move(t.value));
  }
  if (!o.pool_path.empty()) {
    common::Result<std::shared_ptr<const Pool>> pool = OpenPoolForRun(o, now);
    if (pool.err) return Fail(pool.err.str());
    in.pool = std::move(pool.value);
    return p;
  }
  const bool needs_key =
      o.workload == Workload::kNorm || (o.workload == Workload::kGet && o.keys_file.empty());
  if (needs_key) {
    LoadedKeys loaded = LoadKeys(o.key_file, env_key, o.keys, o.shard);
    if (!loaded.error.empty()) return Fail(std::move(loaded.error));
    in.keys = std::move(loaded.keys);
  }
  if (o.workload == Workload::kGet && !o.keys_file.empty()) {
    common::Result<std::vector<std::string>> keys = ReadKeysFile(o.keys_file);
    if (keys.err) return Fail(keys.err.str());
    in.keys_to_read = std::move(keys.value);
  }
  return p;
}

}  // namespace bench
