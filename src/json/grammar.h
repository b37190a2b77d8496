// Pieces of the JSON grammar that both walks checking it share: the
// validator's (json/validate.cc) and the re-indenter's when it validates as
// it goes (json/reindent.cc). Internal to the json folder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "json/number.h"
#include "json/validate.h"

namespace kivo::json::grammar {

// What a token start (json/structure.h) is, by its first byte.
enum Token : uint8_t {
  kQuote,  // a string (stage one checked its insides)
  kColonToken,
  kComma,
  kOpenObject,
  kOpenArray,
  kCloseObject,
  kCloseArray,
  kScalar,  // the first byte of a number or literal (or of junk)
  kTokens,
};

constexpr std::array<Token, 256> makeTokens() {
  std::array<Token, 256> t{};
  t.fill(kScalar);
  t['"'] = kQuote;
  t[':'] = kColonToken;
  t[','] = kComma;
  t['{'] = kOpenObject;
  t['['] = kOpenArray;
  t['}'] = kCloseObject;
  t[']'] = kCloseArray;
  return t;
}
constexpr std::array<Token, 256> kTokenOf = makeTokens();

// The open containers, one bit per nesting level: set for an object, clear
// for an array, so that the space is the same for any text.
class DepthStack {
 public:
  // False when the text would nest deeper than kMaxDepth.
  bool Push(bool isObject) {
    if (depth_ >= kMaxDepth) return false;
    const uint64_t bit = uint64_t{1} << (depth_ % 64);
    uint64_t& word = bits_[depth_ / 64];
    word = isObject ? (word | bit) : (word & ~bit);
    ++depth_;
    return true;
  }
  void Pop() { --depth_; }
  bool Empty() const { return depth_ == 0; }
  bool TopIsObject() const {
    const int i = depth_ - 1;
    return (bits_[i / 64] >> (i % 64)) & 1;
  }

 private:
  int depth_ = 0;
  // Only levels below depth_ are read, and each is written when pushed.
  std::array<uint64_t, (kMaxDepth + 63) / 64> bits_;
};

// True when `word` is at `p` and is not followed by a number-or-literal
// byte. Reads [p, end) only.
template <size_t N>
bool IsWordAt(const char* p, const char* end, const char (&word)[N]) {
  constexpr std::ptrdiff_t n = N - 1;
  if (end - p < n) return false;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (p[i] != word[i]) return false;
  }
  return end - p == n || EndsScalar(p[n]);
}

// True when the run of bytes at `p` is the literal true, false or null.
inline bool IsLiteralAt(const char* p, const char* end) {
  switch (*p) {
    case 't': return IsWordAt(p, end, "true");
    case 'f': return IsWordAt(p, end, "false");
    case 'n': return IsWordAt(p, end, "null");
    default: return false;
  }
}

}  // namespace kivo::json::grammar
