// Byte scanning for the JSON hot path (validation and re-indenting): finding
// the next byte that matters inside a string or after white space, many
// bytes per step.
//
// Two scanners share one interface so that the validator and the
// re-indenter are written once, as templates over the scanner:
//   - Portable: eight bytes per step in a 64-bit word (no instruction set
//     assumptions); used on machines without SSE2 and by the tests as the
//     reference the vector scanner is compared with.
//   - Sse2: sixteen bytes per step with SSE2, which every x86-64 machine has.
// `Fast` names the best scanner the build target allows.
//
// Every function reads only bytes in [p, end); none reads past `end`.
// Functions that copy write up to kCopySpill bytes beyond their output
// limit, so output buffers keep that much room past the limit they pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivo::json::scan {

// How far a copying function may write beyond the limit it was given.
inline constexpr std::ptrdiff_t kCopySpill = 16;

// Byte classes, one table per question asked in the hot loops.
enum ByteClass : uint8_t {
  kSpace = 1,          // space, tab, line feed, carriage return
  kStringStop = 2,     // ends a plain run when validating a string
  kReindentStop = 4,   // ends a plain run when re-indenting a string
  kScalarEnd = 8,      // ends a number or literal: , ] } and white space
  kEscapeLetter = 16,  // may follow a backslash (except u)
  kHexDigit = 32,
};

constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\r'}) t[c] |= kSpace | kScalarEnd;
  for (unsigned char c : {',', ']', '}'}) t[c] |= kScalarEnd;
  for (int c = 0; c < 0x20; ++c) t[c] |= kStringStop;
  for (unsigned char c : {'"', '\\'}) t[c] |= kStringStop | kReindentStop;
  for (unsigned char c : {'<', '>', '&'}) t[c] |= kReindentStop;
  t[0xE2] |= kReindentStop;  // first byte of U+2028 and U+2029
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

// ---- Portable scanner: word-at-a-time tests on 64-bit words. Each test
// only answers "is there such a byte in the word"; the byte itself is then
// found with the class table, which works on either byte order.
struct Portable {
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static const char* skipDigits(const char* p, const char* end) {
    while (p < end && isDigit(*p)) ++p;
    return p;
  }

  static constexpr uint64_t kOnes = 0x0101010101010101ULL;
  static constexpr uint64_t kHighs = 0x8080808080808080ULL;

  static uint64_t load(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  // Non-zero when some byte of `w` is below `n` (n <= 128).
  static uint64_t hasLess(uint64_t w, uint8_t n) {
    return (w - kOnes * n) & ~w & kHighs;
  }
  // Non-zero when some byte of `w` equals `b`.
  static uint64_t hasByte(uint64_t w, uint8_t b) {
    uint64_t x = w ^ (kOnes * b);
    return (x - kOnes) & ~x & kHighs;
  }
  static uint64_t stringStops(uint64_t w) {
    return hasByte(w, '"') | hasByte(w, '\\') | hasLess(w, 0x20);
  }
  static uint64_t reindentStops(uint64_t w) {
    return hasByte(w, '"') | hasByte(w, '\\') | hasByte(w, '<') |
           hasByte(w, '>') | hasByte(w, '&') | hasByte(w, 0xE2);
  }
  static uint64_t nonSpace(uint64_t w) {
    // A word of spaces only is the common case in indented text; anything
    // else is settled byte by byte.
    return w ^ (kOnes * ' ');
  }

  // First byte in [p, end) that is a quote, a backslash or below 0x20;
  // `end` when there is none.
  static const char* FindStringStop(const char* p, const char* end) {
    while (end - p >= 8 && !stringStops(load(p))) p += 8;
    while (p < end && !Is(*p, kStringStop)) ++p;
    return p;
  }

  // First byte in [p, end) that is not white space; `end` when none.
  static const char* SkipSpace(const char* p, const char* end) {
    while (end - p >= 8 && !nonSpace(load(p))) p += 8;
    while (p < end && Is(*p, kSpace)) ++p;
    return p;
  }

  // `p` is on the first byte of a number ('-' or a digit, else it fails).
  // Returns the end of -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, or
  // nullptr when no number starts at `p`. A zero followed by more digits
  // fails here, as no valid text can go on that way.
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

  // End of the number or literal that starts at `p`: the first byte in
  // (p, end) that is white space, a comma or a closing bracket, else `end`.
  static const char* ScalarEnd(const char* p, const char* end) {
    ++p;
    while (p < end && !Is(*p, kScalarEnd)) ++p;
    return p;
  }

  // Copies bytes from `p` to `o` until `p` stands on a re-indent stop byte
  // (" \ < > & 0xE2) or at `end`, or `o` reaches `limit`; advances both.
  static void CopyRun(const char*& p, const char* end, char*& o,
                      const char* limit) {
    while (end - p >= 8 && o < limit) {
      uint64_t w = load(p);
      if (reindentStops(w)) break;
      std::memcpy(o, &w, sizeof w);
      p += 8;
      o += 8;
    }
    while (p < end && o < limit && !Is(*p, kReindentStop)) *o++ = *p++;
  }
};

#if defined(__SSE2__)
// ---- SSE2 scanner: sixteen bytes per step, the position of the first
// byte of interest taken from the compare mask.
struct Sse2 {
  static __m128i load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static __m128i eq(__m128i v, char c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
  }
  static unsigned stringStops(__m128i v) {
    // v <= 0x1F (unsigned) exactly when min(v, 0x1F) == v.
    __m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    __m128i m = _mm_or_si128(_mm_or_si128(eq(v, '"'), eq(v, '\\')), ctl);
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  }
  static unsigned reindentStops(__m128i v) {
    __m128i a = _mm_or_si128(eq(v, '"'), eq(v, '\\'));
    __m128i b = _mm_or_si128(eq(v, '<'), eq(v, '>'));
    __m128i c = _mm_or_si128(eq(v, '&'), eq(v, static_cast<char>(0xE2)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), c)));
  }
  static unsigned nonSpace(__m128i v) {
    __m128i a = _mm_or_si128(eq(v, ' '), eq(v, '\n'));
    __m128i b = _mm_or_si128(eq(v, '\r'), eq(v, '\t'));
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(a, b))) &
           0xFFFFu;
  }

  static unsigned digits(__m128i v) {
    __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    __m128i m = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  }
  static unsigned scalarEnds(__m128i v) {
    // After a valid number or literal, a byte up to 0x20 is white space.
    __m128i ws = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x20)), v);
    __m128i m = _mm_or_si128(_mm_or_si128(ws, eq(v, ',')),
                             _mm_or_si128(eq(v, ']'), eq(v, '}')));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  }

  // As Portable::SkipNumber. The runs of digits are measured on a 16-byte
  // window's digit mask; a number that reaches the window's end is left to
  // the portable scanner.
  static const char* SkipNumber(const char* p, const char* end) {
    if (end - p < 16) return Portable::SkipNumber(p, end);
    // Bits 16 and up of `other` are set, so every count below stops at 16.
    const unsigned other = ~digits(load(p));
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

  static const char* ScalarEnd(const char* p, const char* end) {
    if (end - p < 16) return Portable::ScalarEnd(p, end);
    unsigned m = scalarEnds(load(p)) & ~1u;
    if (m == 0) return Portable::ScalarEnd(p, end);
    return p + __builtin_ctz(m);
  }

  static const char* FindStringStop(const char* p, const char* end) {
    while (end - p >= 16) {
      unsigned m = stringStops(load(p));
      if (m) return p + __builtin_ctz(m);
      p += 16;
    }
    return Portable::FindStringStop(p, end);
  }

  static const char* SkipSpace(const char* p, const char* end) {
    while (end - p >= 16) {
      unsigned m = nonSpace(load(p));
      if (m) return p + __builtin_ctz(m);
      p += 16;
    }
    return Portable::SkipSpace(p, end);
  }

  static void CopyRun(const char*& p, const char* end, char*& o,
                      const char* limit) {
    while (end - p >= 16 && o < limit) {
      __m128i v = load(p);
      // Stored whole before looking: bytes past the stop are overwritten
      // by what comes next (the buffer keeps kCopySpill bytes of room).
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      unsigned m = reindentStops(v);
      if (m) {
        unsigned k = __builtin_ctz(m);
        p += k;
        o += k;
        return;
      }
      p += 16;
      o += 16;
    }
    Portable::CopyRun(p, end, o, limit);
  }
};
using Fast = Sse2;
#else
using Fast = Portable;
#endif

}  // namespace kivo::json::scan
