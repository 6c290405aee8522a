#include "bench/pool_maker.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/write_draw.h"
#include "common/sha256.h"
#include "report/model/recorder.h"
#include "types/codec.h"
#include "types/norm_write.h"
#include "types/sign.h"

namespace bench {
namespace {

// The longest DER form of a secp256k1 signature: two 33-byte integers and their headers.
constexpr size_t kMaxDerSignature = 72;
// Records a thread claims at a time: few enough that the threads finish together, enough that
// the shared counter is touched rarely.
constexpr uint64_t kChunk = 256;

std::string Errno(int err) { return std::strerror(err); }

// The temporary file; removed unless Keep was called.
class TempFile {
 public:
  TempFile(std::string path, std::string what) : path_(std::move(path)), what_(std::move(what)) {}
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (created_ && !kept_) unlink(path_.c_str());
  }
  // Creates the file with `size` bytes reserved, so that a full disk fails here.
  common::Error Create(uint64_t size) {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) return Failed(errno);
    created_ = true;
    if (const int err = posix_fallocate(fd_, 0, static_cast<off_t>(size)); err != 0) {
      return Failed(err);
    }
    return {};
  }
  // Writes `bytes` at `offset`. Thread-safe.
  common::Error Write(std::string_view bytes, uint64_t offset) const {
    while (!bytes.empty()) {
      const ssize_t n = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Failed(n < 0 ? errno : EIO);
      bytes.remove_prefix(static_cast<size_t>(n));
      offset += static_cast<uint64_t>(n);
    }
    return {};
  }
  // The SHA-256 of the first `size` bytes, read back through a mapping of the page cache.
  common::Result<common::Digest256> Sum(uint64_t size) const {
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, 0);
    if (map == MAP_FAILED) return {{}, Failed(errno)};
    const common::Digest256 sum =
        common::Sha256Digest(std::string_view(static_cast<const char*>(map), size));
    munmap(map, size);
    return {sum, {}};
  }
  common::Error Sync() const { return fsync(fd_) == 0 ? common::Error() : Failed(errno); }
  void Keep() { kept_ = true; }
  const std::string& path() const { return path_; }

 private:
  common::Error Failed(int err) const {
    return common::Error::New("cannot write " + what_ + ": " + Errno(err));
  }

  const std::string path_;
  const std::string what_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

// Renames `from` to `to`, refusing an existing `to` unless `replace`.
common::Error Publish(const std::string& from, const std::string& to, bool replace) {
  int rc = 0;
  if (replace) {
    rc = rename(from.c_str(), to.c_str());
  } else {
    rc = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a hard link never replaces either.
      rc = link(from.c_str(), to.c_str());
      if (rc == 0) unlink(from.c_str());
    }
  }
  if (rc == 0) return {};
  if (errno == EEXIST) {
    return common::Error::New(to + " already exists (--force replaces it)");
  }
  return common::Error::New("cannot write the pool " + to + ": " + Errno(errno));
}

// Syncs the folder of `path`, so that the rename is on disk too. Best effort.
void SyncFolder(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The processor time of the calling thread.
int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void PutLength(char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

size_t MaxNormWriteBytes(int64_t value_size, int64_t expire, size_t pubkey_bytes) {
  types::Transaction tx =
      types::NormWrite(std::string(types::kNormKeyLetters, 'a'),
                       std::string(static_cast<size_t>(value_size), 'a'), INT64_MAX);
  tx.set_expire(expire);
  types::Signature* sig = tx.mutable_signature();
  sig->set_ty(types::kNormSignType);
  sig->set_pubkey(std::string(pubkey_bytes, '\xff'));
  sig->set_signature(std::string(kMaxDerSignature, '\xff'));
  return static_cast<size_t>(types::Size(tx));
}

common::Result<PoolMade> MakePool(const PoolOrder& order,
                                  const std::vector<common::crypto::PrivKeyPtr>& keys,
                                  const std::atomic<bool>& stop,
                                  const std::function<void(uint64_t done)>& progress,
                                  std::chrono::nanoseconds progress_every) {
  using R = common::Result<PoolMade>;
  const int64_t begin = report::NowNs();
  const std::string what = "the pool " + order.path;
  if (!order.replace && std::filesystem::exists(order.path)) {
    return R{{}, common::Error::New(order.path + " already exists (--force replaces it)")};
  }
  PoolMade made;
  PoolHeader& h = made.header;
  h.workload = "norm";
  h.count = order.count;
  h.created_unix_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  h.expire = order.expire;
  h.value_size = static_cast<uint64_t>(order.value_size);
  h.shard_index = static_cast<uint32_t>(order.shard.index);
  h.shard_count = static_cast<uint32_t>(order.shard.count);
  h.seed = order.seed;
  h.key_choice = order.key_choice;
  for (const auto& key : keys) h.pubkeys.push_back(key->PubKey()->Bytes());
  std::optional<KeyPicker> picker;
  if (order.key_choice.keyed()) picker.emplace(order.key_choice, order.seed);
  const size_t longest = MaxNormWriteBytes(order.value_size, order.expire, h.pubkeys[0].size());
  h.stride = PoolStride(longest);
  const std::string header = h.Encode();
  const uint64_t body = header.size() + h.count * h.stride;

  TempFile file(order.path + ".tmp." + std::to_string(getpid()), what);
  if (common::Error err = file.Create(body + kChecksumBytes); err) return R{{}, err};
  if (common::Error err = file.Write(header, 0); err) return R{{}, err};

  made.threads = order.threads > 0
                     ? order.threads
                     : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> done{0};
  std::atomic<int64_t> cpu_ns{0};
  std::mutex failed_mu;
  common::Error failed;  // guarded by failed_mu: the first failure of a thread
  std::atomic<bool> failing{false};
  const auto fail = [&](common::Error err) {
    std::lock_guard<std::mutex> lock(failed_mu);
    if (!failed) failed = std::move(err);
    failing = true;
  };
  const auto sign = [&] {
    struct CpuTime {
      std::atomic<int64_t>* total;
      ~CpuTime() { total->fetch_add(ThreadCpuNs()); }
    } cpu_time{&cpu_ns};
    std::string bytes;
    // A chunk's records are made here and written with one call: writing them through a
    // mapping of the file instead cost a page fault every 17 records, 7% of a signature here.
    std::string chunk(kChunk * h.stride, '\0');
    while (!stop.load(std::memory_order_relaxed) && !failing.load(std::memory_order_relaxed)) {
      const uint64_t from = next.fetch_add(kChunk);
      if (from >= h.count) return;
      const uint64_t to = std::min(h.count, from + kChunk);
      for (uint64_t i = from; i < to; ++i) {
        const DrawnWrite w = DrawWrite(picker ? &*picker : nullptr, order.seed,
                                       ArrivalNumber(order.shard.index, order.shard.count, i),
                                       static_cast<size_t>(order.value_size));
        types::Transaction tx = types::NormWrite(w.key, w.value, w.nonce);
        tx.set_expire(order.expire);
        const size_t k = i % keys.size();
        const std::string unsigned_bytes =
            types::Sign(&tx, types::kNormSignType, *keys[k], h.pubkeys[k]);
        bytes.clear();
        types::EncodeAppend(tx, &bytes);
        if (bytes.size() > longest) {
          fail(common::Error::New("cannot write " + what +
                                  ": a write came out longer than its record"));
          return;
        }
        char* record = chunk.data() + (i - from) * h.stride;
        const common::Digest256 hash = common::Sha256Digest(unsigned_bytes);
        std::memcpy(record, hash.data(), hash.size());
        PutLength(record + 32, static_cast<uint32_t>(bytes.size()));
        std::memcpy(record + kRecordHeadBytes, bytes.data(), bytes.size());
        std::memset(record + kRecordHeadBytes + bytes.size(), 0,
                    h.stride - kRecordHeadBytes - bytes.size());
      }
      const std::string_view records(chunk.data(), (to - from) * h.stride);
      if (common::Error err = file.Write(records, header.size() + from * h.stride); err) {
        fail(std::move(err));
        return;
      }
      done.fetch_add(to - from, std::memory_order_relaxed);
    }
  };
  const int64_t signing_from = report::NowNs();
  std::vector<std::thread> threads;
  for (int i = 0; i < made.threads; ++i) threads.emplace_back(sign);
  int64_t last_report = signing_from;
  while (done.load() < h.count && !stop.load() && !failing.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t now = report::NowNs();
    if (progress_every.count() > 0 && now - last_report >= progress_every.count()) {
      last_report = now;
      progress(done.load());
    }
  }
  for (std::thread& t : threads) t.join();
  made.signing_s = static_cast<double>(report::NowNs() - signing_from) / 1e9;
  made.signing_cpu_s = static_cast<double>(cpu_ns.load()) / 1e9;
  if (failed) return R{{}, failed};
  if (stop) {
    made.interrupted = true;
    return R{std::move(made), {}};
  }
  const common::Result<common::Digest256> sum = file.Sum(body);
  if (sum.err) return R{{}, sum.err};
  const std::string_view sum_bytes(reinterpret_cast<const char*>(sum.value.data()),
                                   sum.value.size());
  if (common::Error err = file.Write(sum_bytes, body); err) return R{{}, err};
  if (common::Error err = file.Sync(); err) return R{{}, err};
  if (common::Error err = Publish(file.path(), order.path, order.replace); err) return R{{}, err};
  file.Keep();
  SyncFolder(order.path);
  made.total_s = static_cast<double>(report::NowNs() - begin) / 1e9;
  return R{std::move(made), {}};
}

}  // namespace bench
