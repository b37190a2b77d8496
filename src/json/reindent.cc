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
//
// ReindentIfValid runs the same walk on a text not known to be valid, on
// one scan that finds the positions and does the checks the walk cannot
// (Structure::Purpose::kPrint): the walk adds what is left of the grammar,
// a step in a table of states at each bracket, colon and comma, knowing
// from the copied pieces whether a token stood before it. So a valid text
// is scanned and walked once. What it writes is held back until the
// verdict is in, since an invalid text is written as it came; that is why
// it does so only for small texts (see kOnePassLimit).
#include "json/reindent.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <memory>

#include "json/grammar.h"
#include "json/structure.h"
#include "json/validate.h"

namespace kivo::json {
namespace {

constexpr std::ptrdiff_t kBufferSize = 64 * 1024;
// Room kept past the limit. The walker checks the limit once per position
// and then writes at most: a 32-byte move of copied bytes, a bracket or
// comma, and a 64-byte move of line feed and indent (or a six-byte escape).
constexpr std::ptrdiff_t kSpare = 256;
// ReindentIfValid holds back at most this much re-indented text before it
// has the verdict; past it, the text is validated whole first (see Sink).
constexpr std::ptrdiff_t kHoldLimit = std::ptrdiff_t{32} << 20;

// A line feed and the indent of the deepest level written in one move;
// from its second byte on, spaces only.
constexpr int kFastDepth = 31;
constexpr char kLine[] = "\n                                                               ";
static_assert(sizeof kLine - 1 == 64);

class Sink {
 public:
  // Hands the text on in pieces of up to 64 KiB as it is written.
  explicit Sink(Output& out) : out_(out) { allocate(kBufferSize); }
  // Holds everything written until Release (ReindentIfValid), in a buffer
  // sized for `text` that grows as needed. Should it outgrow kHoldLimit,
  // `text` is validated whole there and then: when valid, what is held
  // goes out and the rest is handed on as for the other constructor;
  // otherwise everything written from then on is dropped.
  Sink(Output& out, std::string_view text, Engine engine)
      : out_(out), mode_(Mode::kHold), text_(text), engine_(engine) {
    const auto size = static_cast<std::ptrdiff_t>(text.size());
    allocate(std::clamp(size / 2 * 5, kBufferSize, kHoldLimit));
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  char* Begin() const { return buffer_.get(); }
  // Where the walker must call Flush (changes with Flush).
  const char* Limit() const { return buffer_.get() + size_; }

  // Makes room after [Begin(), o): hands it on, or while holding, keeps it
  // in a larger buffer. Returns the new write position.
  [[gnu::noinline]] char* Flush(char* o) {
    const std::ptrdiff_t used = o - Begin();
    switch (mode_) {
      case Mode::kPass:
        if (used > 0) out_.Write(std::string_view(Begin(), used));
        return Begin();
      case Mode::kDrop: return Begin();
      case Mode::kHold: break;
    }
    if (used + kBufferSize <= kHoldLimit) {
      grow(used);
      return Begin() + used;
    }
    // Too much to hold back: the verdict is needed now.
    if (IsValid(text_, engine_)) {
      mode_ = Mode::kPass;
      out_.Write(std::string_view(Begin(), used));
    } else {
      mode_ = Mode::kDrop;
    }
    size_ = kBufferSize;
    return Begin();
  }

  // The end of a valid text's walk: hands on what is left. False when
  // nothing was handed on (the text was found invalid on the way).
  bool Release(char* o) {
    if (mode_ == Mode::kDrop) return false;
    if (o > Begin()) out_.Write(std::string_view(Begin(), o - Begin()));
    return true;
  }
  // Whether any of the text has been handed on; whether it is all dropped.
  bool Passing() const { return mode_ == Mode::kPass; }
  bool Dropping() const { return mode_ == Mode::kDrop; }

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
  enum class Mode { kPass, kHold, kDrop };

  void allocate(std::ptrdiff_t size) {
    buffer_ = std::make_unique_for_overwrite<char[]>(size + kSpare);
    size_ = size;
  }
  // Moves the first `used` bytes into a buffer at least kBufferSize larger.
  void grow(std::ptrdiff_t used) {
    std::unique_ptr<char[]> old = std::move(buffer_);
    allocate(std::min(kHoldLimit, std::max(2 * size_, used + kBufferSize)));
    std::memcpy(buffer_.get(), old.get(), used);
  }

  Output& out_;
  std::unique_ptr<char[]> buffer_;
  std::ptrdiff_t size_ = 0;  // the limit's offset; kSpare more are there
  Mode mode_ = Mode::kPass;
  std::string_view text_;  // held: the text, for the verdict
  Engine engine_ = Engine::kPortable;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first byte in [p, end) that is not white space; `end` when none.
const char* skipSpace(const char* p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

// The grammar as far as the validating walk checks it: what may come next
// at each bracket, colon and comma, given whether a token (a string,
// number or literal) stands between it and the one before. Stage one has
// made sure that at most one does, and that the one before a colon is a
// string.
enum State : uint8_t {
  kDocument,     // nothing yet
  kObjectFirst,  // after {
  kKey,          // after a comma in an object
  kMemberValue,  // after a colon
  kObjectNext,   // after an object's member whose value is a container
  kArrayFirst,   // after [
  kArrayValue,   // after a comma in an array
  kArrayNext,    // after an array's element that is a container
  kEnd,          // after the top-level container
  kFault,        // the text is invalid
  kStates,
};

using grammar::kTokenOf;
using grammar::Token;
using enum grammar::Token;

// Indexed by state, then by 2 * the token of a bracket, colon or comma,
// plus 1 when a token stood before it.
using StepTable = std::array<std::array<State, 2 * kTokens>, kStates>;

// The state after each bracket, colon and comma; kFault where the grammar
// has no such step. After a closing bracket the stack of open containers
// decides (the entry only says that it may stand there), and after an
// empty container too.
constexpr StepTable makeSteps() {
  StepTable steps{};
  for (auto& row : steps) row.fill(kFault);
  auto at = [&steps](State s, Token op, bool token) -> State& { return steps[s][2 * op + token]; };
  // Where a container may open: where a value may stand and none did.
  for (State s : {kDocument, kMemberValue, kArrayFirst, kArrayValue}) {
    at(s, kOpenObject, false) = kObjectFirst;
    at(s, kOpenArray, false) = kArrayFirst;
  }
  at(kObjectFirst, kCloseObject, false) = kEnd;
  at(kObjectFirst, kColonToken, true) = kMemberValue;
  at(kKey, kColonToken, true) = kMemberValue;
  at(kMemberValue, kComma, true) = kKey;
  at(kMemberValue, kCloseObject, true) = kEnd;
  at(kObjectNext, kComma, false) = kKey;
  at(kObjectNext, kCloseObject, false) = kEnd;
  at(kArrayFirst, kCloseArray, false) = kEnd;
  at(kArrayFirst, kCloseArray, true) = kEnd;
  at(kArrayFirst, kComma, true) = kArrayValue;
  at(kArrayValue, kComma, true) = kArrayValue;
  at(kArrayValue, kCloseArray, true) = kEnd;
  at(kArrayNext, kComma, false) = kArrayValue;
  at(kArrayNext, kCloseArray, false) = kEnd;
  return steps;
}
constexpr StepTable kSteps = makeSteps();

[[gnu::always_inline]] inline State step(State s, char op, bool token) {
  return kSteps[s][2 * kTokenOf[static_cast<unsigned char>(op)] + token];
}

// The state after a value that is a container, closed with the stack as
// it is now.
State afterContainer(const grammar::DepthStack& stack) {
  if (stack.Empty()) return kEnd;
  return stack.TopIsObject() ? kObjectNext : kArrayNext;
}

// The walk. kCheck false: `text` is valid. kCheck true: it may not be;
// nullptr as soon as that shows. Otherwise the end of what it wrote to
// `sink`, whose buffer holds the rest.
template <bool kCheck>
char* walk(std::string_view text, Sink& sink, Engine engine) {
  char* o = sink.Begin();
  const char* limit = sink.Limit();
  const char* const end = text.data() + text.size();
  // Bytes from here on are copied exactly rather than in 32-byte moves,
  // which would read past the end.
  const char* const tail = text.size() >= 32 ? end - 32 : text.data();
  Structure structure(text, kCheck ? Structure::Purpose::kPrint : Structure::Purpose::kReindent,
                      engine);
  Structure::Cursor cursor;
  long depth = 0;
  // Validating: the state, whether a token has stood since the last
  // bracket, colon or comma, and the open containers.
  State state = kDocument;
  bool token = false;
  grammar::DepthStack stack;
  // Writes a line feed and the indent of the current depth.
  auto newLine = [&sink, &depth](char* at) {
    if (depth > kFastDepth) return sink.DeepLine(at, depth);
    std::memcpy(at, kLine, 64);
    return at + 1 + 2 * depth;
  };
  const char* from = text.data();  // first byte not yet copied
  while (const char* q = NextPosition(structure, cursor)) {
    if (o >= limit) {
      o = sink.Flush(o);
      limit = sink.Limit();
      // The text was found invalid while too much was held back.
      if (kCheck && sink.Dropping()) return nullptr;
    }
    const std::ptrdiff_t n = q - from;
    // Every byte copied outside strings is part of a token (white space is
    // skipped), so a piece tells whether one stood here.
    if constexpr (kCheck) token |= n != 0;
    if (n <= 32 && from < tail) {
      std::memcpy(o, from, 32);
      o += n;
    } else {
      o = sink.CopyLong(o, from, n);
      limit = sink.Limit();
    }
    from = q + 1;
    const char c = *q;
    if (c == ',' || c == ':') {
      if constexpr (kCheck) {
        state = step(state, c, token);
        token = false;
        if (state == kFault) return nullptr;
      }
      // Commas and colons, most of the positions: the one at hand, then as
      // many more as follow with short pieces between, in a loop without
      // branches on which of the two each is.
      if (depth <= kFastDepth) {
        const std::ptrdiff_t commaStep = 2 + 2 * depth;
        char at = c;
        // Validating: after a comma or colon (state kKey, kMemberValue or
        // kArrayValue), the next one must have a token before it and be the
        // other of the two in an object, a comma in an array. Checked
        // without a branch or a lookup each, and the state set after.
        char expect = state == kKey ? ':' : ',';
        const char flip = state == kArrayValue ? 0 : ':' ^ ',';
        bool ok = true;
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
          if constexpr (kCheck) {
            ok &= (at == expect) & (r != from);
            expect ^= flip;
          }
          std::memcpy(o, from, 32);
          o += r - from;
          from = r + 1;
        }
        if constexpr (kCheck) {
          if (!ok) return nullptr;
          if (flip != 0) state = expect == ':' ? kKey : kMemberValue;
        }
      } else if (c == ',') {
        *o = ',';
        o = newLine(o + 1);
        limit = sink.Limit();
      } else {
        std::memcpy(o, ": ", 2);
        o += 2;
      }
      continue;
    }
    switch (c) {
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        const char* next = from;
        next = skipSpace(next, end);
        const bool empty = next < end && *next == close;
        if constexpr (kCheck) {
          const State open = step(state, c, token);
          token = false;
          if (open == kFault || !stack.Push(c == '{')) return nullptr;
          if (empty) stack.Pop();
          state = empty ? afterContainer(stack) : open;
        }
        if (empty) {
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
          limit = sink.Limit();
        }
        break;
      }
      case '}':
      case ']':
        if constexpr (kCheck) {
          if (step(state, c, token) == kFault) return nullptr;
          token = false;
          stack.Pop();
          state = afterContainer(stack);
        }
        if (depth > 0) --depth;
        o = newLine(o);
        limit = sink.Limit();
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
      default:
        if (kCheck && c != '\xE2') {
          // A run outside strings that is no number: copied with what
          // follows if it is a literal.
          if (!grammar::IsLiteralAt(q, end)) return nullptr;
          from = q;
          break;
        }
        // 0xE2: U+2028 and U+2029 are E2 80 A8 and E2 80 A9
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
  if constexpr (kCheck) {
    // Valid: the scan found nothing wrong, and the text ends after the
    // top-level container, or is a single token.
    token |= from != end;
    if (!structure.Valid() || !(state == kEnd ? !token : state == kDocument && token)) {
      return nullptr;
    }
  }
  return sink.CopyLong(o, from, end - from);
}

}  // namespace

void Reindent(std::string_view text, Output& out, Engine engine) {
  Sink sink(out);
  sink.Flush(walk<false>(text, sink, engine));
}

bool ReindentIfValid(std::string_view text, Output& out, Engine engine, size_t onePassLimit) {
  if (text.size() > onePassLimit) {
    if (!IsValid(text, engine)) {
      out.Write(text);
      return false;
    }
    Reindent(text, out, engine);
    return true;
  }
  Sink sink(out, text, engine);
  char* o = walk<true>(text, sink, engine);
  if (o != nullptr && sink.Release(o)) return true;
  // Both checks give the same verdict: nothing went out before this one.
  assert(!sink.Passing());
  out.Write(text);
  return false;
}

std::string ReindentToString(std::string_view text) {
  StringOutput out;
  Reindent(text, out);
  return out.Text();
}

}  // namespace kivo::json
