#include "manual/roff.h"

#include <cstdint>
#include <cstdio>

#include "common/quote.h"

namespace manual {

std::string Roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<uint8_t>(c) >= 0x80) {
      // A byte that starts no whole UTF-8 sequence stands for U+FFFD.
      char32_t cp = 0xfffd;
      const size_t len = common::DecodeUtf8(text.substr(i), &cp);
      i += len == 0 ? 1 : len;
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\[u%04X]", static_cast<unsigned>(len == 0 ? 0xfffd : cp));
      out += buf;
      line_start = false;
      continue;
    }
    ++i;
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = false;
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string FlagTag(const common::FlagDoc& flag) {
  std::string tag = "\\fB" + Roff("--" + std::string(flag.name)) + "\\fR";
  if (flag.value.empty()) return tag;
  const bool attached = flag.value.front() == '[' || flag.value.front() == '=';
  return tag + (attached ? "" : " ") + "\\fI" + Roff(flag.value) + "\\fR";
}

std::string FlagItems(std::span<const common::FlagDoc> flags) {
  std::string out;
  for (const common::FlagDoc& f : flags) {
    if (f.hidden) continue;
    if (!f.section.empty()) out += ".PP\n\\fI" + Roff(f.section) + ":\\fR\n";
    out += ".TP\n" + FlagTag(f) + "\n" + Roff(f.help) + "\n";
  }
  return out;
}

}  // namespace manual
