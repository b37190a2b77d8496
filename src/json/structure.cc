// The mask arithmetic of Structure. It is compiled twice: for any x86-64
// machine, and for machines with the bit-manipulation instructions (popcnt,
// tzcnt, blsr), which make the per-position work about half as long; the
// constructor picks one at run time.
#include "json/structure.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kivo::json {
namespace {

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

// Number of set bits. Without the popcnt instruction (not part of the
// x86-64 baseline) std::popcount would be a library call.
template <bool kPopcnt>
inline int countBits(uint64_t x) {
  if constexpr (kPopcnt) {
    return __builtin_popcountll(x);
  } else {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
  }
}

// Appends the positions of the set bits of `bits`, plus `offset`. Writes
// in groups of eight without looking at the count (the spare entries are
// overwritten next), so the loop seldom mispredicts.
template <bool kPopcnt>
[[gnu::always_inline]] inline uint32_t* flatten(uint32_t* out, uint64_t bits,
                                                uint32_t offset) {
  if (bits == 0) return out;
  const int count = countBits<kPopcnt>(bits);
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

template <bool kPopcnt>
[[gnu::always_inline]] inline uint32_t* processBlocks(
    const scan::BlockBits* bits, size_t count, const char* base,
    const char* end, bool validate, Structure::Carry& carry, uint32_t* out) {
  Structure::Carry c = carry;
  for (size_t k = 0; k < count; ++k) {
    const scan::BlockBits& b = bits[k];
    uint64_t escaped = 0;
    if ((b.backslash | c.escaped) != 0) {
      escaped = escapedBytes(b.backslash, c.escaped);
    }
    const uint64_t quote = b.quote & ~escaped;
    const uint64_t inString = prefixXor(quote) ^ c.inString;
    c.inString = static_cast<uint64_t>(static_cast<int64_t>(inString) >> 63);
    const uint32_t offset = static_cast<uint32_t>(k * scan::kBlockSize);
    uint64_t positions;
    if (validate) {
      const uint64_t scalar = ~(inString | quote | b.space | b.op);
      const uint64_t scalarStart = scalar & ~((scalar << 1) | c.run);
      c.run = scalar >> 63;
      positions = (b.op & ~inString) | (quote & inString) | scalarStart;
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
    out = flatten<kPopcnt>(out, positions, offset);
  }
  carry = c;
  return out;
}

uint32_t* processAny(const scan::BlockBits* bits, size_t count,
                     const char* base, const char* end, bool validate,
                     Structure::Carry& carry, uint32_t* out) {
  return processBlocks<false>(bits, count, base, end, validate, carry, out);
}

#if defined(__x86_64__)
__attribute__((target("popcnt,bmi,bmi2"))) uint32_t* processBmi(
    const scan::BlockBits* bits, size_t count, const char* base,
    const char* end, bool validate, Structure::Carry& carry, uint32_t* out) {
  return processBlocks<true>(bits, count, base, end, validate, carry, out);
}

bool hasBmi() {
  return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}
#endif

}  // namespace

Structure::Structure(std::string_view text, scan::ClassifyFn classify,
                     Purpose purpose)
    : pos_(text.data()),
      end_(text.data() + text.size()),
      classify_(classify),
#if defined(__x86_64__)
      process_(hasBmi() ? processBmi : processAny),
#else
      process_(processAny),
#endif
      validate_(purpose == Purpose::kValidate) {
}

Structure::Cursor Structure::Refill() {
  while (valid_ && pos_ < end_) {
    size_t left = static_cast<size_t>(end_ - pos_);
    size_t blocks = std::min(kBatchBlocks, left / scan::kBlockSize);
    const char* src = pos_;
    if (blocks == 0) {
      // The last, short block: classified from a copy padded with spaces,
      // which add no positions.
      std::memset(pad_, ' ', sizeof pad_);
      std::memcpy(pad_, pos_, left);
      src = pad_;
      blocks = 1;
    }
    classify_(src, blocks, bits_);
    uint32_t* stop =
        process_(bits_, blocks, pos_, end_, validate_, carry_, positions_);
    if (stop == nullptr) {
      valid_ = false;
      break;
    }
    Cursor batch{pos_, positions_, stop};
    pos_ += std::min(left, blocks * scan::kBlockSize);
    if (stop != positions_) return batch;
  }
  // At the end, the text must not stop inside a string or after a
  // backslash.
  if (carry_.inString != 0 || carry_.escaped != 0) valid_ = false;
  return Cursor{};
}

}  // namespace kivo::json
