// Byte classes and small scanners for the JSON hot path (validation and
// re-indenting), used where a walker looks at single tokens. The scanners
// (Portable and, on x86-64, Sse2) measure a number or a run of white space,
// and name the block engine (json/structure.h) that goes with them. They
// read only bytes in [p, end).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "json/structure.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivo::json::scan {

// Byte classes for the questions the walkers ask byte by byte.
enum ByteClass : uint8_t {
  kSpace = 1,          // space, tab, line feed, carriage return
  kNotScalar = 2,      // cannot be part of a number or literal: white
                       // space, brackets, colon, comma and quote
  kEscapeLetter = 4,   // may follow a backslash (u aside)
  kHexDigit = 8,
  kSimpleValue = 16,   // starts a string or a number: " - 0-9
};

constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\r'}) t[c] |= kSpace | kNotScalar;
  for (unsigned char c : {',', ']', '}', '[', '{', ':', '"'}) {
    t[c] |= kNotScalar;
  }
  for (unsigned char c : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'}) {
    t[c] |= kEscapeLetter;
  }
  for (int c = '0'; c <= '9'; ++c) t[c] |= kHexDigit | kSimpleValue;
  for (unsigned char c : {'"', '-'}) t[c] |= kSimpleValue;
  for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHexDigit;
  for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHexDigit;
  return t;
}
inline constexpr std::array<uint8_t, 256> kClasses = makeClasses();

inline bool Is(char c, ByteClass k) {
  return (kClasses[static_cast<unsigned char>(c)] & k) != 0;
}

struct Portable {
  // The block engine that goes with this scanner (json/structure.h).
  static json::Engine BlockEngine() { return json::Engine::kPortable; }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static const char* skipDigits(const char* p, const char* end) {
    while (p < end && isDigit(*p)) ++p;
    return p;
  }

  // `p` is on the first byte of what should be a number. Returns the end of
  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, or nullptr when no
  // number starts at `p`. A zero followed by more digits fails here, as no
  // valid text can go on that way.
  static const char* SkipNumber(const char* p, const char* end) {
    if (*p == '-') ++p;
    if (p == end) return nullptr;
    if (*p == '0') {
      ++p;
      if (p < end && isDigit(*p)) return nullptr;
    } else if (isDigit(*p)) {
      p = skipDigits(p + 1, end);
    } else {
      return nullptr;
    }
    if (p < end && *p == '.') {
      ++p;
      if (p == end || !isDigit(*p)) return nullptr;
      p = skipDigits(p + 1, end);
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < end && (*p == '+' || *p == '-')) ++p;
      if (p == end || !isDigit(*p)) return nullptr;
      p = skipDigits(p + 1, end);
    }
    return p;
  }

  // First byte in [p, end) that is not white space; `end` when none.
  static const char* SkipSpace(const char* p, const char* end) {
    while (p < end && Is(*p, kSpace)) ++p;
    return p;
  }
};

#if defined(__SSE2__) && defined(__x86_64__)
struct Sse2 {
  static json::Engine BlockEngine() { return BestEngine(); }

  // As Portable::SkipSpace, sixteen bytes per step.
  static __m128i load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static __m128i eq(__m128i v, char c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
  }

  // As Portable::SkipNumber. The runs of digits are measured on the digit
  // mask of a 16-byte window; a number that reaches the end of the window
  // is left to the portable code.
  [[gnu::always_inline]] static const char* SkipNumber(const char* p,
                                                       const char* end) {
    if (end - p < 16) return Portable::SkipNumber(p, end);
    const __m128i fromZero = _mm_sub_epi8(load(p), _mm_set1_epi8('0'));
    const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero)));
    // Bits 16 and up of `other` are set, so every count below stops at 16.
    const unsigned other = ~digits;
    unsigned i = p[0] == '-';
    unsigned n = __builtin_ctz(other >> i);
    if (n == 0 || (p[i] == '0' && n > 1)) return nullptr;
    i += n;
    if (i < 16 && p[i] == '.') {
      ++i;
      n = __builtin_ctz(other >> i);
      if (n == 0 && i < 16) return nullptr;
      i += n;
    }
    if (i < 16 && (p[i] | 0x20) == 'e') {
      ++i;
      if (i < 16 && (p[i] == '+' || p[i] == '-')) ++i;
      n = __builtin_ctz(other >> i);
      if (n == 0 && i < 16) return nullptr;
      i += n;
    }
    if (i >= 16) return Portable::SkipNumber(p, end);
    return p + i;
  }
  static const char* SkipSpace(const char* p, const char* end) {
    while (end - p >= 16) {
      __m128i v = load(p);
      __m128i space = _mm_or_si128(_mm_or_si128(eq(v, ' '), eq(v, '\n')),
                                   _mm_or_si128(eq(v, '\r'), eq(v, '\t')));
      unsigned m = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFFu;
      if (m != 0) return p + __builtin_ctz(m);
      p += 16;
    }
    return Portable::SkipSpace(p, end);
  }
};
using Fast = Sse2;
#else
using Fast = Portable;
#endif

}  // namespace kivo::json::scan
