#include "manual/roff.h"

#include <cstdint>
#include <cstdio>

namespace manual {
namespace {

// The code point of the UTF-8 sequence at `text[*i]`, moving `*i` past it; U+FFFD for a byte
// that starts no whole sequence.
uint32_t NextCodePoint(std::string_view text, size_t* i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b = byte(*i);
  const size_t len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
  if (len == 1 || *i + len > text.size()) {
    ++*i;
    return 0xfffd;
  }
  uint32_t cp = b & (0x3f >> (len - 1));
  for (size_t k = 1; k < len; ++k) {
    if ((byte(*i + k) & 0xc0) != 0x80) {
      ++*i;
      return 0xfffd;
    }
    cp = (cp << 6) | (byte(*i + k) & 0x3f);
  }
  *i += len;
  return cp;
}

}  // namespace

std::string Roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<uint8_t>(c) >= 0x80) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\[u%04X]", NextCodePoint(text, &i));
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
