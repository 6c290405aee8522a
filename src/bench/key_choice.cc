#include "bench/key_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/values.h"
#include "types/norm_write.h"

namespace bench {
namespace {

constexpr std::string_view kOver = " over ";
constexpr std::string_view kKeys = " keys";

// `v` with 6 significant digits, read back: the value its text names.
std::optional<double> Rounded(double v, std::string* text) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  *text = buf;
  return common::ParseReal(*text);
}

// log1p(x) / x, and (exp(x) - 1) / x, exact near 0.
double Helper1(double x) {
  return std::abs(x) > 1e-8 ? std::log1p(x) / x : 1 - x * (0.5 - x * (1.0 / 3 - 0.25 * x));
}
double Helper2(double x) {
  return std::abs(x) > 1e-8 ? std::expm1(x) / x : 1 + x * 0.5 * (1 + x / 3 * (1 + 0.25 * x));
}

}  // namespace

std::optional<KeyChoice> ParseKeyDist(std::string_view text) {
  KeyChoice c;
  if (text == "uniform") return c;
  if (text == "latest") {
    c.dist = KeyDist::kLatest;
    c.dist_text = "latest";
    return c;
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(0, colon);
  const std::string_view args = text.substr(colon + 1);
  std::string a, b;
  if (name == "zipf") {
    const std::optional<double> s = common::ParseReal(args);
    if (!s || !(*s > 0) || *s > 10) return std::nullopt;
    const std::optional<double> r = Rounded(*s, &a);
    if (!r || !(*r > 0)) return std::nullopt;
    c.dist = KeyDist::kZipf;
    c.zipf_s = *r;
    c.dist_text = "zipf:" + a;
    return c;
  }
  if (name == "hot") {
    const size_t slash = args.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::optional<double> f = common::ParseReal(args.substr(0, slash));
    const std::optional<double> p = common::ParseReal(args.substr(slash + 1));
    if (!f || !p || !(*f > 0 && *f < 1) || !(*p >= 0 && *p <= 1)) return std::nullopt;
    const std::optional<double> rf = Rounded(*f, &a);
    const std::optional<double> rp = Rounded(*p, &b);
    if (!rf || !rp || !(*rf > 0 && *rf < 1)) return std::nullopt;
    c.dist = KeyDist::kHot;
    c.hot_keys = *rf;
    c.hot_share = *rp;
    c.dist_text = "hot:" + a + "/" + b;
    return c;
  }
  return std::nullopt;
}

std::optional<uint64_t> ParseKeySpace(std::string_view text) {
  const std::optional<int64_t> n = common::ParseCount(text, 1, static_cast<int64_t>(kMaxKeySpace));
  if (!n) return std::nullopt;
  return static_cast<uint64_t>(*n);
}

bool SetKeyDist(std::string_view text, KeyChoice* choice) {
  std::optional<KeyChoice> c = ParseKeyDist(text);
  if (!c) return false;
  c->space = choice->space;
  *choice = std::move(*c);
  return true;
}

std::string KeyChoiceText(const KeyChoice& choice) {
  if (!choice.keyed()) return "";
  return choice.dist_text + std::string(kOver) + std::to_string(choice.space) + std::string(kKeys);
}

std::optional<KeyChoice> ParseKeyChoiceText(std::string_view text) {
  if (text.empty()) return KeyChoice{};
  const size_t over = text.find(kOver);
  if (over == std::string_view::npos || !text.ends_with(kKeys)) return std::nullopt;
  std::optional<KeyChoice> c = ParseKeyDist(text.substr(0, over));
  const std::string_view n =
      text.substr(over + kOver.size(), text.size() - over - kOver.size() - kKeys.size());
  const std::optional<int64_t> space = common::ParseCount(n, 1, static_cast<int64_t>(kMaxKeySpace));
  if (!c || !space) return std::nullopt;
  c->space = static_cast<uint64_t>(*space);
  return c;
}

std::string KeyName(uint64_t index) {
  const std::string_view letters = types::kNormLetters;
  std::string name(types::kNormKeyLetters, letters[0]);
  name[0] = 'k';
  name[1] = 's';
  for (size_t at = name.size(); index > 0 && at > 2; index /= letters.size()) {
    name[--at] = letters[index % letters.size()];
  }
  return name;
}

ZipfSampler::ZipfSampler(uint64_t n, double s) : n_(n), s_(s) {
  h_integral_x1_ = HIntegral(1.5) - 1;
  h_integral_n_ = HIntegral(static_cast<double>(n_) + 0.5);
  threshold_ = 2 - HIntegralInverse(HIntegral(2.5) - H(2));
}

double ZipfSampler::H(double x) const { return std::exp(-s_ * std::log(x)); }

double ZipfSampler::HIntegral(double x) const {
  const double log_x = std::log(x);
  return Helper2((1 - s_) * log_x) * log_x;
}

double ZipfSampler::HIntegralInverse(double x) const {
  double t = x * (1 - s_);
  if (t < -1) t = -1;  // rounding only: the argument is never below -1 in exact arithmetic
  return std::exp(Helper1(t) * x);
}

uint64_t ZipfSampler::Sample(ArrivalStream& draws) const {
  for (;;) {
    const double u = h_integral_n_ + draws.Uniform() * (h_integral_x1_ - h_integral_n_);
    const double x = HIntegralInverse(u);
    double kd = std::floor(x + 0.5);
    kd = std::clamp(kd, 1.0, static_cast<double>(n_));
    const uint64_t k = static_cast<uint64_t>(kd);
    if (kd - x <= threshold_ || u >= HIntegral(kd + 0.5) - H(kd)) return k;
  }
}

KeyPicker::KeyPicker(const KeyChoice& choice, uint64_t seed) : choice_(choice), seed_(seed) {
  switch (choice_.dist) {
    case KeyDist::kZipf:
      zipf_.emplace(choice_.space, choice_.zipf_s);
      break;
    case KeyDist::kLatest:
      zipf_.emplace(choice_.space, 0.99);
      break;
    case KeyDist::kHot:
      hot_ = std::clamp<uint64_t>(
          static_cast<uint64_t>(std::llround(choice_.hot_keys * choice_.space)), 1, choice_.space);
      break;
    case KeyDist::kUniform:
      break;
  }
}

uint64_t KeyPicker::Draw(uint64_t k) const {
  ArrivalStream draws(seed_, DrawPurpose::kKey, k);
  switch (choice_.dist) {
    case KeyDist::kUniform:
      return draws.Below(choice_.space);
    case KeyDist::kZipf:
      return zipf_->Sample(draws) - 1;
    case KeyDist::kHot: {
      const bool hot = draws.Uniform() < choice_.hot_share || hot_ == choice_.space;
      return hot ? draws.Below(hot_) : hot_ + draws.Below(choice_.space - hot_);
    }
    case KeyDist::kLatest: {
      const uint64_t back = zipf_->Sample(draws) % choice_.space;
      return (k % choice_.space + choice_.space - back) % choice_.space;
    }
  }
  return 0;
}

uint64_t KeyPicker::WriteKey(uint64_t k) const {
  if (choice_.dist == KeyDist::kLatest) return k % choice_.space;
  return Draw(k);
}

uint64_t KeyPicker::ReadKey(uint64_t k) const { return Draw(k); }

}  // namespace bench
