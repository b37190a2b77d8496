// Validation in two stages. json/structure.h checks the insides of strings
// (and, where numbers are dense, the numbers) and finds where each token
// starts, 64 bytes at a time. The walk below then takes the tokens in order
// and checks that they follow the grammar, with an explicit stack of one
// bit per open container (object or array), so the stack space used is the
// same for any text; literals, and numbers where Structure left them, are
// checked where they start.
#include "json/validate.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "json/portable.h"
#include "json/scan.h"
#include "json/structure.h"

namespace kivo::json {
namespace {

// One bit per nesting level: set for an object, clear for an array.
class DepthStack {
 public:
  // False when the text would nest deeper than kMaxDepth.
  bool Push(bool isObject) {
    if (depth_ == kMaxDepth) return false;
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
  std::array<uint64_t, (kMaxDepth + 63) / 64> bits_{};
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
// literal or a number. `numbersChecked`: Structure has checked the numbers.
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

// The walk is a state machine whose states are the labels below: where the
// code stands says whether an object member or an array element comes
// next, so only the end of a container consults the stack. The insides of
// strings were checked by Structure; a string here is just its opening
// quote.
template <class Scan>
bool isValidWith(std::string_view text) {
  const char* const end = text.data() + text.size();
  Structure structure(text, Structure::Purpose::kValidate,
                      Scan::BlockEngine());
  Structure::Cursor cursor;
  DepthStack stack;
  const char* p;
  auto next = [&]() __attribute__((always_inline)) {
    return (p = NextPosition(structure, cursor)) != nullptr;
  };

  if (!next()) return false;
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
      return false;
    default:
      if (!isScalar<Scan>(p, end, cursor.numbersChecked)) return false;
      goto documentEnd;
  }

objectBegin:  // p on '{'
  if (!stack.Push(true)) return false;
  if (!next()) return false;
  if (*p == '}') goto scopeEnd;
objectField:  // p on what must be a key
  if (*p != '"') return false;
  if (!next() || *p != ':') return false;
  if (!next()) return false;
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
      return false;
    default:
      if (!isScalar<Scan>(p, end, cursor.numbersChecked)) return false;
  }
objectContinue:  // after a member's value
  if (!next()) return false;
  if (*p == ',') {
    if (!next()) return false;
    goto objectField;
  }
  if (*p == '}') goto scopeEnd;
  return false;

arrayBegin:  // p on '['
  if (!stack.Push(false)) return false;
  if (!next()) return false;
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
      return false;
    default:
      if (!isScalar<Scan>(p, end, cursor.numbersChecked)) return false;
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
  if (!next()) return false;
  if (*p == ',') {
    if (!next()) return false;
    goto arrayValue;
  }
  if (*p == ']') goto scopeEnd;
  return false;

scopeEnd:  // p on the closing bracket of the innermost container
  stack.Pop();
  if (stack.Empty()) goto documentEnd;
  if (stack.TopIsObject()) goto objectContinue;
  goto arrayContinue;

documentEnd:
  return !next() && structure.Valid();
}

}  // namespace

bool IsValid(std::string_view text) { return isValidWith<scan::Fast>(text); }

bool IsValidPortable(std::string_view text) {
  return isValidWith<scan::Portable>(text);
}

}  // namespace kivo::json
