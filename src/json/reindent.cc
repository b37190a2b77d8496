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
// fills. The buffer keeps spare room past its limit, so that the pieces
// written for one position need a single limit check and can be written in
// whole 32- and 64-byte moves.
#include "json/reindent.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "json/reindent_parts.h"
#include "json/structure.h"

namespace kivo::json {
namespace {

constexpr std::ptrdiff_t kBufferSize = ReindentBuffer::kLimit;
// Room kept past the limit. The walker checks the limit once per position
// and then writes at most: a 32-byte move of copied bytes, a bracket or
// comma, and a 64-byte move of line feed and indent (or a six-byte escape).
constexpr std::ptrdiff_t kSpare = ReindentBuffer::kSize - ReindentBuffer::kLimit;
static_assert(kSpare >= 256);

// A line feed and the indent of the deepest level written in one move;
// from its second byte on, spaces only.
constexpr int kFastDepth = 31;
constexpr char kLine[] = "\n                                                               ";
static_assert(sizeof kLine - 1 == 64);

class Sink {
 public:
  Sink(Output& out, ReindentBuffer& buffer) : out_(out), buffer_(buffer.Data()) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  char* Begin() const { return buffer_; }
  const char* Limit() const { return buffer_ + kBufferSize; }

  // Hands [Begin(), o) to the output; returns the new write position.
  [[gnu::noinline]] char* Flush(char* o) {
    if (o > Begin()) out_.Write(std::string_view(Begin(), o - Begin()));
    return Begin();
  }

  // Copies [p, p + n) of any length, flushing as needed.
  [[gnu::noinline]] char* CopyLong(char* o, const char* p, std::ptrdiff_t n) {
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

  // A line feed and 2 * depth spaces, for depths past kFastDepth.
  [[gnu::noinline]] char* DeepLine(char* o, long depth) {
    o = CopyLong(o, kLine, 1);
    for (std::ptrdiff_t n = 2 * depth; n > 0; n -= 63) {
      o = CopyLong(o, kLine + 1, std::min<std::ptrdiff_t>(n, 63));
    }
    return o;
  }

 private:
  Output& out_;
  char* const buffer_;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first byte in [p, end) that is not white space; `end` when none.
const char* skipSpace(const char* p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

}  // namespace

void ReindentPart(std::string_view text, long depth, Output& out, Engine engine,
                  ReindentBuffer& buffer) {
  Sink sink(out, buffer);
  char* o = sink.Begin();
  const char* const limit = sink.Limit();
  const char* const end = text.data() + text.size();
  // Bytes from here on are copied exactly rather than in 32-byte moves,
  // which would read past the end.
  const char* const tail = text.size() >= 32 ? end - 32 : text.data();
  Structure structure(text, Structure::Purpose::kReindent, engine);
  Structure::Cursor cursor;
  // Writes a line feed and the indent of the current depth.
  auto newLine = [&sink, &depth](char* at) {
    if (depth > kFastDepth) return sink.DeepLine(at, depth);
    std::memcpy(at, kLine, 64);
    return at + 1 + 2 * depth;
  };
  const char* from = text.data();  // first byte not yet copied
  while (const char* q = NextPosition(structure, cursor)) {
    if (o >= limit) o = sink.Flush(o);
    const std::ptrdiff_t n = q - from;
    if (n <= 32 && from < tail) {
      std::memcpy(o, from, 32);
      o += n;
    } else {
      o = sink.CopyLong(o, from, n);
    }
    from = q + 1;
    const char c = *q;
    // Commas and colons, most of the positions: the one at hand, then as
    // many more as follow with short pieces between, in a loop without
    // branches on which of the two each is.
    if ((c == ',' || c == ':') && depth <= kFastDepth) {
      const std::ptrdiff_t commaStep = 2 + 2 * depth;
      char at = c;
      for (;;) {
        const bool colon = at == ':';
        *o = at;
        std::memcpy(o + 1, colon ? kLine + 1 : kLine, 64);
        o += colon ? 2 : commaStep;
        if (cursor.cur == cursor.stop || o >= limit) break;
        const char* r = cursor.base + *cursor.cur;
        at = *r;
        if ((at != ',' && at != ':') || r - from > 32 || from >= tail) break;
        ++cursor.cur;
        std::memcpy(o, from, 32);
        o += r - from;
        from = r + 1;
      }
      continue;
    }
    if (c == ',') {
      *o = ',';
      o = newLine(o + 1);
      continue;
    }
    if (c == ':') {
      std::memcpy(o, ": ", 2);
      o += 2;
      continue;
    }
    switch (c) {
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        const char* next = from;
        next = skipSpace(next, end);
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
          *o = c;
          ++depth;
          o = newLine(o + 1);
        }
        break;
      }
      case '}':
      case ']':
        if (depth > 0) --depth;
        o = newLine(o);
        *o++ = c;
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r': from = skipSpace(from, end); break;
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
          std::memcpy(o, q[2] == static_cast<char>(0xA8) ? "\\u2028" : "\\u2029", 6);
          o += 6;
          from = q + 3;
        } else {
          from = q;  // another character: copied with what follows
        }
        break;
    }
  }
  o = sink.CopyLong(o, from, end - from);
  sink.Flush(o);
}

void Reindent(std::string_view text, Output& out, Engine engine, int threads) {
  if (threads > 1) {
    ReindentInParallel(text, out, engine, threads);
  } else {
    ReindentBuffer buffer;
    ReindentPart(text, 0, out, engine, buffer);
  }
}

std::string ReindentToString(std::string_view text) {
  StringOutput out;
  Reindent(text, out);
  return out.Text();
}

}  // namespace kivo::json
