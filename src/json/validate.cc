// Validation in two stages. Stage one (json/structure.h) checks the insides
// of strings (and, where numbers are dense, the numbers) and finds where
// each token starts, 64 bytes at a time; the walk below then takes the
// tokens in order and checks that they follow the grammar.
//
// The walk is a loop over token starts with a named state saying what the
// next token may be; a table gives the state after each kind of token in
// each state, so most tokens cost two lookups and no branch on the state.
// Only a closing bracket consults the stack of open containers, one bit
// per level, so the stack space is the same for any text. A string is just its opening quote here
// (stage one checked its insides); literals, and numbers where stage one left them, are checked
// where they start.
//
// StreamingValidator runs the same two stages on a text that is still
// arriving: stage one scans only the whole blocks in place (plus the few
// bytes its escape check looks ahead), and the walk stops where the
// positions run out, or at a number or literal that may go on past what has
// arrived, keeping its state; the next Advance goes on from there. Both
// stages carry their state from block to block anyway, so the verdict is
// the same as for the whole text at once.
#include "json/validate.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "json/grammar.h"
#include "json/number.h"
#include "json/structure.h"

namespace kivo::json {
namespace {

using grammar::DepthStack;
using grammar::IsLiteralAt;

enum class Verdict : uint8_t {
  kValid,
  kInvalid,
  kMore,  // streaming: the walk waits for more of the text
};

// What the next token may be.
enum State : uint8_t {
  kDocument,     // the top-level value
  kObjectFirst,  // a key, or } of an empty object
  kKey,          // a key, after a comma
  kColon,        // the colon after a key
  kMemberValue,  // a member's value, after its colon
  kObjectNext,   // after a member's value: a comma or }
  kArrayFirst,   // an element, or ] of an empty array
  kArrayValue,   // an element, after a comma
  kArrayNext,    // after an element: a comma or ]
  kEnd,          // after the top-level value: nothing
  kFault,        // the text is invalid
  kStates,
};

using grammar::kTokenOf;
using grammar::Token;
using enum grammar::Token;

using StepTable = std::array<std::array<State, kTokens>, kStates>;

// The state after each token in each state; kFault where the grammar has
// no such step. After a closing bracket the stack decides instead (the
// entry only says that the bracket may stand there).
constexpr StepTable makeSteps() {
  StepTable steps{};
  for (auto& row : steps) row.fill(kFault);
  // Where a value may stand, and the state after it.
  const std::pair<State, State> values[] = {
      {kDocument, kEnd},
      {kMemberValue, kObjectNext},
      {kArrayFirst, kArrayNext},
      {kArrayValue, kArrayNext},
  };
  for (auto [at, after] : values) {
    steps[at][kQuote] = after;
    steps[at][kScalar] = after;
    steps[at][kOpenObject] = kObjectFirst;
    steps[at][kOpenArray] = kArrayFirst;
  }
  steps[kObjectFirst][kQuote] = kColon;
  steps[kObjectFirst][kCloseObject] = kObjectNext;
  steps[kKey][kQuote] = kColon;
  steps[kColon][kColonToken] = kMemberValue;
  steps[kObjectNext][kComma] = kKey;
  steps[kObjectNext][kCloseObject] = kObjectNext;
  steps[kArrayFirst][kCloseArray] = kArrayNext;
  steps[kArrayNext][kComma] = kArrayValue;
  steps[kArrayNext][kCloseArray] = kArrayNext;
  return steps;
}
constexpr StepTable kSteps = makeSteps();

// Token starts that begin a value with nothing more to check here: a
// string, or a number stage one has checked.
bool startsSimpleValue(char c) { return c == '"' || c == '-' || (c >= '0' && c <= '9'); }

using grammar::IsWordAt;

// The token at `p` starts a run of bytes outside strings: true when it is a
// literal or a number. Reads from `p` up to the first byte after the token,
// never at or past `end`. `numbersChecked`: stage one has checked the
// numbers, so one that starts here is known good.
[[gnu::always_inline]] inline bool isScalar(const char* p, const char* end, bool numbersChecked) {
  switch (*p) {
    case 't':
    case 'f':
    case 'n': return IsLiteralAt(p, end);
    default: {
      if (numbersChecked) return *p == '-' || (*p >= '0' && *p <= '9');
      const NumberScan n = ScanNumber(p, end);
      return n.fault == NumberScan::Fault::kNone && (n.at == end || EndsScalar(*n.at));
    }
  }
}

// isScalar for a text of which only the bytes before `limit` are in place
// (all of it when `final`): kMore when the token may go on past `limit`.
// The verdict is isScalar's on the whole text: a token ends at the first
// byte that cannot be part of it, and nothing after that byte counts.
Verdict streamingScalar(const char* p, const char* limit, bool final, bool numbersChecked) {
  auto verdict = [](bool ok) { return ok ? Verdict::kValid : Verdict::kInvalid; };
  // A literal is decided once the word and the byte after it are in place.
  auto word = [&](std::ptrdiff_t length, bool ok) {
    return limit - p > length || final ? verdict(ok) : Verdict::kMore;
  };
  switch (*p) {
    case 't': return word(4, IsWordAt(p, limit, "true"));
    case 'f': return word(5, IsWordAt(p, limit, "false"));
    case 'n': return word(4, IsWordAt(p, limit, "null"));
    default: {
      if (numbersChecked) return verdict(*p == '-' || (*p >= '0' && *p <= '9'));
      const NumberScan n = ScanNumber(p, limit);
      if (n.at < limit) {
        return verdict(n.fault == NumberScan::Fault::kNone && EndsScalar(*n.at));
      }
      // The number, or what should be one, reaches what has arrived.
      if (!final) return Verdict::kMore;
      return verdict(n.fault == NumberScan::Fault::kNone);
    }
  }
}

// The walk and what it keeps between calls (when streaming).
struct Walker {
  DepthStack stack;
  Structure::Cursor cursor;
  State state = kDocument;
  // Streaming: the start of a number or literal whose end has not arrived;
  // the walk resumes there, in `state`.
  const char* pending = nullptr;

  // Walks the positions of `structure`. kStreaming false: the whole text is
  // in place and `limit` is its end. kStreaming true: the text up to
  // `limit` (all of it when `final`), going on from where the last call
  // stopped; kMore when it needs more. kValid and kInvalid are final.
  template <bool kStreaming>
  [[gnu::always_inline]] Verdict Run(Structure& structure, const char* limit, bool final) {
    Structure::Cursor c = cursor;
    State s = state;
    const char* p = pending;
    pending = nullptr;
    for (;; p = nullptr) {
      if (p == nullptr) {
        p = NextPosition(structure, c);
        if (p == nullptr) {
          if (kStreaming && structure.Stalled()) {
            cursor = c;
            state = s;
            return Verdict::kMore;
          }
          return s == kEnd && structure.Valid() ? Verdict::kValid : Verdict::kInvalid;
        }
      }
      const Token token = kTokenOf[static_cast<unsigned char>(*p)];
      const State next = kSteps[s][token];
      if (next == kFault) return Verdict::kInvalid;
      if (token <= kComma) {
        // Strings, colons and commas only move the walk on. Most are the
        // key and colon of an object member: after a comma in an object,
        // and after a key, those that follow are taken straight from the
        // batch.
        if (next == kKey && c.stop - c.cur >= 2 && c.base[c.cur[0]] == '"' &&
            c.base[c.cur[1]] == ':') {
          c.cur += 2;
          s = kMemberValue;
          continue;
        }
        if (next == kColon && c.cur != c.stop && c.base[*c.cur] == ':') {
          ++c.cur;
          s = kMemberValue;
          continue;
        }
        if (token == kComma && c.numbersChecked && next == kArrayValue) {
          // Runs of numbers and strings where stage one has checked the
          // numbers: each element and comma taken straight from the
          // batch, while that is all there is.
          while (c.stop - c.cur >= 2 && startsSimpleValue(c.base[c.cur[0]]) &&
                 c.base[c.cur[1]] == ',') {
            c.cur += 2;
          }
        }
      } else if (token <= kOpenArray) {
        if (!stack.Push(token == kOpenObject)) return Verdict::kInvalid;
      } else if (token <= kCloseArray) {
        s = close();
        continue;
      } else if constexpr (kStreaming) {
        const Verdict v = streamingScalar(p, limit, final, c.numbersChecked);
        if (v == Verdict::kMore) {
          cursor = c;
          state = s;
          pending = p;
          return v;
        }
        if (v == Verdict::kInvalid) return v;
      } else if (!isScalar(p, limit, c.numbersChecked)) {
        return Verdict::kInvalid;
      }
      s = next;
    }
  }

  // At the closing bracket of the innermost container (which the state
  // showed to be of the right kind): the state after it.
  State close() {
    stack.Pop();
    if (stack.Empty()) return kEnd;
    return stack.TopIsObject() ? kObjectNext : kArrayNext;
  }
};

}  // namespace

bool IsValid(std::string_view text, Engine engine) {
  return IsValid(text, engine, NumberChecks::kAdaptive);
}

bool IsValid(std::string_view text, Engine engine, NumberChecks numbers) {
  Structure structure(text, Structure::Purpose::kValidate, engine, numbers);
  Walker walker;
  return walker.Run<false>(structure, text.data() + text.size(), true) == Verdict::kValid;
}

struct StreamingValidator::State {
  State(const char* text, size_t length, Engine engine)
      : data(text),
        size(length),
        structure(std::string_view(text, length), Structure::Purpose::kValidate, engine) {
    structure.SetLimit(data);
  }

  const char* const data;
  const size_t size;
  size_t available = 0;  // what the last Advance reported
  Verdict verdict = Verdict::kMore;
  Structure structure;
  Walker walker;
};

StreamingValidator::StreamingValidator(const char* data, size_t size, Engine engine)
    : state_(std::make_unique<State>(data, size, engine)) {}
StreamingValidator::~StreamingValidator() = default;
StreamingValidator::StreamingValidator(StreamingValidator&&) noexcept = default;
StreamingValidator& StreamingValidator::operator=(StreamingValidator&&) noexcept = default;

void StreamingValidator::Advance(size_t available) {
  State& s = *state_;
  if (s.verdict != Verdict::kMore) return;
  available = std::min(available, s.size);
  if (available < s.size) {
    if (available <= s.available) return;
    s.available = available;
    // The walk can only get further once stage one can scan another block:
    // it stopped where the scanned positions ran out, or at a token that
    // reaches past the last scanned block.
    const size_t scanned = static_cast<size_t>(s.structure.Scanned() - s.data);
    if (available - scanned < Structure::kBlockSize + Structure::kLookAhead) {
      return;
    }
  }
  s.available = available;
  const char* const limit = s.data + available;
  s.structure.SetLimit(limit);
  s.verdict = s.walker.Run<true>(s.structure, limit, available == s.size);
}

bool StreamingValidator::Failed() const { return state_->verdict == Verdict::kInvalid; }

bool StreamingValidator::Finish() { return state_->verdict == Verdict::kValid; }

}  // namespace kivo::json
