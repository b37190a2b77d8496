// Re-indenting as one walk over the positions json/structure.h finds where
// more is to be done than copying: brackets, colons and commas, runs of
// white space outside strings, and the bytes inside strings that are
// rewritten. Everything between two such positions (a string, a number, a
// literal, or part of one) is copied as it is. Because the text is valid,
// each position alone says what to write: a comma is followed by a new line
// at the current depth, a colon by one space, an opening bracket raises the
// depth and a closing one lowers it; white space is dropped. No stack is
// needed; an opening bracket looks at the next byte after white space to
// write an empty container as {} or [].
//
// Output is gathered in a fixed buffer and handed to Output::Write when it
// fills. The buffer keeps spare room past its limit, so short pieces are
// written after a single limit check, in whole 16-byte moves.
#include "json/reindent.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "json/portable.h"
#include "json/scan.h"
#include "json/structure.h"

namespace kivo::json {
namespace {

constexpr std::ptrdiff_t kBufferSize = 64 * 1024;
// Room kept past the limit: the most written after one limit check is a
// 32-byte move followed by a six-byte escape.
constexpr std::ptrdiff_t kSpare = 64;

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

  // Copies [p, p + n); `end` is the end of the text p points into. Returns
  // the new write position, which may be past Limit() by up to 32.
  [[gnu::always_inline]] char* Copy(char* o, const char* p, std::ptrdiff_t n,
                                    const char* end) {
    if (o < Limit() && n <= 32 && end - p >= 32) {
      std::memcpy(o, p, 16);
      std::memcpy(o + 16, p + 16, 16);
      return o + n;
    }
    return copyLong(o, p, n);
  }

  // A line feed and two spaces per level; returns the new write position.
  [[gnu::always_inline]] char* NewLine(char* o, long depth) {
    std::ptrdiff_t n = 2 * depth;
    if (o + 1 + n > Limit()) return newLineAfterFlush(o, n);
    *o++ = '\n';
    // Whole 16-byte moves: the overshoot lands in the spare room.
    for (std::ptrdiff_t i = 0; i < n; i += 16) std::memcpy(o + i, kSpaces, 16);
    return o + n;
  }

 private:
  [[gnu::noinline]] char* copyLong(char* o, const char* p, std::ptrdiff_t n) {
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

  [[gnu::noinline]] char* newLineAfterFlush(char* o, std::ptrdiff_t n) {
    o = Flush(o);
    if (1 + n <= kBufferSize) {
      *o++ = '\n';
      std::memset(o, ' ', n);
      return o + n;
    }
    // Deeper than any valid text nests: written in pieces.
    o = copyLong(o, "\n", 1);
    for (; n > 0; n -= 32) {
      o = copyLong(o, kSpaces, std::min<std::ptrdiff_t>(n, 32));
    }
    return o;
  }

  Output& out_;
  std::unique_ptr<char[]> buffer_;
};

template <class Scan>
void reindentWith(std::string_view text, Output& out) {
  Sink sink(out);
  char* o = sink.Begin();
  const char* const end = text.data() + text.size();
  Structure structure(text, Structure::Purpose::kReindent,
                      Scan::BlockEngine());
  Structure::Cursor cursor;
  long depth = 0;
  const char* from = text.data();  // first byte not yet copied
  while (const char* q = NextPosition(structure, cursor)) {
    o = sink.Copy(o, from, q - from, end);
    from = q + 1;
    const char c = *q;
    switch (c) {
      case ':':
        o[0] = ':';
        o[1] = ' ';
        o += 2;
        break;
      case ',':
        *o++ = ',';
        o = sink.NewLine(o, depth);
        break;
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        const char* next = from;
        if (next < end && scan::Is(*next, scan::kSpace)) {
          next = Scan::SkipSpace(next, end);
        }
        if (next < end && *next == close) {
          // Empty: the positions up to the closing bracket are used up.
          const char* r;
          do {
            r = NextPosition(structure, cursor);
          } while (r != nullptr && r != next);
          o[0] = c;
          o[1] = close;
          o += 2;
          from = next + 1;
        } else {
          *o++ = c;
          o = sink.NewLine(o, ++depth);
        }
        break;
      }
      case '}':
      case ']':
        if (depth > 0) --depth;
        o = sink.NewLine(o, depth);
        *o++ = c;
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        from = Scan::SkipSpace(from, end);
        break;
      case '<':
        std::memcpy(o, "\\u003c", 6);
        o += 6;
        break;
      case '>':
        std::memcpy(o, "\\u003e", 6);
        o += 6;
        break;
      case '&':
        std::memcpy(o, "\\u0026", 6);
        o += 6;
        break;
      default:  // 0xE2: U+2028 and U+2029 are E2 80 A8 and E2 80 A9
        if (end - q >= 3 && static_cast<unsigned char>(q[1]) == 0x80 &&
            (static_cast<unsigned char>(q[2]) & 0xFE) == 0xA8) {
          std::memcpy(o, q[2] == static_cast<char>(0xA8) ? "\\u2028" : "\\u2029",
                      6);
          o += 6;
          from = q + 3;
        } else {
          from = q;  // another character: copied with what follows
        }
        break;
    }
  }
  o = sink.Copy(o, from, end - from, end);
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
