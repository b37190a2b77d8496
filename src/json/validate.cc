// Validation as one pass over the text with an explicit stack of one bit per
// open container (object or array), so the stack space used is the same for
// any input. Strings and runs of white space are scanned many bytes at a
// time by the scanner the loop is instantiated with (json/scan.h).
#include "json/validate.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "json/portable.h"
#include "json/scan.h"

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
  std::array<uint64_t, (kMaxDepth + 63) / 64> bits_;
};

template <class Scan>
inline const char* skipSpace(const char* p, const char* end) {
  if (p < end && !scan::Is(*p, scan::kSpace)) return p;
  return Scan::SkipSpace(p, end);
}

// `p` is just past an opening quote. Returns the position after the closing
// quote, or nullptr when the string is unterminated or holds a control byte
// or a bad escape.
template <class Scan>
inline const char* skipString(const char* p, const char* end) {
  for (;;) {
    p = Scan::FindStringStop(p, end);
    if (p == end) return nullptr;
    if (*p == '"') return p + 1;
    if (*p != '\\' || end - p < 2) return nullptr;
    if (p[1] == 'u') {
      if (end - p < 6 || !scan::Is(p[2], scan::kHexDigit) ||
          !scan::Is(p[3], scan::kHexDigit) ||
          !scan::Is(p[4], scan::kHexDigit) ||
          !scan::Is(p[5], scan::kHexDigit)) {
        return nullptr;
      }
      p += 6;
    } else if (scan::Is(p[1], scan::kEscapeLetter)) {
      p += 2;
    } else {
      return nullptr;
    }
  }
}

inline bool hasWord(const char* p, const char* end, const char (&word)[5]) {
  return end - p >= 4 && std::memcmp(p, word, 4) == 0;
}

// A string, number or literal at `p` (which is before `end`). Returns the
// position after it, or nullptr.
template <class Scan>
inline const char* skipScalar(const char* p, const char* end) {
  switch (*p) {
    case '"':
      return skipString<Scan>(p + 1, end);
    case 't':
      return hasWord(p, end, "true") ? p + 4 : nullptr;
    case 'f':
      return end - p >= 5 && std::memcmp(p + 1, "alse", 4) == 0 ? p + 5
                                                                : nullptr;
    case 'n':
      return hasWord(p, end, "null") ? p + 4 : nullptr;
    default:
      return Scan::SkipNumber(p, end);
  }
}

// The loop is a state machine whose states are the labels below: where the
// code stands says whether an object member or an array element comes
// next, so only the end of a container consults the stack.
template <class Scan>
bool isValidWith(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  DepthStack stack;

  p = skipSpace<Scan>(p, end);
  if (p == end) return false;
  if (*p == '{') goto objectBegin;
  if (*p == '[') goto arrayBegin;
  p = skipScalar<Scan>(p, end);
  if (p == nullptr) return false;
  goto documentEnd;

objectBegin:  // p on '{'
  if (!stack.Push(true)) return false;
  p = skipSpace<Scan>(p + 1, end);
  if (p == end) return false;
  if (*p == '}') goto scopeEnd;
objectField:  // p on what must be a key
  if (*p != '"') return false;
  p = skipString<Scan>(p + 1, end);
  if (p == nullptr) return false;
  p = skipSpace<Scan>(p, end);
  if (p == end || *p != ':') return false;
  p = skipSpace<Scan>(p + 1, end);
  if (p == end) return false;
  if (*p == '{') goto objectBegin;
  if (*p == '[') goto arrayBegin;
  p = skipScalar<Scan>(p, end);
  if (p == nullptr) return false;
objectContinue:  // p after a member's value
  p = skipSpace<Scan>(p, end);
  if (p == end) return false;
  if (*p == ',') {
    p = skipSpace<Scan>(p + 1, end);
    if (p == end) return false;
    goto objectField;
  }
  if (*p == '}') goto scopeEnd;
  return false;

arrayBegin:  // p on '['
  if (!stack.Push(false)) return false;
  p = skipSpace<Scan>(p + 1, end);
  if (p == end) return false;
  if (*p == ']') goto scopeEnd;
arrayValue:  // p on what must be an element
  if (*p == '{') goto objectBegin;
  if (*p == '[') goto arrayBegin;
  p = skipScalar<Scan>(p, end);
  if (p == nullptr) return false;
arrayContinue:  // p after an element
  p = skipSpace<Scan>(p, end);
  if (p == end) return false;
  if (*p == ',') {
    p = skipSpace<Scan>(p + 1, end);
    if (p == end) return false;
    goto arrayValue;
  }
  if (*p == ']') goto scopeEnd;
  return false;

scopeEnd:  // p on the closing bracket of the innermost container
  ++p;
  stack.Pop();
  if (stack.Empty()) goto documentEnd;
  if (stack.TopIsObject()) goto objectContinue;
  goto arrayContinue;

documentEnd:
  return skipSpace<Scan>(p, end) == end;
}

}  // namespace

bool IsValid(std::string_view text) { return isValidWith<scan::Fast>(text); }

bool IsValidPortable(std::string_view text) {
  return isValidWith<scan::Portable>(text);
}

}  // namespace kivo::json
