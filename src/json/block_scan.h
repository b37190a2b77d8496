// Stage one of the hot path, written once for every engine: classify each
// 64-byte block into bit masks, follow strings and escapes across blocks,
// and write out the positions a walker needs (json/structure.h explains
// them). The instruction set only enters through the vector type V, which
// holds one block and answers a few questions about its bytes:
//
//   static V Load(const char* p);        the 64 bytes at p
//   uint64_t Eq(char c) const;           bit i: byte i == c
//   uint64_t AtMost(uint8_t c) const;    bit i: byte i <= c, unsigned
//   V Or(uint8_t c) const;               every byte or-ed with c
//   V Sub(uint8_t c) const;              every byte minus c, wrapping
//   static constexpr bool kLookup;       whether InTable is cheap
//   uint64_t InTable(const char* t) const;
//                                        bit i: byte i < 0x80 and equal to
//                                        t[byte i & 15] (a 16-byte table)
//   static int CountBits(uint64_t x);
//   static uint32_t* Flatten(uint32_t* out, uint64_t bits, uint32_t offset);
//                                        writes offset + the index of each
//                                        set bit, in order, to out (up to 64
//                                        entries past the returned end may
//                                        be overwritten); returns the end
//
// Each engine instantiates ScanBlocks<V, Mode> in a function compiled for
// its instruction set (json/structure.cc, json/structure_x86.cc). Internal
// to the json folder.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "json/structure.h"

namespace kivo::json::blocks {

constexpr size_t kBlock = Structure::kBlockSize;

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

// Tables for InTable, by the low four bits of a byte. White space: at the
// low bits of each white-space byte, that byte, and elsewhere values no
// byte with those low bits can equal. Brackets, colon and comma, looked up
// with bit 5 or-ed in (which folds { [ onto { and } ] onto }, and leaves
// : , as they are); or-ing in bit 5 also folds two control bytes (0x0C,
// 0x1A) onto , and :, so control bytes are taken out afterwards.
alignas(16) inline constexpr char kSpaceTable[16] = {' ', 100,  100,  100, 17,  100,  113, 2,
                                                     100, '\t', '\n', 112, 100, '\r', 100, 100};
alignas(16) inline constexpr char kOpTable[16] = {0, 0, 0,   0,   0,   0,   0, 0,
                                                  0, 0, ':', '{', ',', '}', 0, 0};

// The classification, the same for every engine.
template <class V>
[[gnu::always_inline]] inline BlockBits Classify(const char* p) {
  const V v = V::Load(p);
  // { and [ differ from } and ] only in bit 5 (0x20), as e from E: or-ing
  // it in folds each pair onto one value. Likewise bit 1 folds < onto >.
  const V folded = v.Or(0x20);
  BlockBits b;
  b.quote = v.Eq('"');
  b.backslash = v.Eq('\\');
  b.control = v.AtMost(0x1F);
  if constexpr (V::kLookup) {
    b.space = v.InTable(kSpaceTable);
    b.op = folded.InTable(kOpTable) & ~b.control;
  } else {
    b.space = v.Eq(' ') | v.Eq('\t') | v.Eq('\n') | v.Eq('\r');
    b.op = folded.Eq('{') | folded.Eq('}') | v.Eq(':') | v.Eq(',');
  }
  b.special = v.Or(0x02).Eq('>') | v.Eq('&') | v.Eq(static_cast<char>(0xE2));
  b.digit = v.Sub('0').AtMost(9);
  b.zero = v.Eq('0');
  b.minus = v.Eq('-');
  b.plus = v.Eq('+');
  b.dot = v.Eq('.');
  b.exp = folded.Eq('e');
  return b;
}

inline bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

inline bool isEscapeLetter(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return true;
    default: return false;
  }
}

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
inline bool escapesValid(uint64_t escaped, const char* block, const char* end) {
  while (escaped != 0) {
    const char* e = block + std::countr_zero(escaped);
    escaped &= escaped - 1;
    if (e >= end) return false;
    if (*e == 'u') {
      if (end - e < 5) return false;
      for (int i = 1; i <= 4; ++i) {
        if (!isHexDigit(e[i])) return false;
      }
    } else if (!isEscapeLetter(*e)) {
      return false;
    }
  }
  return true;
}

// a + b + carry (carry 0 or 1); sets carry to the carry out.
inline uint64_t addWithCarry(uint64_t a, uint64_t b, uint64_t& carry) {
  uint64_t sum;
  const bool first = __builtin_add_overflow(a, b, &sum);
  const bool second = __builtin_add_overflow(sum, carry, &sum);
  carry = first | second;
  return sum;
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
  const uint64_t run = (addWithCarry(scalar, numStart, n.fill) ^ scalar) & scalar;
  if ((run | n.pending) == 0) return 0;  // no number here or next to here
  const uint64_t d = b.digit & run, minus = b.minus & run, plus = b.plus & run, dot = b.dot & run,
                 e = b.exp & run;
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
template <class V>
inline uint32_t* flattenByBits(uint32_t* out, uint64_t bits, uint32_t offset) {
  if (bits == 0) return out;
  const int count = V::CountBits(bits);
  uint32_t* o = out;
  do {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      // Or-ing in bit 63 keeps the count defined when `bits` ran out.
      o[i] = offset + static_cast<uint32_t>(std::countr_zero(bits | (uint64_t{1} << 63)));
      bits &= bits - 1;
    }
    o += 8;
  } while (bits != 0);
  return out + count;
}

// What a scan function is for: re-indenting, or validating where numbers
// are sparse (left to the walker) or dense (checked on the masks).
enum class Mode { kReindent, kSparse, kDense };

template <class V, Mode kMode>
[[gnu::always_inline]] inline uint32_t* ScanBlocks(const char* src, size_t count, const char* base,
                                                   const char* end, Structure::Carry& carry,
                                                   uint32_t* out) {
  Structure::Carry c = carry;
  // Dense numbers are checked in a second loop over these, which keeps
  // each loop's state small enough for the registers.
  NumberBits numbers[kMode == Mode::kDense ? Structure::kBatchBlocks : 1];
  for (size_t k = 0; k < count; ++k) {
    const BlockBits b = Classify<V>(src + k * kBlock);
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
      c.numberStarts += V::CountBits(numberStarts);
      if constexpr (kMode == Mode::kDense) {
        numbers[k] =
            NumberBits{scalar, numberStarts, b.digit, b.zero, b.minus, b.plus, b.dot, b.exp};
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
    out = V::Flatten(out, positions, offset);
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

// Follows strings, escapes and the depth of nesting over `count` whole
// blocks from `src`, without writing positions: where a re-indenting walk
// may start afresh (json/reindent_parallel.cc).
template <class V>
[[gnu::always_inline]] inline void ScanNestingBlocks(const char* src, size_t count, Nesting& n) {
  for (size_t k = 0; k < count; ++k) {
    const V v = V::Load(src + k * kBlock);
    const V folded = v.Or(0x20);
    const uint64_t backslash = v.Eq('\\');
    uint64_t escaped = 0;
    if ((backslash | n.escaped) != 0) escaped = escapedBytes(backslash, n.escaped);
    const uint64_t quote = v.Eq('"') & ~escaped;
    const uint64_t inString = prefixXor(quote) ^ n.inString;
    n.inString = static_cast<uint64_t>(static_cast<int64_t>(inString) >> 63);
    // { and [ fold onto {, } and ] onto }, and no other byte onto either.
    n.depth += V::CountBits(folded.Eq('{') & ~inString);
    n.depth -= V::CountBits(folded.Eq('}') & ~inString);
  }
}

// The scan function of an x86 engine for `mode`, or nullptr when this is
// not an x86-64 build (json/structure_x86.cc).
Structure::ScanFn ScanFunctionX86(Engine engine, Mode mode);

// ScanNestingBlocks compiled for an x86 engine, or nullptr as above.
using NestingFn = void (*)(const char* src, size_t count, Nesting& n);
NestingFn NestingFunctionX86(Engine engine);

}  // namespace kivo::json::blocks
