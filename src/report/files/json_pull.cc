/*
 * Reads JSON one value at a time from a stream or from text already in memory, without building a
 * tree. All reading goes through one window of unread bytes, which is refilled on demand; a stack
 * of awaited closing brackets and a flag for "no member yet" are the only memory of the structure.
 * The caller peeks at the kind of the next value, then reads, enters or skips it, and steps
 * through lists and objects until there is no further member. The first error sticks and ends such
 * loops, so a caller may check for it after a loop rather than after each step. Numbers come back
 * as raw text, for the converters at the end to turn into integers or doubles.
 */
#include "report/files/json_pull.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/quote.h"

namespace report {
namespace {

// Read from a stream this much at a time; a report's longest line is far shorter.
constexpr size_t kChunk = 256 * 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p as a number, or -1.
int Hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = HexValue(p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Appends the code point in one to four bytes: U+20AC falls in the three-byte case and gives E2 82
// AC. Surrogates are not checked here; Escape must refuse or combine them first.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The end of the number that starts at p (JSON's grammar), or nullptr when it is not one.
// Reads no further than `end`.
const char* NumberEnd(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  if (p < end && *p == '0') {
    // A leading zero ends the integer part, so "012" is read as the number 0 and the "1" left
    // behind is refused by whatever reads next.
    ++p;
  } else if (p < end && IsDigit(*p)) {
    while (p < end && IsDigit(*p)) ++p;
  } else {
    return nullptr;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !IsDigit(*p)) return nullptr;
    while (p < end && IsDigit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !IsDigit(*p)) return nullptr;
    while (p < end && IsDigit(*p)) ++p;
  }
  return p;
}

}  // namespace

// The window starts empty, so nothing is read from the stream until the first Fill.
JsonPull::JsonPull(std::istream& in) : in_(&in) {
  buffer_.resize(kChunk);
  base_ = pos_ = end_ = buffer_.data();
}

// With the end already marked, Fill never touches the stream or the buffer. The text is not copied
// and must outlive the reader.
JsonPull::JsonPull(std::string_view text)
    : pos_(text.data()), end_(text.data() + text.size()), base_(text.data()), at_end_(true) {}

// Makes at least n unread bytes available, or returns false when the input ends first; the shorter
// rest then stays readable. A refill moves the bytes and may reallocate the buffer, so pointers
// and views taken before the call must not be used after it.
bool JsonPull::Fill(size_t n) {
  while (static_cast<size_t>(end_ - pos_) < n && !at_end_) {
    // Keep the unread bytes, moved to the front, and read after them.
    const size_t kept = static_cast<size_t>(end_ - pos_);
    char* data = buffer_.data();
    // Counts the bytes about to be discarded, so that offset_ plus the distance from base_ to pos_
    // remains the position in the whole input.
    offset_ += static_cast<uint64_t>(pos_ - data);
    std::memmove(data, pos_, kept);
    if (buffer_.size() < kept + kChunk / 2) buffer_.resize(kept + kChunk);
    data = buffer_.data();
    in_->read(data + kept, static_cast<std::streamsize>(buffer_.size() - kept));
    const auto got = static_cast<size_t>(in_->gcount());
    // A short read is not yet the end: the loop asks again, and only a read that yields nothing
    // stops it.
    if (got == 0) at_end_ = true;
    base_ = pos_ = data;
    end_ = data + kept + got;
  }
  return static_cast<size_t>(end_ - pos_) >= n;
}

// Skips white space and returns the next byte without consuming it, or -1 at the end. The unsigned
// cast keeps a 0xFF byte (255) apart from that -1.
int JsonPull::NextCharSlow() {
  for (;;) {
    while (pos_ < end_ && IsSpace(*pos_)) ++pos_;
    if (pos_ < end_) return static_cast<unsigned char>(*pos_);
    if (!Fill(1)) return -1;
  }
}

// Keeps the first error only. Callers can therefore report a general complaint after Peek has
// failed without hiding the more exact one.
void JsonPull::Fail(std::string_view what) {
  if (!ok()) return;
  error_ = std::string(what) + ", at byte " +
           std::to_string(offset_ + static_cast<uint64_t>(pos_ - base_));
}

JsonPull::Kind JsonPull::Peek() {
  if (!ok()) return Kind::kNone;
  switch (NextChar()) {
    case '{':
      return Kind::kObject;
    case '[':
      return Kind::kArray;
    case '"':
      return Kind::kString;
    case 't':
      return Kind::kTrue;
    case 'f':
      return Kind::kFalse;
    case 'n':
      return Kind::kNull;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return Kind::kNumber;
    case -1:
      Fail("the text ends where a value should be");
      return Kind::kNone;
    default: {
      const unsigned char c = static_cast<unsigned char>(*pos_);
      char shown[8];
      std::snprintf(shown, sizeof shown, c >= 0x20 && c < 0x7F ? "'%c'" : "0x%02X", c);
      Fail(std::string("a value cannot start with ") + shown);
      return Kind::kNone;
    }
  }
}

// Expects pos_ on the opening bracket, as Peek leaves it. The depth limit also bounds the
// recursion in Skip.
void JsonPull::Push(char close) {
  if (open_.size() >= kMaxDepth) {
    return Fail("values nest more than " + std::to_string(kMaxDepth) + " deep");
  }
  ++pos_;
  open_.push_back(close);
  first_ = true;
}

void JsonPull::EnterObject() {
  if (Peek() != Kind::kObject) return Fail("an object should be here");
  Push('}');
}

void JsonPull::EnterArray() {
  if (Peek() != Kind::kArray) return Fail("a list should be here");
  Push(']');
}

// Returns the first character of the next member, unconsumed, or kNoMember after the closing
// bracket or an error. A closing bracket is accepted only before the comma is taken: in "[1,]" the
// "]" is returned as if it began a member, and the read of that value then fails.
int JsonPull::NextMember(char close) {
  const std::string_view inside = close == ']' ? "a list" : "an object";
  if (!ok()) return kNoMember;
  if (open_.empty() || open_.back() != close) {
    Fail("not in " + std::string(inside));
    return kNoMember;
  }
  int c = NextChar();
  if (c == close) {
    ++pos_;
    open_.pop_back();
    // The container just closed was itself a member of the one around it, which therefore needs a
    // comma next.
    first_ = false;
    return kNoMember;
  }
  if (!first_) {
    if (c != ',') {
      Fail(c < 0 ? "the text ends inside " + std::string(inside)
                 : std::string(inside) + " needs ',' or '" + close + "' here");
      return kNoMember;
    }
    ++pos_;
    c = NextChar();
  }
  first_ = false;
  return c;
}

bool JsonPull::NextElementSlow() { return NextMember(']') != kNoMember; }

// False means either that the object closed or that reading failed; ok() tells which. On true, the
// colon is consumed and the value comes next.
bool JsonPull::NextKey(std::string* key) {
  const int c = NextMember('}');
  if (c == kNoMember) return false;
  if (c != '"') {
    Fail(c < 0 ? "the text ends inside an object" : "an object needs a key here");
    return false;
  }
  if (!ReadString(key)) return false;
  if (const int colon = NextChar(); colon != ':') {
    Fail(colon < 0 ? "the text ends inside an object" : "a key needs ':' after it");
    return false;
  }
  ++pos_;
  return true;
}

// Decodes the string into out, which is cleared first and may hold a partial text after a failure.
bool JsonPull::ReadString(std::string* out) {
  out->clear();
  if (Peek() != Kind::kString) {
    Fail("a text should be here");
    return false;
  }
  ++pos_;
  for (;;) {
    // Runs of plain ASCII are appended in one go; quotes, backslashes, control characters and
    // bytes from 0x80 stop the run. pos_ must move past the run before Fill, or those bytes would
    // be kept and appended twice.
    const char* p = pos_;
    while (p < end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20 &&
           static_cast<unsigned char>(*p) < 0x80) {
      ++p;
    }
    out->append(pos_, p);
    pos_ = p;
    if (p == end_) {
      if (!Fill(1)) {
        Fail("the text ends inside a text");
        return false;
      }
      continue;
    }
    if (*p == '"') {
      ++pos_;
      return true;
    }
    if (static_cast<unsigned char>(*p) >= 0x80) {
      Fill(4);  // the longest sequence
      const std::string_view rest(pos_, static_cast<size_t>(end_ - pos_));
      char32_t r = 0;
      const size_t n = common::DecodeUtf8(rest, &r);
      if (n == 0) {
        // Short of a sequence and of the text's closing quote: the text was cut.
        Fail(rest.size() < 4 && rest.find('"') == std::string_view::npos
                 ? "the text ends inside a text"
                 : "a text is not UTF-8");
        return false;
      }
      out->append(pos_, n);
      pos_ += n;
      continue;
    }
    if (*p != '\\') {
      Fail("a text holds a control character");
      return false;
    }
    if (!Escape(out)) return false;
  }
}

// Starts with pos_ on the backslash and moves past the whole escape only on success. The result of
// Fill is ignored because most escapes are shorter than 12 bytes, so each case checks the length
// it needs.
bool JsonPull::Escape(std::string* out) {
  // Room for "\uD83D\uDE00", a surrogate pair.
  Fill(12);
  if (end_ - pos_ < 2) {
    Fail("the text ends inside a text");
    return false;
  }
  // The two tables run in parallel: "n" is at index 5 of the first, and index 5 of the second is
  // the line feed.
  static constexpr std::string_view kEscaped = "\"\\/bfnrt";
  static constexpr std::string_view kDecoded = "\"\\/\b\f\n\r\t";
  const char c = pos_[1];
  if (const size_t i = kEscaped.find(c); i != std::string_view::npos) {
    out->push_back(kDecoded[i]);
    pos_ += 2;
    return true;
  }
  if (c == 'u' && end_ - pos_ < 6) {
    Fail("the text ends inside a text");
    return false;
  }
  if (c != 'u' || Hex4(pos_ + 2) < 0) {
    Fail("a text holds an unknown escape");
    return false;
  }
  uint32_t cp = static_cast<uint32_t>(Hex4(pos_ + 2));
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    Fail("a text holds a low surrogate alone");
    return false;
  }
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    const int low = end_ - pos_ >= 12 && pos_[6] == '\\' && pos_[7] == 'u' ? Hex4(pos_ + 8) : -1;
    if (low < 0xDC00 || low > 0xDFFF) {
      // Short of a pair and of the text's closing quote: the text was cut.
      const std::string_view rest(pos_ + 6, static_cast<size_t>(end_ - pos_ - 6));
      Fail(rest.size() < 6 && rest.find('"') == std::string_view::npos
               ? "the text ends inside a text"
               : "a text holds a high surrogate alone");
      return false;
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
    pos_ += 6;
  }
  pos_ += 6;
  AppendUtf8(cp, out);
  return true;
}

// A quick path for a pair written without spaces, such as "[12,345]". On false nothing is
// consumed, no error is set and a and b are untouched, so the caller can read the same list the
// general way.
bool JsonPull::TryUnsignedPair(uint64_t* a, uint64_t* b) {
  // "[" 19 digits "," 19 digits "]": at most 19 digits each, so that they cannot overflow.
  constexpr size_t kLongest = 41;
  if (!ok() ||
      (end_ - pos_ < static_cast<ptrdiff_t>(kLongest) && !Fill(kLongest) && pos_ == end_)) {
    return false;
  }
  const char* p = pos_;
  uint64_t v[2];
  for (int k = 0; k < 2; ++k) {
    if (p == end_ || *p != (k == 0 ? '[' : ',')) return false;
    ++p;
    const char* digits = p;
    uint64_t x = 0;
    while (p < end_ && IsDigit(*p) && p - digits < 19)
      x = x * 10 + static_cast<uint64_t>(*p++ - '0');
    // No digits, a leading zero or more than 19 digits: the general way says what it is.
    if (p == digits || (*digits == '0' && p - digits > 1) || (p < end_ && IsDigit(*p))) {
      return false;
    }
    v[k] = x;
  }
  if (p == end_ || *p != ']') return false;
  pos_ = p + 1;
  *a = v[0];
  *b = v[1];
  return true;
}

// The returned view points into the window, so convert or copy it before the next read.
std::string_view JsonPull::ReadNumber() {
  if (Peek() != Kind::kNumber) {
    Fail("a number should be here");
    return {};
  }
  // A number longer than the limit shows as one that does not end within it.
  Fill(kMaxNumber + 1);
  const char* limit =
      end_ - pos_ > static_cast<ptrdiff_t>(kMaxNumber + 1) ? pos_ + kMaxNumber + 1 : end_;
  const char* end = NumberEnd(pos_, limit);
  if (end == nullptr) {
    // Input that ends after "-" or "1e" counts as cut short; "-x" is malformed.
    const bool cut =
        at_end_ && std::string_view(pos_, static_cast<size_t>(end_ - pos_))
                           .find_first_not_of("0123456789+-.eE") == std::string_view::npos;
    Fail(cut ? "the text ends inside a number" : "a number is malformed");
    return {};
  }
  if (end - pos_ > static_cast<ptrdiff_t>(kMaxNumber)) {
    Fail("a number is longer than " + std::to_string(kMaxNumber) + " characters");
    return {};
  }
  const std::string_view number(pos_, static_cast<size_t>(end - pos_));
  pos_ = end;
  return number;
}

// At the end of the input, "tru" is reported as cut short, while "trux" is misspelt.
void JsonPull::Literal(std::string_view word) {
  Fill(word.size());
  const std::string_view there(pos_, std::min(word.size(), static_cast<size_t>(end_ - pos_)));
  if (there != word) {
    return Fail(there.size() < word.size() && word.substr(0, there.size()) == there
                    ? "the text ends inside a value"
                    : "a value is misspelt (true, false or null?)");
  }
  pos_ += word.size();
}

// False is also the answer on failure, so check ok() before relying on it.
bool JsonPull::ReadBool() {
  switch (Peek()) {
    case Kind::kTrue:
      Literal("true");
      return ok();
    case Kind::kFalse:
      Literal("false");
      return false;
    default:
      Fail("true or false should be here");
      return false;
  }
}

void JsonPull::ReadNull() {
  if (Peek() != Kind::kNull) return Fail("null should be here");
  Literal("null");
}

// Skipped values are still checked in full. Every level can share scratch_ because no key or text
// is needed once read. If entering fails, the loop's first step returns false.
void JsonPull::Skip() {
  switch (Peek()) {
    case Kind::kObject:
      EnterObject();
      while (NextKey(&scratch_)) Skip();
      return;
    case Kind::kArray:
      EnterArray();
      while (NextElement()) Skip();
      return;
    case Kind::kString:
      (void)ReadString(&scratch_);
      return;
    case Kind::kNumber:
      ReadNumber();
      return;
    case Kind::kTrue:
    case Kind::kFalse:
      ReadBool();
      return;
    case Kind::kNull:
      ReadNull();
      return;
    case Kind::kNone:
      return;
  }
}

// Call after the last value: white space may follow it, anything else is an error.
bool JsonPull::Finish() {
  if (!ok()) return false;
  if (!open_.empty()) {
    Fail("a value is not closed");
    return false;
  }
  if (NextChar() >= 0) Fail("text follows the value");
  return ok();
}

// The whole text must be an integer in range: "-1", "1.5", "1e3" and 18446744073709551616 all give
// nothing.
std::optional<uint64_t> JsonUnsigned(std::string_view number) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return v;
}

std::optional<int64_t> JsonSigned(std::string_view number) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return v;
}

// A number outside the range of a double, such as "1e999", gives nothing rather than infinity.
std::optional<double> JsonDouble(std::string_view number) {
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return v;
}

}  // namespace report
