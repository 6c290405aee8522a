// Writes synthetic shard reports of one long bench run, for measuring `chainperf merge`:
//   shard_reports DIR SHARDS SECONDS RATE [--indented]
// writes DIR/shard-<i>.json for i in 0..SHARDS-1, each a shard of SECONDS seconds at RATE calls a
// second (the shard's own rate), with every call answered and committed and response, service
// and commit times drawn from log-normal distributions (about 1 ms, 0.8 ms and 1 s), so the
// per-second histograms hold as many buckets as a real run's. --indented writes every value on a
// line of its own, as earlier versions of bench did (the same document in another layout).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "report/files/run_json.h"
#include "report/model/run.h"

int main(int argc, char** argv) {
  const bool indented = argc == 6 && std::string(argv[5]) == "--indented";
  if (argc != 5 && !indented) {
    std::fprintf(stderr, "usage: shard_reports DIR SHARDS SECONDS RATE [--indented]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int shards = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  const int rate = std::atoi(argv[4]);
  const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  for (int i = 0; i < shards; ++i) {
    std::mt19937_64 rng(static_cast<uint64_t>(i) + 1);
    std::lognormal_distribution<double> response(std::log(1e6), 0.5), service(std::log(8e5), 0.4),
        commit(std::log(1e9), 0.3);
    report::Run r;
    r.command = "bench";
    r.workload = "norm";
    r.node = "127.0.0.1";
    r.arguments = {"--rate",     std::to_string(rate * shards),
                   "--duration", std::to_string(seconds) + "s",
                   "--shard",    std::to_string(i) + "/" + std::to_string(shards)};
    r.plan.start_rate = rate * shards;
    r.plan.stages = {{int64_t{seconds} * 1'000'000'000, static_cast<double>(rate * shards)}};
    r.shard_index = i;
    r.shard_count = shards;
    r.commit_tracking = true;
    r.start = start;
    r.end = start + std::chrono::seconds(seconds);
    r.wall_s = r.active_s = seconds;
    for (int s = 0; s < seconds; ++s) {
      report::Histogram resp, serv, comm;
      for (int k = 0; k < rate; ++k) {
        const auto a = static_cast<int64_t>(response(rng));
        const auto b = static_cast<int64_t>(service(rng));
        const auto c = static_cast<int64_t>(commit(rng));
        resp.Record(a);
        serv.Record(b);
        comm.Record(c);
      }
      r.response.Merge(resp);
      r.service.Merge(serv);
      r.commit.Merge(comm);
      report::Second sec;
      sec.unix_s = 1'700'000'000 + s;
      sec.offered = sec.sent = sec.accepted = sec.committed = static_cast<uint64_t>(rate);
      sec.response = report::SparseHistogram::Of(resp);
      sec.service = report::SparseHistogram::Of(serv);
      sec.commit = report::SparseHistogram::Of(comm);
      r.series.push_back(std::move(sec));
    }
    r.counters.offered = r.counters.sent = r.counters.accepted = r.counters.committed =
        uint64_t{static_cast<uint64_t>(rate)} * seconds;
    std::ofstream(dir + "/shard-" + std::to_string(i) + ".json")
        << (indented ? report::RunToJson(r).dump(2) + "\n" : report::RunJson(r, true));
  }
  return 0;
}
