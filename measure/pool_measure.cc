// The figures of pools (measure/measure_pool.sh runs it):
//   pool_measure sign SECONDS   one thread's types::Sign of norm writes, for SECONDS: the
//                               reference of the pool's signing throughput
//   pool_measure load FILE [cold]
//                               the time to open a pool as bench does (map, check whole) and
//                               the process's memory after it and after taking every record as
//                               a run would; `cold` first drops the file's pages from the page
//                               cache, so the load reads the disk
// Each prints one line of JSON.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "bench/keys.h"
#include "bench/pool.h"
#include "bench/pool_requests.h"
#include "report/model/recorder.h"
#include "types/norm_write.h"
#include "types/sign.h"

namespace {

const char kKey[] = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

// kB of a line of /proc/self/status ("RssAnon:", ...).
long StatusKb(const std::string& name) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

std::string Memory() {
  std::ostringstream out;
  out << "{\"rss_kb\":" << StatusKb("VmRSS") << ",\"rss_anon_kb\":" << StatusKb("RssAnon")
      << ",\"rss_file_kb\":" << StatusKb("RssFile") << "}";
  return out.str();
}

int Sign(double seconds) {
  const auto key = bench::LoadKeys("", kKey, 1, {}).keys.at(0);
  const std::string pubkey = key->PubKey()->Bytes();
  std::mt19937_64 rng(1);
  // The writes are built before the clock: only Sign is timed.
  std::vector<types::Transaction> writes;
  for (int i = 0; i < 4096; ++i) {
    writes.push_back(types::NormWrite(std::string(20, 'a' + i % 26), std::string(20, 'b'),
                                      static_cast<int64_t>(rng() >> 1)));
  }
  const int64_t cpu_from = ThreadCpuNs();
  const int64_t from = report::NowNs();
  const int64_t until = from + static_cast<int64_t>(seconds * 1e9);
  uint64_t n = 0;
  int64_t now = from;
  while (now < until) {
    for (int i = 0; i < 64; ++i, ++n) {
      types::Sign(&writes[n % writes.size()], types::kNormSignType, *key, pubkey);
    }
    now = report::NowNs();
  }
  const double cpu_s = (ThreadCpuNs() - cpu_from) / 1e9;
  std::printf("{\"signed\":%lu,\"seconds\":%.3f,\"per_second\":%.1f,\"cpu_seconds\":%.3f}\n",
              static_cast<unsigned long>(n), (now - from) / 1e9, n / ((now - from) / 1e9), cpu_s);
  return 0;
}

int Load(const std::string& path, bool cold) {
  if (cold) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    close(fd);
  }
  const std::string before = Memory();
  const int64_t from = report::NowNs();
  auto pool = bench::Pool::Open(path);
  const int64_t loaded = report::NowNs();
  if (pool.err) {
    std::fprintf(stderr, "%s\n", pool.err.str().c_str());
    return 1;
  }
  const std::string after_load = Memory();
  // Every record taken as a run takes them.
  bench::PoolRequests source(pool.value, {0, 1});
  bench::Request r;
  uint64_t bytes = 0;
  for (uint64_t i = 0; i < pool.value->count(); ++i) {
    source.TryTake(i, &r);
    bytes += r.bytes.size();
  }
  const int64_t taken = report::NowNs();
  std::printf(
      "{\"count\":%lu,\"file_bytes\":%lu,\"cold\":%s,\"load_seconds\":%.3f,"
      "\"take_all_seconds\":%.3f,\"request_bytes\":%lu,\"before\":%s,\"after_load\":%s,"
      "\"after_taking_all\":%s}\n",
      static_cast<unsigned long>(pool.value->count()),
      static_cast<unsigned long>(pool.value->header().file_bytes()), cold ? "true" : "false",
      (loaded - from) / 1e9, (taken - loaded) / 1e9, static_cast<unsigned long>(bytes),
      before.c_str(), after_load.c_str(), Memory().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "sign" && argc == 3) return Sign(std::stod(argv[2]));
  if (mode == "load" && (argc == 3 || argc == 4)) {
    return Load(argv[2], argc == 4 && std::string(argv[3]) == "cold");
  }
  std::fprintf(stderr, "usage: pool_measure sign SECONDS | load FILE [cold]\n");
  return 2;
}
