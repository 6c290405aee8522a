#include "bench/pool_maker.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "common/sha256.h"
#include "report/recorder.h"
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

std::string Letters(std::mt19937_64& rng, size_t n) {
  std::string s(n, 'a');
  for (char& ch : s) ch = types::kNormLetters[rng() % types::kNormLetters.size()];
  return s;
}

std::string Errno(int err) { return std::strerror(err); }

// The temporary file and its mapping; removed unless Keep was called.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (map_ != nullptr) munmap(map_, size_);
    if (fd_ >= 0) close(fd_);
    if (created_ && !kept_) unlink(path_.c_str());
  }
  // Creates the file with `size` bytes reserved and maps it; the error names `what`.
  common::Error Create(size_t size, const std::string& what) {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) return common::Error::New("cannot write " + what + ": " + Errno(errno));
    created_ = true;
    if (const int err = posix_fallocate(fd_, 0, static_cast<off_t>(size)); err != 0) {
      return common::Error::New("cannot write " + what + ": " + Errno(err));
    }
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) return common::Error::New("cannot write " + what + ": " + Errno(errno));
    map_ = static_cast<char*>(map);
    size_ = size;
    return {};
  }
  // Writes the mapping's pages and the file to disk.
  common::Error Sync(const std::string& what) {
    if (msync(map_, size_, MS_SYNC) != 0 || fsync(fd_) != 0) {
      return common::Error::New("cannot write " + what + ": " + Errno(errno));
    }
    return {};
  }
  void Keep() { kept_ = true; }
  char* map() const { return map_; }
  const std::string& path() const { return path_; }

 private:
  const std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
  char* map_ = nullptr;
  size_t size_ = 0;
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

common::Result<PoolMade> MakePool(const PoolSpec& spec,
                                  const std::vector<common::crypto::PrivKeyPtr>& keys,
                                  const std::atomic<bool>& stop,
                                  const std::function<void(uint64_t done)>& progress,
                                  std::chrono::nanoseconds progress_every) {
  using R = common::Result<PoolMade>;
  const int64_t begin = report::NowNs();
  const std::string what = "the pool " + spec.path;
  if (!spec.replace && std::filesystem::exists(spec.path)) {
    return R{{}, common::Error::New(spec.path + " already exists (--force replaces it)")};
  }
  PoolMade made;
  PoolHeader& h = made.header;
  h.workload = "norm";
  h.count = spec.count;
  h.created_unix_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  h.expire = spec.expire;
  h.value_size = static_cast<uint64_t>(spec.value_size);
  h.shard_index = static_cast<uint32_t>(spec.shard.index);
  h.shard_count = static_cast<uint32_t>(spec.shard.count);
  for (const auto& key : keys) h.pubkeys.push_back(key->PubKey()->Bytes());
  const size_t longest = MaxNormWriteBytes(spec.value_size, spec.expire, h.pubkeys[0].size());
  h.stride = PoolStride(longest);
  const std::string header = h.Encode();
  const uint64_t body = header.size() + h.count * h.stride;

  TempFile file(spec.path + ".tmp." + std::to_string(getpid()));
  if (common::Error err = file.Create(body + kChecksumBytes, what); err) return R{{}, err};
  std::memcpy(file.map(), header.data(), header.size());

  made.threads = spec.threads > 0
                     ? spec.threads
                     : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> too_long{false};
  const auto sign = [&](int index) {
    std::seed_seq seed{static_cast<uint64_t>(std::random_device{}()),
                       static_cast<uint64_t>(std::random_device{}()), static_cast<uint64_t>(index),
                       static_cast<uint64_t>(report::NowNs())};
    std::mt19937_64 rng(seed);
    std::string bytes;
    while (!stop.load(std::memory_order_relaxed)) {
      const uint64_t from = next.fetch_add(kChunk);
      if (from >= h.count) return;
      const uint64_t to = std::min(h.count, from + kChunk);
      for (uint64_t i = from; i < to; ++i) {
        const std::string key = Letters(rng, types::kNormKeyLetters);
        const std::string value = Letters(rng, static_cast<size_t>(spec.value_size));
        types::Transaction tx = types::NormWrite(key, value, static_cast<int64_t>(rng() >> 1));
        tx.set_expire(spec.expire);
        const size_t k = i % keys.size();
        const std::string unsigned_bytes =
            types::Sign(&tx, types::kNormSignType, *keys[k], h.pubkeys[k]);
        bytes.clear();
        types::EncodeAppend(tx, &bytes);
        if (bytes.size() > longest) {
          too_long = true;
          return;
        }
        char* record = file.map() + header.size() + i * h.stride;
        const common::Digest256 hash = common::Sha256Digest(unsigned_bytes);
        std::memcpy(record, hash.data(), hash.size());
        PutLength(record + 32, static_cast<uint32_t>(bytes.size()));
        std::memcpy(record + kRecordHeadBytes, bytes.data(), bytes.size());
      }
      done.fetch_add(to - from, std::memory_order_relaxed);
    }
  };
  const int64_t signing_from = report::NowNs();
  std::vector<std::thread> threads;
  for (int i = 0; i < made.threads; ++i) threads.emplace_back(sign, i);
  int64_t last_report = signing_from;
  while (done.load() < h.count && !stop.load() && !too_long.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t now = report::NowNs();
    if (progress_every.count() > 0 && now - last_report >= progress_every.count()) {
      last_report = now;
      progress(done.load());
    }
  }
  for (std::thread& t : threads) t.join();
  made.signing_s = static_cast<double>(report::NowNs() - signing_from) / 1e9;
  if (too_long) {
    return R{
        {},
        common::Error::New("cannot write " + what + ": a write came out longer than its record")};
  }
  if (stop) {
    made.interrupted = true;
    return R{std::move(made), {}};
  }
  const common::Digest256 sum =
      common::Sha256Digest(std::string_view(file.map(), static_cast<size_t>(body)));
  std::memcpy(file.map() + body, sum.data(), sum.size());
  if (common::Error err = file.Sync(what); err) return R{{}, err};
  if (common::Error err = Publish(file.path(), spec.path, spec.replace); err) return R{{}, err};
  file.Keep();
  SyncFolder(spec.path);
  made.total_s = static_cast<double>(report::NowNs() - begin) / 1e9;
  return R{std::move(made), {}};
}

}  // namespace bench
