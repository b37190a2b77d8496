// The engines of Structure. scanBlocks holds the mask arithmetic once; each
// engine supplies three small pieces for it (classify one block, count bits,
// write the positions of a mask) and is compiled in a function of its own
// with the instruction sets it needs (`flatten` makes the compiler inline
// the pieces there, under that function's instruction sets). The constructor
// picks the engine's function; the machine is asked at run time which
// instruction sets it has.
#include "json/structure.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "json/scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kivo::json {
namespace {

constexpr size_t kBlock = Structure::kBlockSize;
// Numbers per block from which checking them on the masks is cheaper.
constexpr uint32_t kDenseNumbers = 4;

// One block's masks; bit i stands for byte i of the block.
struct BlockBits {
  uint64_t quote;      // "
  uint64_t backslash;  // backslash
  uint64_t space;      // space, tab, line feed, carriage return
  uint64_t op;         // { } [ ] : ,
  uint64_t control;    // bytes below 0x20
  uint64_t special;    // < > & and 0xE2 (first byte of U+2028, U+2029)
  // The bytes of numbers:
  uint64_t digit;  // 0-9
  uint64_t zero;   // 0
  uint64_t minus;  // -
  uint64_t plus;   // +
  uint64_t dot;    // .
  uint64_t exp;    // e E
};

inline uint64_t prefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Bits of the bytes escaped by a backslash in this block, given its
// backslashes; carries an escaping backslash at the last byte over to the
// next block. Backslashes are rare outside texts full of escapes, so they
// are simply taken one at a time.
inline uint64_t escapedBytes(uint64_t backslash, uint64_t& carry) {
  uint64_t escaped = carry;
  uint64_t open = backslash & ~escaped;
  carry = 0;
  while (open != 0) {
    int i = std::countr_zero(open);
    if (i == 63) {
      carry = 1;
      break;
    }
    uint64_t next = uint64_t{1} << (i + 1);
    escaped |= next;
    open &= ~(next | (next >> 1));
  }
  return escaped;
}

// Each escaped byte must be one of " \ / b f n r t, or u and four hex
// digits. `block` is where the block starts in the text.
inline bool escapesValid(uint64_t escaped, const char* block,
                         const char* end) {
  while (escaped != 0) {
    const char* e = block + std::countr_zero(escaped);
    escaped &= escaped - 1;
    if (e >= end) return false;
    if (*e == 'u') {
      if (end - e < 5) return false;
      for (int i = 1; i <= 4; ++i) {
        if (!scan::Is(e[i], scan::kHexDigit)) return false;
      }
    } else if (!scan::Is(*e, scan::kEscapeLetter)) {
      return false;
    }
  }
  return true;
}

// a + b + carry (carry 0 or 1); sets carry to the carry out.
inline uint64_t addWithCarry(uint64_t a, uint64_t b, uint64_t& carry) {
#if defined(__x86_64__)
  unsigned long long sum;
  carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &sum);
  return sum;
#else
  uint64_t sum;
  bool c1 = __builtin_add_overflow(a, b, &sum);
  bool c2 = __builtin_add_overflow(sum, carry, &sum);
  carry = c1 || c2;
  return sum;
#endif
}

// (m << 1) with the top bit of the previous block's m shifted in (one
// double shift on x86-64); keeps m as `previous` for the next block.
inline uint64_t shiftIn(uint64_t m, uint64_t& previous) {
  uint64_t r = (m << 1) | (previous >> 63);
  previous = m;
  return r;
}

// What the number check needs of one block.
struct NumberBits {
  uint64_t scalar;    // bytes of runs outside strings (numbers, literals)
  uint64_t numStart;  // first bytes of runs starting with a digit or minus
  uint64_t digit, zero, minus, plus, dot, exp;  // as in BlockBits
};

// Checks every run of bytes outside strings that starts with a digit or a
// minus sign against -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, all at
// once on the block's masks. Returns the bits of bytes that break the
// grammar (none when all is well).
//
// The idea: a run's integer digits start at the run's first byte or after
// its leading minus; adding those start bits to the digit mask carries
// through the digits to the first byte after them (intEnd), and the same
// from the byte after a point gives the end of the fraction (fracEnd). A
// point may then only stand at intEnd, an exponent letter only at intEnd
// or fracEnd; with the rules on what may stand next to what, that leaves
// exactly the grammar.
inline uint64_t numberErrors(const NumberBits& b, Structure::NumberCarry& n) {
  const uint64_t scalar = b.scalar, numStart = b.numStart;
  // The runs that start with a number byte, filled from their first byte.
  const uint64_t run = (addWithCarry(scalar, numStart, n.fill) ^ scalar) &
                       scalar;
  if ((run | n.pending) == 0) return 0;  // no number here or next to here
  const uint64_t d = b.digit & run, minus = b.minus & run,
                 plus = b.plus & run, dot = b.dot & run, e = b.exp & run;
  const uint64_t afterDigit = shiftIn(d, n.digit);
  const uint64_t afterExp = shiftIn(e, n.exp);
  const uint64_t leadingMinus = numStart & minus;
  const uint64_t afterLeadingMinus = shiftIn(leadingMinus, n.leadingMinus);
  const uint64_t expSign = (minus | plus) & afterExp;
  const uint64_t afterDot = shiftIn(dot, n.dot);
  const uint64_t intStart = (numStart & d) | afterLeadingMinus;
  const uint64_t intEnd = addWithCarry(d, intStart, n.intEnd) & ~d;
  const uint64_t fracEnd = addWithCarry(d, afterDot, n.fracEnd) & ~d;
  uint64_t errors = run & ~(d | minus | plus | dot | e);
  errors |= minus & ~(numStart | afterExp);
  errors |= plus & ~afterExp;
  errors |= (afterLeadingMinus | afterDot | shiftIn(expSign, n.expSign)) & ~d;
  errors |= (e | dot) & ~afterDigit;
  errors |= afterExp & ~(d | minus | plus);
  errors |= shiftIn(intStart & b.zero, n.leadingZero) & d;
  errors |= dot & ~intEnd;
  errors |= e & ~(intEnd | fracEnd);
  // Whether the next block must look: a number reached this block's end
  // (every carry above comes from a byte of a number).
  n.pending = run >> 63;
  return errors;
}

// Appends the positions of the set bits of `bits`, plus `offset`, in
// groups of eight without looking at the count (the spare entries are
// overwritten next), so the loop seldom mispredicts.
template <class Isa>
inline uint32_t* flattenByBits(uint32_t* out, uint64_t bits,
                               uint32_t offset) {
  if (bits == 0) return out;
  const int count = Isa::countBits(bits);
  uint32_t* o = out;
  do {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      // Or-ing in bit 63 keeps the count defined when `bits` ran out.
      o[i] = offset + static_cast<uint32_t>(
                          std::countr_zero(bits | (uint64_t{1} << 63)));
      bits &= bits - 1;
    }
    o += 8;
  } while (bits != 0);
  return out + count;
}

inline int countBitsPortable(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// What a scan function is for: re-indenting, or validating where numbers
// are sparse (left to the walker) or dense (checked on the masks).
enum class Mode { kReindent, kSparse, kDense };

template <class Isa, Mode kMode>
[[gnu::always_inline]] inline uint32_t* scanBlocks(
    const char* src, size_t count, const char* base, const char* end,
    Structure::Carry& carry, uint32_t* out) {
  Structure::Carry c = carry;
  // Dense numbers are checked in a second loop over these, which keeps
  // each loop's state small enough for the registers.
  NumberBits numbers[kMode == Mode::kDense ? Structure::kBatchBlocks : 1];
  for (size_t k = 0; k < count; ++k) {
    const BlockBits b = Isa::classify(src + k * kBlock);
    uint64_t escaped = 0;
    if ((b.backslash | c.escaped) != 0) {
      escaped = escapedBytes(b.backslash, c.escaped);
    }
    const uint64_t quote = b.quote & ~escaped;
    const uint64_t inString = prefixXor(quote) ^ c.inString;
    c.inString = static_cast<uint64_t>(static_cast<int64_t>(inString) >> 63);
    const uint32_t offset = static_cast<uint32_t>(k * kBlock);
    uint64_t positions;
    if constexpr (kMode != Mode::kReindent) {
      const uint64_t scalar = ~(inString | quote | b.space | b.op);
      const uint64_t scalarStart = scalar & ~((scalar << 1) | c.run);
      c.run = scalar >> 63;
      positions = (b.op & ~inString) | (quote & inString) | scalarStart;
      const uint64_t numberStarts = scalarStart & (b.digit | b.minus);
      c.numberStarts += Isa::countBits(numberStarts);
      if constexpr (kMode == Mode::kDense) {
        numbers[k] = NumberBits{scalar, numberStarts, b.digit, b.zero,
                                b.minus, b.plus, b.dot, b.exp};
      }
      if ((b.control & inString) != 0 ||
          (escaped != 0 && !escapesValid(escaped, base + offset, end))) {
        return nullptr;
      }
    } else {
      const uint64_t space = b.space & ~inString;
      const uint64_t spaceStart = space & ~((space << 1) | c.run);
      c.run = space >> 63;
      positions = ((b.op | spaceStart) & ~inString) | (b.special & inString);
    }
    out = Isa::flatten(out, positions, offset);
  }
  if constexpr (kMode == Mode::kDense) {
    uint64_t errors = 0;
    for (size_t k = 0; k < count; ++k) {
      errors |= numberErrors(numbers[k], c.number);
    }
    if (errors != 0) return nullptr;
  }
  carry = c;
  return out;
}

// ---- Portable: a byte loop.
struct PortableEngine {
  static BlockBits classify(const char* p) {
    BlockBits b{};
    for (size_t i = 0; i < kBlock; ++i) {
      unsigned char c = static_cast<unsigned char>(p[i]);
      uint64_t bit = uint64_t{1} << i;
      if (c == '"') b.quote |= bit;
      if (c == '\\') b.backslash |= bit;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') b.space |= bit;
      if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':' ||
          c == ',') {
        b.op |= bit;
      }
      if (c < 0x20) b.control |= bit;
      if (c == '<' || c == '>' || c == '&' || c == 0xE2) b.special |= bit;
      if (c >= '0' && c <= '9') b.digit |= bit;
      if (c == '0') b.zero |= bit;
      if (c == '-') b.minus |= bit;
      if (c == '+') b.plus |= bit;
      if (c == '.') b.dot |= bit;
      if (c == 'e' || c == 'E') b.exp |= bit;
    }
    return b;
  }
  static int countBits(uint64_t x) { return countBitsPortable(x); }
  static uint32_t* flatten(uint32_t* out, uint64_t bits, uint32_t offset) {
    return flattenByBits<PortableEngine>(out, bits, offset);
  }
};

template <Mode kMode>
uint32_t* scanPortable(const char* src, size_t count, const char* base,
                       const char* end, Structure::Carry& carry,
                       uint32_t* out) {
  return scanBlocks<PortableEngine, kMode>(src, count, base, end, carry, out);
}

#if defined(__x86_64__)

// ---- SSE2: sixteen bytes per step.
struct Sse2Engine {
  struct Masks16 {
    unsigned quote, backslash, space, op, control, special;
    unsigned digit, zero, minus, plus, dot, exp;
  };
  static __m128i eq(__m128i v, int c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
  }
  static unsigned bits(__m128i m) {
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  }
  static Masks16 classify16(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // { and [ differ from } and ] only in bit 5 (0x20): or-ing it in folds
    // each pair onto one value. Likewise bit 1 folds < onto >.
    const __m128i curly = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i angle = _mm_or_si128(v, _mm_set1_epi8(0x02));
    Masks16 m;
    m.quote = bits(eq(v, '"'));
    m.backslash = bits(eq(v, '\\'));
    m.space = bits(_mm_or_si128(_mm_or_si128(eq(v, ' '), eq(v, '\t')),
                                _mm_or_si128(eq(v, '\n'), eq(v, '\r'))));
    m.op = bits(_mm_or_si128(_mm_or_si128(eq(curly, '{'), eq(curly, '}')),
                             _mm_or_si128(eq(v, ':'), eq(v, ','))));
    m.control = bits(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
    m.special = bits(
        _mm_or_si128(eq(angle, '>'), _mm_or_si128(eq(v, '&'), eq(v, 0xE2))));
    const __m128i fromZero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    m.digit = bits(_mm_cmpeq_epi8(
        _mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero));
    m.zero = bits(eq(v, '0'));
    m.minus = bits(eq(v, '-'));
    m.plus = bits(eq(v, '+'));
    m.dot = bits(eq(v, '.'));
    m.exp = bits(eq(curly, 'e'));
    return m;
  }
  static BlockBits classify(const char* p) {
    Masks16 m[4];
    for (int j = 0; j < 4; ++j) m[j] = classify16(p + 16 * j);
    auto join = [&m](unsigned Masks16::*field) {
      return uint64_t{m[0].*field} | uint64_t{m[1].*field} << 16 |
             uint64_t{m[2].*field} << 32 | uint64_t{m[3].*field} << 48;
    };
    return BlockBits{join(&Masks16::quote),   join(&Masks16::backslash),
                     join(&Masks16::space),   join(&Masks16::op),
                     join(&Masks16::control), join(&Masks16::special),
                     join(&Masks16::digit),   join(&Masks16::zero),
                     join(&Masks16::minus),   join(&Masks16::plus),
                     join(&Masks16::dot),     join(&Masks16::exp)};
  }
  static int countBits(uint64_t x) { return countBitsPortable(x); }
  static uint32_t* flatten(uint32_t* out, uint64_t bits, uint32_t offset) {
    return flattenByBits<Sse2Engine>(out, bits, offset);
  }
};

template <Mode kMode>
uint32_t* scanSse2(const char* src, size_t count, const char* base,
                   const char* end, Structure::Carry& carry, uint32_t* out) {
  return scanBlocks<Sse2Engine, kMode>(src, count, base, end, carry, out);
}

// Table lookups by the low four bits of each byte (a byte with its high bit
// set looks up zero), as used by the two wider engines. White space: the
// table holds, at the low bits of each white-space byte, that byte, and
// elsewhere values that no byte with those low bits can equal. Brackets,
// colon and comma: with bit 5 or-ed in, { [ fold onto { and } ] onto },
// and : , are unchanged. Or-ing in bit 5 also folds two control bytes
// (0x0C, 0x1A) onto , and :, so control bytes are taken out afterwards.
constexpr char kSpaceTable[16] = {' ', 100, 100, 100, 17, 100, 113, 2,
                                  100, '\t', '\n', 112, 100, '\r', 100, 100};
constexpr char kOpTable[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, ':', '{', ',', '}', 0, 0};

// ---- AVX2: thirty-two bytes per step.
struct Avx2Engine {
  struct Masks32 {
    uint32_t quote, backslash, space, op, control, special;
    uint32_t digit, zero, minus, plus, dot, exp;
  };
  __attribute__((target("avx2"))) static uint32_t eq(__m256i x, int c) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(c)))));
  }
  __attribute__((target("avx2"))) static Masks32 classify32(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i spaceTable = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpaceTable)));
    const __m256i opTable = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOpTable)));
    const __m256i curly = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
    const __m256i angle = _mm256_or_si256(v, _mm256_set1_epi8(0x02));
    Masks32 m;
    m.quote = eq(v, '"');
    m.backslash = eq(v, '\\');
    m.space = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(v, _mm256_shuffle_epi8(spaceTable, v))));
    m.control = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v)));
    m.op = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
               curly, _mm256_shuffle_epi8(opTable, curly)))) &
           ~m.control;
    m.special = eq(angle, '>') | eq(v, '&') | eq(v, 0xE2);
    const __m256i fromZero = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
    m.digit = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_min_epu8(fromZero, _mm256_set1_epi8(9)), fromZero)));
    m.zero = eq(v, '0');
    m.minus = eq(v, '-');
    m.plus = eq(v, '+');
    m.dot = eq(v, '.');
    m.exp = eq(curly, 'e');
    return m;
  }
  static uint64_t join(uint32_t lo, uint32_t hi) {
    return uint64_t{lo} | uint64_t{hi} << 32;
  }
  __attribute__((target("avx2"))) static BlockBits classify(const char* p) {
    Masks32 lo = classify32(p);
    Masks32 hi = classify32(p + 32);
    return BlockBits{join(lo.quote, hi.quote), join(lo.backslash, hi.backslash),
                     join(lo.space, hi.space),     join(lo.op, hi.op),
                     join(lo.control, hi.control), join(lo.special, hi.special),
                     join(lo.digit, hi.digit),     join(lo.zero, hi.zero),
                     join(lo.minus, hi.minus),     join(lo.plus, hi.plus),
                     join(lo.dot, hi.dot),         join(lo.exp, hi.exp)};
  }
  __attribute__((target("popcnt"))) static int countBits(uint64_t x) {
    return __builtin_popcountll(x);
  }
  static uint32_t* flatten(uint32_t* out, uint64_t bits, uint32_t offset) {
    return flattenByBits<Avx2Engine>(out, bits, offset);
  }
};

template <Mode kMode>
[[gnu::flatten]] __attribute__((target("avx2,bmi,bmi2,popcnt"))) uint32_t*
scanAvx2(const char* src, size_t count, const char* base, const char* end,
         Structure::Carry& carry, uint32_t* out) {
  return scanBlocks<Avx2Engine, kMode>(src, count, base, end, carry, out);
}

// ---- AVX-512: a whole block per step; the positions of a mask come from
// one compress instruction instead of one bit at a time.
// GCC 12's AVX-512 headers trip -Wmaybe-uninitialized on their own
// placeholder operands.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define KIVO_AVX512_TARGET "avx512f,avx512bw,avx512vbmi2,avx2,bmi,bmi2,popcnt"

struct Avx512Engine {
  __attribute__((target(KIVO_AVX512_TARGET))) static uint64_t eq(__m512i x,
                                                                 int c) {
    return _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(static_cast<char>(c)));
  }
  __attribute__((target(KIVO_AVX512_TARGET))) static void widen(
      __m128i bytes, __m512i offset, uint32_t* to) {
    _mm512_storeu_si512(to,
                        _mm512_add_epi32(_mm512_cvtepu8_epi32(bytes), offset));
  }
  __attribute__((target(KIVO_AVX512_TARGET))) static BlockBits classify(
      const char* p) {
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i spaceTable = _mm512_broadcast_i32x4(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpaceTable)));
    const __m512i opTable = _mm512_broadcast_i32x4(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOpTable)));
    const __m512i curly = _mm512_or_si512(v, _mm512_set1_epi8(0x20));
    const __m512i angle = _mm512_or_si512(v, _mm512_set1_epi8(0x02));
    BlockBits b;
    b.quote = eq(v, '"');
    b.backslash = eq(v, '\\');
    b.space = _mm512_cmpeq_epi8_mask(v, _mm512_shuffle_epi8(spaceTable, v));
    b.control = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(0x1F));
    b.op = _mm512_cmpeq_epi8_mask(curly,
                                  _mm512_shuffle_epi8(opTable, curly)) &
           ~b.control;
    b.special = eq(angle, '>') | eq(v, '&') | eq(v, 0xE2);
    b.digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')),
                                     _mm512_set1_epi8(9));
    b.zero = eq(v, '0');
    b.minus = eq(v, '-');
    b.plus = eq(v, '+');
    b.dot = eq(v, '.');
    b.exp = eq(curly, 'e');
    return b;
  }
  __attribute__((target("popcnt"))) static int countBits(uint64_t x) {
    return __builtin_popcountll(x);
  }
  __attribute__((target(KIVO_AVX512_TARGET))) static uint32_t* flatten(
      uint32_t* out, uint64_t bits, uint32_t offset) {
    if (bits == 0) return out;
    const __m512i iota = _mm512_set_epi8(
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
        45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
        27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
        9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // The bit numbers of `bits`, in order, as bytes.
    const __m512i packed = _mm512_maskz_compress_epi8(bits, iota);
    const __m512i base = _mm512_set1_epi32(static_cast<int>(offset));
    const int count = countBits(bits);
    // The first 32 without looking at the count (a block seldom has more,
    // and a branch on the count would often be mispredicted).
    widen(_mm512_castsi512_si128(packed), base, out);
    widen(_mm512_extracti32x4_epi32(packed, 1), base, out + 16);
    if (count > 32) {
      widen(_mm512_extracti32x4_epi32(packed, 2), base, out + 32);
      widen(_mm512_extracti32x4_epi32(packed, 3), base, out + 48);
    }
    return out + count;
  }
};

template <Mode kMode>
[[gnu::flatten]] __attribute__((target(KIVO_AVX512_TARGET))) uint32_t*
scanAvx512(const char* src, size_t count, const char* base, const char* end,
           Structure::Carry& carry, uint32_t* out) {
  return scanBlocks<Avx512Engine, kMode>(src, count, base, end, carry, out);
}

#pragma GCC diagnostic pop

#endif  // __x86_64__

template <Mode kMode>
Structure::ScanFn scanFunction(Engine engine) {
  switch (engine) {
#if defined(__x86_64__)
    case Engine::kSse2:
      return scanSse2<kMode>;
    case Engine::kAvx2:
      return scanAvx2<kMode>;
    case Engine::kAvx512:
      return scanAvx512<kMode>;
#endif
    default:
      return scanPortable<kMode>;
  }
}

}  // namespace

bool EngineSupported(Engine engine) {
  switch (engine) {
    case Engine::kPortable:
      return true;
#if defined(__x86_64__)
    case Engine::kSse2:
      return true;
    case Engine::kAvx2:
      return __builtin_cpu_supports("avx2") &&
             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
    case Engine::kAvx512:
      return EngineSupported(Engine::kAvx2) &&
             __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi2");
#endif
    default:
      return false;
  }
}

Engine BestEngine() {
  for (Engine e : {Engine::kAvx512, Engine::kAvx2, Engine::kSse2}) {
    if (EngineSupported(e)) return e;
  }
  return Engine::kPortable;
}

Structure::Structure(std::string_view text, Purpose purpose, Engine engine)
    : pos_(text.data()),
      end_(text.data() + text.size()),
      limit_(end_),
      scan_(purpose == Purpose::kValidate ? scanFunction<Mode::kSparse>(engine)
                                          : scanFunction<Mode::kReindent>(engine)),
      denseScan_(purpose == Purpose::kValidate
                     ? scanFunction<Mode::kDense>(engine)
                     : nullptr) {}

Structure::Range Structure::Refill() {
  while (valid_ && pos_ < end_) {
    size_t left = static_cast<size_t>(end_ - pos_);
    size_t blocks = std::min(kBatchBlocks, left / kBlock);
    if (limit_ != end_) [[unlikely]] {
      // Part of the text is still to come: whole blocks and their
      // look-ahead only, and no short last block yet.
      size_t readable = static_cast<size_t>(limit_ - pos_);
      size_t ready = readable > kLookAhead ? (readable - kLookAhead) / kBlock
                                           : 0;
      blocks = std::min(blocks, ready);
      if (blocks == 0) return Range{positions_, positions_};
    }
    const char* src = pos_;
    if (blocks == 0) {
      // The last, short block: scanned from a copy padded with spaces,
      // which add no tokens.
      std::memset(pad_, ' ', sizeof pad_);
      std::memcpy(pad_, pos_, left);
      src = pad_;
      blocks = 1;
    }
    // Checked on the masks in a dense batch, and in one that must finish
    // a number begun in a dense batch.
    numbersChecked_ = denseScan_ != nullptr &&
                      (carry_.checkNumbers || carry_.number.pending != 0);
    uint32_t* stop = (numbersChecked_ ? denseScan_ : scan_)(
        src, blocks, pos_, end_, carry_, positions_);
    if (stop == nullptr) {
      valid_ = false;
      break;
    }
    // Numbers are checked here for the next batch when this one is dense
    // with them: on the masks that costs the same for any number of them,
    // in the walker it costs per number.
    carry_.checkNumbers = carry_.numberStarts >= kDenseNumbers * blocks;
    carry_.numberStarts = 0;
    // The padding may start a run of white space: not a position.
    while (src == pad_ && stop != positions_ && stop[-1] >= left) --stop;
    base_ = pos_;
    pos_ += std::min(left, blocks * kBlock);
    if (stop != positions_) return Range{positions_, stop};
  }
  // At the end, the text must not stop inside a string or after a
  // backslash.
  if (carry_.inString != 0 || carry_.escaped != 0) valid_ = false;
  return Range{positions_, positions_};
}

}  // namespace kivo::json
