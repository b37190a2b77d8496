// Byte classes and a small scanner for the JSON hot path (validation and
// re-indenting), used where a walker looks at single bytes. The scanners
// (Portable and, on x86-64, Sse2) measure a run of white space, and name
// the block engine (json/structure.h) that goes with them. They read only
// bytes in [p, end).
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
  kScalarEnd = 2,      // may follow a number or literal: white space , ] }
  kNotScalar = 4,      // cannot be part of a number or literal: the above,
                       // { [ : and "
  kEscapeLetter = 8,   // may follow a backslash (u aside)
  kHexDigit = 16,
};

constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\r'}) {
    t[c] |= kSpace | kScalarEnd | kNotScalar;
  }
  for (unsigned char c : {',', ']', '}'}) t[c] |= kScalarEnd | kNotScalar;
  for (unsigned char c : {'[', '{', ':', '"'}) t[c] |= kNotScalar;
  for (unsigned char c : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'}) {
    t[c] |= kEscapeLetter;
  }
  for (int c = '0'; c <= '9'; ++c) t[c] |= kHexDigit;
  for (int c = 'a'; c <= 'f'; ++c) t[c] |= kHexDigit;
  for (int c = 'A'; c <= 'F'; ++c) t[c] |= kHexDigit;
  return t;
}
inline constexpr std::array<uint8_t, 256> kClasses = makeClasses();

inline bool Is(char c, ByteClass k) {
  return (kClasses[static_cast<unsigned char>(c)] & k) != 0;
}

// ---- Measuring numbers and literals.
struct Portable {
  // The block engine that goes with this scanner (json/structure.h).
  static json::Engine BlockEngine() { return json::Engine::kPortable; }

  // First byte in [p, end) that is not white space; `end` when none.
  static const char* SkipSpace(const char* p, const char* end) {
    while (p < end && Is(*p, kSpace)) ++p;
    return p;
  }
};

#if defined(__SSE2__) && defined(__x86_64__)
struct Sse2 {
  static json::Engine BlockEngine() { return BestEngine(); }

  static __m128i load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static __m128i eq(__m128i v, char c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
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
