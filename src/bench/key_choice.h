// Which keys a run's writes and reads use: fresh random keys (the default), or a space of N
// keys, overwritten by writes and read by gets, chosen by a distribution:
//
//   uniform    every key alike
//   zipf:S     key i (from 0) with weight 1 / (i + 1)^S: key 0 the hottest (S > 0, at most 10)
//   hot:F/P    the first F of the keys (a fraction, at least one key) take P of the accesses,
//              the rest the others, each part uniform (0 < F < 1, 0 <= P <= 1)
//   latest     writes go through the space in order (arrival k writes key k mod N); a read of
//              arrival k reads key k - Z (mod N), Z zipfian with S = 0.99 from 1: the keys the
//              arrivals just before it wrote, the nearest most often
//
// The key of arrival k is a pure function of the choice, the run's seed and k (an
// ArrivalStream), so every shard, signer thread and pool maker picks the same key for it.
// Keys of the space have 20 letters, as the tool's random keys do: KeyName(i).
//
// Pure; a KeyPicker is immutable once made and may be shared by threads.
#ifndef CHAINPERF_BENCH_KEY_CHOICE_H_
#define CHAINPERF_BENCH_KEY_CHOICE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bench/arrival_stream.h"

namespace bench {

enum class KeyDist { kUniform, kZipf, kHot, kLatest };

struct KeyChoice {
  uint64_t space = 0;  // the keys of the space; 0: fresh random keys, no space
  KeyDist dist = KeyDist::kUniform;
  double zipf_s = 0.99;               // zipf's S (latest's is 0.99)
  double hot_keys = 0;                // hot's F
  double hot_share = 0;               // hot's P
  std::string dist_text = "uniform";  // as KeyDistText writes it

  bool keyed() const { return space > 0; }
  friend bool operator==(const KeyChoice&, const KeyChoice&) = default;
};

// The most keys a space may have.
inline constexpr uint64_t kMaxKeySpace = 1'000'000'000'000;

// The distribution of `text` ("uniform", "zipf:0.99", "hot:0.1/0.9", "latest") with its
// parameters, its text written back in one form (numbers with 6 significant digits, and the
// parameters read back from that text, so the text says exactly what is drawn); the space is
// left at 0. Nothing for any other text.
std::optional<KeyChoice> ParseKeyDist(std::string_view text);

// The two flags of a key choice, --key-space N and --key-dist DIST, as every command that
// takes them reads them: the space of `text` (1 to kMaxKeySpace), and the distribution of `text`
// set in `choice`, its space kept (false, `choice` unchanged, for a text that is none).
std::optional<uint64_t> ParseKeySpace(std::string_view text);
[[nodiscard]] bool SetKeyDist(std::string_view text, KeyChoice* choice);
// What their values must be, in their error lines.
inline constexpr std::string_view kKeySpaceNeed = "a count from 1 to 1000000000000";
inline constexpr std::string_view kKeyDistNeed =
    "uniform, zipf:S with 0 < S <= 10, hot:F/P with 0 < F < 1 and 0 <= P <= 1, or latest";

// "zipf:0.99 over 1000 keys"; empty for fresh random keys. The form the run's record and the
// pool's header carry.
std::string KeyChoiceText(const KeyChoice& choice);
// The choice of a KeyChoiceText; nothing when it is not one (empty gives fresh keys).
std::optional<KeyChoice> ParseKeyChoiceText(std::string_view text);

// The 20-letter name of key `index` of a space: "ks" and the index in base 52 over
// types::kNormLetters, most significant first, padded with the first letter.
std::string KeyName(uint64_t index);

// Ranks 1..n with P(r) proportional to r^-s: rejection-inversion sampling (Hörmann and
// Derflinger, 1996), constant time and memory for any n. REQUIRES: n >= 1, s > 0.
class ZipfSampler {
 public:
  ZipfSampler(uint64_t n, double s);
  uint64_t Sample(ArrivalStream& draws) const;

 private:
  double H(double x) const;
  double HIntegral(double x) const;
  double HIntegralInverse(double x) const;

  uint64_t n_;
  double s_;
  double h_integral_x1_;
  double h_integral_n_;
  double threshold_;
};

class KeyPicker {
 public:
  // REQUIRES: choice.keyed().
  KeyPicker(const KeyChoice& choice, uint64_t seed);

  // The index of the key that arrival k writes, or reads.
  uint64_t WriteKey(uint64_t k) const;
  uint64_t ReadKey(uint64_t k) const;

 private:
  uint64_t Draw(uint64_t k) const;

  KeyChoice choice_;
  uint64_t seed_;
  uint64_t hot_ = 0;  // hot: the keys of the hot part
  std::optional<ZipfSampler> zipf_;
};

}  // namespace bench

#endif  // CHAINPERF_BENCH_KEY_CHOICE_H_
