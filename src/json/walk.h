// The second stage of validation, shared by IsValid, StreamingValidator and
// the subtree skipping of ParseShallow: a walk over the token starts that
// json/structure.h finds, checking that they follow the grammar. Internal to
// the json folder.
//
// The walk is a state machine whose states are labels: where the code
// stands says whether an object member or an array element comes next, so
// only the end of a container consults the stack, one bit per open
// container, and the stack space used is the same for any text. The insides
// of strings were checked by Structure; a string here is just its opening
// quote. Literals, and numbers where Structure left them, are checked where
// they start.
//
// One template serves three uses (WalkMode); the parts a use does not need
// are compiled out, so the whole-text walk is as lean as if written alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "json/scan.h"
#include "json/structure.h"
#include "json/validate.h"

namespace kivo::json::walk {

// One bit per nesting level: set for an object, clear for an array.
class DepthStack {
 public:
  // Empty; Push fails beyond `maxDepth` levels.
  explicit DepthStack(int maxDepth = kMaxDepth) : max_(maxDepth) {}

  // Empties the stack and sets a new limit.
  void Reset(int maxDepth) {
    depth_ = 0;
    max_ = maxDepth;
  }
  // False when the text would nest deeper than the limit.
  bool Push(bool isObject) {
    if (depth_ >= max_) return false;
    uint64_t bit = uint64_t{1} << (depth_ % 64);
    uint64_t& word = bits_[depth_ / 64];
    word = isObject ? (word | bit) : (word & ~bit);
    ++depth_;
    return true;
  }
  void Pop() { --depth_; }
  bool Empty() const { return depth_ == 0; }
  bool TopIsObject() const {
    int i = depth_ - 1;
    return (bits_[i / 64] >> (i % 64)) & 1;
  }

 private:
  int depth_ = 0;
  int max_;
  // Only levels below depth_ are read, and each is written when pushed.
  std::array<uint64_t, (kMaxDepth + 63) / 64> bits_;
};

enum class WalkMode {
  kWhole,      // the whole text is in place: IsValid
  kStreaming,  // the text arrives front to back: StreamingValidator
  kSkip,       // one array or object in a longer text: ValueSkipper
};

enum class Verdict : uint8_t {
  kValid,
  kInvalid,
  kMore,  // streaming: the walk waits for more of the text
};

// Where a suspended streaming walk goes on: the label it stopped at.
enum class Resume : uint8_t {
  kDocumentStart,
  kDocumentScalar,
  kDocumentEnd,
  kObjectFirst,
  kObjectColon,
  kObjectValue,
  kObjectScalar,
  kObjectContinue,
  kObjectKey,
  kArrayFirst,
  kArrayScalar,
  kArrayContinue,
  kArrayNext,
};

// What a walk keeps between calls (streaming and skipping).
struct WalkState {
  Structure::Cursor cursor;
  Resume resume = Resume::kDocumentStart;
  // Streaming: the start of a number or literal whose end has not arrived.
  // Skipping: on entry the bracket to skip from, on success one past its
  // closing bracket.
  const char* at = nullptr;
};

// True when `word` is at `p` and no number-or-literal byte follows it.
template <size_t N>
inline bool isWord(const char* p, const char* end, const char (&word)[N]) {
  constexpr std::ptrdiff_t n = N - 1;
  if (end - p < n) return false;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (p[i] != word[i]) return false;
  }
  return end - p == n || scan::Is(p[n], scan::kNotScalar);
}

// The token at `p` starts a run of bytes outside strings: true when it is a
// literal or a number. Reads from `p` up to the first byte after the token,
// never at or past `end`. `numbersChecked`: Structure has checked the
// numbers, so one that starts here is known good.
template <class Scan>
[[gnu::always_inline]] inline bool isScalar(const char* p, const char* end,
                                            bool numbersChecked) {
  switch (*p) {
    case 't':
      return isWord(p, end, "true");
    case 'f':
      return isWord(p, end, "false");
    case 'n':
      return isWord(p, end, "null");
    default: {
      if (numbersChecked) return *p == '-' || (*p >= '0' && *p <= '9');
      const char* q = Scan::SkipNumber(p, end);
      return q != nullptr && (q == end || scan::Is(*q, scan::kNotScalar));
    }
  }
}

// For a token that may reach `limit`: finds where it ends and checks it up
// to there; kMore when that is not in place yet (see streamingScalar).
template <class Scan>
[[gnu::noinline]] Verdict scalarNearLimit(const char* p, const char* limit,
                                          bool final) {
  const char* r = p;
  while (r < limit && !scan::Is(*r, scan::kNotScalar)) ++r;
  if (r == limit && !final) return Verdict::kMore;
  return isScalar<Scan>(p, r, false) ? Verdict::kValid : Verdict::kInvalid;
}

// isScalar for a text of which only the bytes before `limit` are in place
// (all of it when `final`): kMore when the token may go on past `limit`.
// The verdict is isScalar's on the whole text: a token ends at the first
// byte that cannot be part of it, and nothing after that byte counts.
template <class Scan>
[[gnu::always_inline]] inline Verdict streamingScalar(const char* p,
                                                      const char* limit,
                                                      bool final,
                                                      bool numbersChecked) {
  auto verdict = [](bool ok) {
    return ok ? Verdict::kValid : Verdict::kInvalid;
  };
  // Most tokens end well before `limit`: decided as isScalar decides,
  // when what it reads (the word and one byte more) is in place.
  switch (*p) {
    case 't':
      if (limit - p > 4) return verdict(isWord(p, limit, "true"));
      break;
    case 'f':
      if (limit - p > 5) return verdict(isWord(p, limit, "false"));
      break;
    case 'n':
      if (limit - p > 4) return verdict(isWord(p, limit, "null"));
      break;
    default: {
      if (numbersChecked) return verdict(*p == '-' || (*p >= '0' && *p <= '9'));
      const char* q = Scan::SkipNumber(p, limit);
      if (q != nullptr && q < limit) {
        return verdict(scan::Is(*q, scan::kNotScalar));
      }
    }
  }
  return scalarNearLimit<Scan>(p, limit, final);
}

// Walks the positions of `structure`, with `stack` for the open containers:
//   kWhole: the whole text; `limit` is its end and `final` true.
//   kStreaming: the text up to `limit` (all of it when `final`), going on
//     from `state`; kMore when it needs more, with `state` saved.
//   kSkip: the array or object at state.at, which must be among the
//     positions still to come; on kValid, state.at is one past its
//     closing bracket and `structure` and `state` are ready for the next.
// kValid and kInvalid are final. The labels marked unused are the points a
// streaming walk resumes at; the other uses never jump there.
template <class Scan, WalkMode kMode>
[[gnu::always_inline]] inline Verdict Walk(Structure& structure,
                                           DepthStack& stack,
                                           WalkState& state,
                                           const char* const limit,
                                           const bool final) {
  constexpr bool kStreaming = kMode == WalkMode::kStreaming;
  Structure::Cursor cursor = state.cursor;
  const char* p = state.at;
  auto next = [&]() __attribute__((always_inline)) {
    return (p = NextPosition(structure, cursor)) != nullptr;
  };

  // The next position into p; at the end of what there is, either the walk
  // fails or, when the text is still arriving, it stops here to resume at
  // `resumeAt`.
#define KIVO_WALK_NEXT(resumeAt)                                          \
  if (!next()) {                                                          \
    if constexpr (kStreaming) {                                           \
      if (structure.Stalled()) {                                          \
        state.resume = Resume::resumeAt;                                  \
        goto suspend;                                                     \
      }                                                                   \
    }                                                                     \
    return Verdict::kInvalid;                                             \
  }

  // Checks the number or literal at p; when streaming and it may go on past
  // `limit`, stops here to resume at `resumeAt`.
#define KIVO_WALK_SCALAR(resumeAt)                                        \
  if constexpr (kStreaming) {                                             \
    const Verdict v =                                                     \
        streamingScalar<Scan>(p, limit, final, cursor.numbersChecked);   \
    if (v == Verdict::kMore) {                                            \
      state.resume = Resume::resumeAt;                                    \
      state.at = p;                                                       \
      goto suspend;                                                       \
    }                                                                     \
    if (v == Verdict::kInvalid) return v;                                 \
  } else if (!isScalar<Scan>(p, limit, cursor.numbersChecked)) {         \
    return Verdict::kInvalid;                                             \
  }

  if constexpr (kStreaming) {
    switch (state.resume) {
      case Resume::kDocumentStart: goto documentStart;
      case Resume::kDocumentScalar: goto documentScalar;
      case Resume::kDocumentEnd: goto documentEnd;
      case Resume::kObjectFirst: goto objectFirst;
      case Resume::kObjectColon: goto objectColon;
      case Resume::kObjectValue: goto objectValue;
      case Resume::kObjectScalar: goto objectScalar;
      case Resume::kObjectContinue: goto objectContinue;
      case Resume::kObjectKey: goto objectKey;
      case Resume::kArrayFirst: goto arrayFirst;
      case Resume::kArrayScalar: goto arrayScalar;
      case Resume::kArrayContinue: goto arrayContinue;
      case Resume::kArrayNext: goto arrayNext;
    }
  }
  if constexpr (kMode == WalkMode::kSkip) {
    // Positions before the bracket belong to what the caller read itself.
    const char* const bracket = state.at;
    do {
      if (!next()) return Verdict::kInvalid;
    } while (p < bracket);
    if (p != bracket) return Verdict::kInvalid;
    if (*p == '{') goto objectBegin;
    if (*p == '[') goto arrayBegin;
    return Verdict::kInvalid;
  }

documentStart: __attribute__((unused));
  KIVO_WALK_NEXT(kDocumentStart)
  switch (*p) {
    case '{':
      goto objectBegin;
    case '[':
      goto arrayBegin;
    case '"':
      goto documentEnd;
    case ']':
    case '}':
    case ':':
    case ',':
      return Verdict::kInvalid;
    default:
    documentScalar: __attribute__((unused));
      KIVO_WALK_SCALAR(kDocumentScalar)
      goto documentEnd;
  }

objectBegin:  // p on '{'
  if (!stack.Push(true)) return Verdict::kInvalid;
objectFirst: __attribute__((unused));
  KIVO_WALK_NEXT(kObjectFirst)
  if (*p == '}') goto scopeEnd;
objectField:  // p on what must be a key
  if (*p != '"') return Verdict::kInvalid;
objectColon: __attribute__((unused));
  KIVO_WALK_NEXT(kObjectColon)
  if (*p != ':') return Verdict::kInvalid;
objectValue: __attribute__((unused));
  KIVO_WALK_NEXT(kObjectValue)
  switch (*p) {
    case '{':
      goto objectBegin;
    case '[':
      goto arrayBegin;
    case '"':
      break;
    case ']':
    case '}':
    case ':':
    case ',':
      return Verdict::kInvalid;
    default:
    objectScalar: __attribute__((unused));
      KIVO_WALK_SCALAR(kObjectScalar)
  }
objectContinue:  // after a member's value
  KIVO_WALK_NEXT(kObjectContinue)
  if (*p != ',') {
    if (*p == '}') goto scopeEnd;
    return Verdict::kInvalid;
  }
objectKey: __attribute__((unused));
  KIVO_WALK_NEXT(kObjectKey)
  goto objectField;

arrayBegin:  // p on '['
  if (!stack.Push(false)) return Verdict::kInvalid;
arrayFirst: __attribute__((unused));
  KIVO_WALK_NEXT(kArrayFirst)
  if (*p == ']') goto scopeEnd;
arrayValue:  // p on what must be an element
  switch (*p) {
    case '{':
      goto objectBegin;
    case '[':
      goto arrayBegin;
    case '"':
      break;
    case ']':
    case '}':
    case ':':
    case ',':
      return Verdict::kInvalid;
    default:
    arrayScalar: __attribute__((unused));
      KIVO_WALK_SCALAR(kArrayScalar)
  }
arrayContinue:  // after an element
  if (cursor.numbersChecked) {
    // Runs of numbers and strings where Structure has checked the numbers:
    // each comma and element taken straight from the batch, while that is
    // all there is.
    while (cursor.stop - cursor.cur >= 2) {
      const char comma = cursor.base[cursor.cur[0]];
      const char element = cursor.base[cursor.cur[1]];
      if (comma != ',' || !scan::Is(element, scan::kSimpleValue)) break;
      cursor.cur += 2;
    }
  }
  KIVO_WALK_NEXT(kArrayContinue)
  if (*p != ',') {
    if (*p == ']') goto scopeEnd;
    return Verdict::kInvalid;
  }
arrayNext: __attribute__((unused));
  KIVO_WALK_NEXT(kArrayNext)
  goto arrayValue;

scopeEnd:  // p on the closing bracket of the innermost container
  stack.Pop();
  if (stack.Empty()) {
    if constexpr (kMode == WalkMode::kSkip) {
      state.cursor = cursor;
      state.at = p + 1;
      return Verdict::kValid;
    }
    goto documentEnd;
  }
  if (stack.TopIsObject()) goto objectContinue;
  goto arrayContinue;

documentEnd:  // after the top-level value: nothing but white space
  if (next()) return Verdict::kInvalid;
  if constexpr (kStreaming) {
    if (structure.Stalled()) {
      state.resume = Resume::kDocumentEnd;
      goto suspend;
    }
  }
  return structure.Valid() ? Verdict::kValid : Verdict::kInvalid;

suspend: __attribute__((unused));
  state.cursor = cursor;
  return Verdict::kMore;

#undef KIVO_WALK_NEXT
#undef KIVO_WALK_SCALAR
}

}  // namespace kivo::json::walk
