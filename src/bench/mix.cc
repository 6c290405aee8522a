/*
 * Turns the text of a workload mix into weighted entries and back, and draws an entry for each
 * arrival. ParseMix stores the text MixText writes, so spellings such as 2.50 and 2.5 compare
 * equal. MixPicker keeps running sums of the weights, and Pick searches them.
 */
#include "bench/mix.h"

#include <algorithm>
#include <charconv>

#include "bench/arrival_stream.h"
#include "common/values.h"

namespace bench {

std::optional<size_t> Mix::Find(std::string_view workload) const {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].workload == workload) return i;
  }
  return std::nullopt;
}

std::optional<Mix> ParseMix(std::string_view text) {
  Mix mix;
  std::vector<std::string> seen;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    const std::string name(part.substr(0, eq));
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
      return std::nullopt;
    }
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return std::nullopt;
    // Noted before the weight is read, so a name given with weight 0 still may not come again.
    seen.push_back(name);
    const std::optional<double> w = common::ParseReal(part.substr(eq + 1));
    if (!w || *w < 0 || *w > 1e15) return std::nullopt;
    if (*w > 0) mix.entries.push_back({name, *w});
    if (comma == std::string_view::npos) break;
    // After a trailing comma the rest is empty, and the next turn refuses it for want of a '='.
    text = text.substr(comma + 1);
  }
  if (mix.entries.empty()) return std::nullopt;
  mix.text = MixText(mix.entries);
  return mix;
}

std::string MixText(const std::vector<MixEntry>& entries) {
  std::string out;
  for (const MixEntry& e : entries) {
    char w[32];
    const std::to_chars_result r = std::to_chars(w, w + sizeof w, e.weight);  // shortest
    out += (out.empty() ? "" : ",") + e.workload + "=" + std::string(w, r.ptr);
  }
  return out;
}

MixPicker::MixPicker(const Mix& mix, uint64_t seed) : seed_(seed) {
  double sum = 0;
  for (const MixEntry& e : mix.entries) bounds_.push_back(sum += e.weight);
}

size_t MixPicker::Pick(uint64_t k) const {
  ArrivalStream draws(seed_, DrawPurpose::kWorkload, k);
  const double u = draws.Uniform() * bounds_.back();
  // The first bound above u: weights 70, 25 and 5 give bounds 70, 95 and 100, so u = 80 picks
  // entry 1, and so does u = 70 exactly.
  const size_t i =
      static_cast<size_t>(std::upper_bound(bounds_.begin(), bounds_.end(), u) - bounds_.begin());
  // Should rounding bring u up to the last bound, the search ends past it; the last entry is taken
  // then.
  return std::min(i, bounds_.size() - 1);
}

}  // namespace bench
