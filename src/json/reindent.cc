// Re-indenting as one pass over text already known to be valid. Because the
// text is valid, every token alone says what to write: a comma is followed by
// a new line at the current depth, a colon by one space, an opening bracket
// raises the depth and a closing one lowers it. No stack is needed; only an
// opening bracket looks ahead, to write an empty container as {} or [].
//
// Output is gathered in a fixed buffer and handed to Output::Write when it
// fills. The buffer keeps spare room past its limit, so a token may be
// written after a single limit check; only runs of unknown length (string
// contents, numbers, deep indentation) check as they go. Strings are copied
// in wide steps by the scanner the loop is instantiated with.
#include "json/reindent.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "json/portable.h"
#include "json/scan.h"

namespace kivo::json {
namespace {

constexpr std::ptrdiff_t kBufferSize = 64 * 1024;
// Room kept past the limit: the widest write made after one limit check
// (a copied 16-byte block, or a six-byte escape plus the indent step).
constexpr std::ptrdiff_t kSpare = 64;
static_assert(kSpare >= scan::kCopySpill + 16);

constexpr char kSpaces[] = "                                ";  // 32 spaces

class Sink {
 public:
  explicit Sink(Output& out)
      : out_(out),
        buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize + kSpare)) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  char* Begin() const { return buffer_.get(); }
  const char* Limit() const { return buffer_.get() + kBufferSize; }
  // Hands [Begin(), o) to the output; returns the new write position.
  char* Flush(char* o) {
    if (o > Begin()) out_.Write(std::string_view(Begin(), o - Begin()));
    return Begin();
  }
  // Copies [p, p + n) of any length; returns the new write position.
  char* Put(char* o, const char* p, std::ptrdiff_t n) {
    while (n > 0) {
      if (o >= Limit()) o = Flush(o);
      std::ptrdiff_t k = std::min(n, Limit() - o);
      std::memcpy(o, p, k);
      o += k;
      p += k;
      n -= k;
    }
    return o;
  }
  // A line feed and two spaces per level; returns the new write position.
  char* NewLine(char* o, long depth) {
    std::ptrdiff_t n = 2 * depth;
    if (o + 1 + n > Limit()) {
      o = Flush(o);
      if (1 + n > kBufferSize) return putSpaces(o, n);  // deeper than sane
    }
    *o++ = '\n';
    // Whole 16-byte steps: the overshoot lands in the spare room.
    for (std::ptrdiff_t i = 0; i < n; i += 16) std::memcpy(o + i, kSpaces, 16);
    return o + n;
  }

 private:
  char* putSpaces(char* o, std::ptrdiff_t n) {
    o = Put(o, "\n", 1);
    while (n > 0) {
      std::ptrdiff_t k = std::min<std::ptrdiff_t>(n, 32);
      o = Put(o, kSpaces, k);
      n -= k;
    }
    return o;
  }

  Output& out_;
  std::unique_ptr<char[]> buffer_;
};

// `p` is on the opening quote of a string. Copies the string with its
// escapes applied and returns the position after the closing quote.
template <class Scan>
inline const char* copyString(const char* p, const char* end, char*& o,
                              Sink& sink) {
  *o++ = *p++;
  const char* limit = sink.Limit();
  for (;;) {
    Scan::CopyRun(p, end, o, limit);
    if (o >= limit) {
      o = sink.Flush(o);
      continue;
    }
    if (p == end) return p;
    switch (static_cast<unsigned char>(*p)) {
      case '"':
        *o++ = '"';
        return p + 1;
      case '\\':
        // An escape is copied as written. Its second byte is taken with it
        // so that an escaped quote or backslash is not read again.
        o[0] = '\\';
        if (end - p < 2) return end;
        o[1] = p[1];
        o += 2;
        p += 2;
        break;
      case '<':
        std::memcpy(o, "\\u003c", 6);
        o += 6;
        ++p;
        break;
      case '>':
        std::memcpy(o, "\\u003e", 6);
        o += 6;
        ++p;
        break;
      case '&':
        std::memcpy(o, "\\u0026", 6);
        o += 6;
        ++p;
        break;
      default:  // 0xE2: U+2028 and U+2029 are E2 80 A8 and E2 80 A9
        if (end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
            (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8) {
          std::memcpy(o, p[2] == static_cast<char>(0xA8) ? "\\u2028" : "\\u2029",
                      6);
          o += 6;
          p += 3;
        } else {
          *o++ = *p++;
        }
        break;
    }
  }
}

template <class Scan>
void reindentWith(std::string_view text, Output& out) {
  Sink sink(out);
  char* o = sink.Begin();
  const char* const limit = sink.Limit();
  const char* p = text.data();
  const char* const end = p + text.size();
  long depth = 0;
  while (p < end) {
    if (o >= limit) o = sink.Flush(o);
    char c = *p;
    switch (c) {
      case '"':
        p = copyString<Scan>(p, end, o, sink);
        break;
      case ':':
        o[0] = ':';
        o[1] = ' ';
        o += 2;
        ++p;
        break;
      case ',':
        *o++ = ',';
        o = sink.NewLine(o, depth);
        ++p;
        break;
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        const char* next = p + 1;
        if (next < end && scan::Is(*next, scan::kSpace)) {
          next = Scan::SkipSpace(next, end);
        }
        if (next < end && *next == close) {
          o[0] = c;
          o[1] = close;
          o += 2;
          p = next + 1;
        } else {
          *o++ = c;
          o = sink.NewLine(o, ++depth);
          p = next;
        }
        break;
      }
      case '}':
      case ']':
        if (depth > 0) --depth;
        o = sink.NewLine(o, depth);
        *o++ = c;
        ++p;
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        p = Scan::SkipSpace(p, end);
        break;
      default: {  // a number or a literal, copied as written
        const char* q = p + 1;
        while (q < end && !scan::Is(*q, scan::kScalarEnd)) ++q;
        if (q - p <= kSpare) {
          std::memcpy(o, p, q - p);
          o += q - p;
        } else {
          o = sink.Put(o, p, q - p);
        }
        p = q;
        break;
      }
    }
  }
  sink.Flush(o);
}

}  // namespace

void Reindent(std::string_view text, Output& out) {
  reindentWith<scan::Fast>(text, out);
}

void ReindentPortable(std::string_view text, Output& out) {
  reindentWith<scan::Portable>(text, out);
}

std::string ReindentToString(std::string_view text) {
  StringOutput out;
  Reindent(text, out);
  return out.Text();
}

}  // namespace kivo::json
