// A streaming reader of JSON text that hands out one value at a time: the caller walks the
// objects and lists it wants and takes their scalars, skipping the rest. The text passes once
// through a fixed buffer, so a document of any size is read without ever being held whole, and
// nothing is built for the parts the caller skips.
//
// What it accepts is JSON (RFC 8259) with two limits that keep hostile input from costing more
// than its size: values nest at most kMaxDepth deep and a number has at most kMaxNumber
// characters. A text must be UTF-8, as RFC 8259 has it and as the report writers write it (they
// turn any other byte into U+FFFD, so a text that was not would not read back the same);
// escapes, \u ones with their surrogate pairs included, are decoded.
//
// After the first syntax error every call does nothing and returns false, kNone or an empty
// value, and error() says what was wrong and at which byte. Calls in the wrong order (reading a
// number where the next value is a list) are syntax errors too, so a caller that checks Peek()
// first never meets them. Not thread-safe.
#ifndef CHAINPERF_REPORT_FILES_JSON_PULL_H_
#define CHAINPERF_REPORT_FILES_JSON_PULL_H_

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

class JsonPull {
 public:
  static constexpr size_t kMaxDepth = 256;
  static constexpr size_t kMaxNumber = 64;

  enum class Kind { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull, kNone };

  // Reads `in` from where it stands. REQUIRES: `in` outlives this reader.
  explicit JsonPull(std::istream& in);
  // Reads `text`. REQUIRES: `text` outlives this reader.
  explicit JsonPull(std::string_view text);

  JsonPull(const JsonPull&) = delete;
  JsonPull& operator=(const JsonPull&) = delete;

  // The kind of the next value, which is not consumed. kNone after an error; at the end of the
  // text, where a value must come, kNone and an error.
  Kind Peek();

  // Enters the object that is the next value. NextKey then gives its keys in turn; after each
  // key the caller reads or skips the key's value. NextKey returns false, having left the
  // object, at its end (or on an error).
  void EnterObject();
  [[nodiscard]] bool NextKey(std::string* key);

  // Enters the list that is the next value. NextElement returns true while an element follows
  // (which the caller then reads or skips), false, having left the list, at its end.
  void EnterArray();
  [[nodiscard]] bool NextElement() {
    // The common case, inline: a comma right after the previous element.
    if (!first_ && pos_ < end_ && *pos_ == ',' && ok() && !open_.empty() && open_.back() == ']') {
      ++pos_;
      return true;
    }
    return NextElementSlow();
  }

  // The next value, which must be of that kind. The text of a number is valid until the next
  // call on this reader.
  [[nodiscard]] bool ReadString(std::string* out);
  std::string_view ReadNumber();
  bool ReadBool();
  void ReadNull();

  // Reads past the next value, whatever it holds.
  void Skip();

  // When the next value is a list of two non-negative integers written without white space
  // ("[12,3]", as a histogram bucket is written), reads it into *a and *b and returns true;
  // otherwise reads nothing and returns false, and the caller reads the value the general way.
  // A fast path for the bulk of a long run's report.
  [[nodiscard]] bool TryUnsignedPair(uint64_t* a, uint64_t* b);

  // Checks that only white space follows the value read; false (and an error) otherwise.
  [[nodiscard]] bool Finish();

  bool ok() const { return error_.empty(); }
  // "what, at byte N" (N counted from 0), or empty.
  const std::string& error() const { return error_; }

 private:
  // Makes at least `n` bytes available from pos_ when the text still has them; false when it
  // has not (the bytes there are, are available).
  bool Fill(size_t n);
  static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  // The next byte that is not white space, not consumed; -1 at the end of the text.
  int NextChar() {
    if (pos_ < end_ && !IsSpace(*pos_)) return static_cast<unsigned char>(*pos_);
    return NextCharSlow();
  }
  int NextCharSlow();
  bool NextElementSlow();
  // Moves to the next member of the innermost value entered, which `close` ends, past the comma
  // before it: returns the member's first byte (-1 at the end of the text), or kNoMember having
  // left the value at its end, or on an error.
  static constexpr int kNoMember = -2;
  int NextMember(char close);
  void Fail(std::string_view what);
  void Push(char close);
  // Consumes `word` (true, false, null), which must come next.
  void Literal(std::string_view word);
  bool Escape(std::string* out);

  std::istream* in_ = nullptr;
  std::string buffer_;          // holds the part of the text being read (stream input)
  const char* pos_ = nullptr;   // the next byte
  const char* end_ = nullptr;   // the end of the bytes read so far
  uint64_t offset_ = 0;         // of the first byte of buffer_ in the text
  const char* base_ = nullptr;  // what offset_ counts from: buffer_.data(), or the text
  bool at_end_ = false;         // nothing more to read past end_
  std::string open_;            // the closing brackets of the values entered, innermost last
  bool first_ = false;          // no member yet in the innermost value entered
  std::string scratch_;         // texts that are skipped
  std::string error_;
};

// The value of a JSON number's text, as an unsigned or signed integer (integer syntax only,
// within range) or as a double (any number, the nearest double). Nothing otherwise.
std::optional<uint64_t> JsonUnsigned(std::string_view number);
std::optional<int64_t> JsonSigned(std::string_view number);
std::optional<double> JsonDouble(std::string_view number);

}  // namespace report

#endif  // CHAINPERF_REPORT_FILES_JSON_PULL_H_
