// The x86 engines: one vector type per instruction set (see
// json/block_scan.h for what a vector type answers), and the scan
// functions compiled for each. `flatten` makes the compiler inline the
// shared stage-one code into each function under that function's
// instruction sets; the machine is asked at run time which it has.
#include "json/block_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kivo::json::blocks {

#if defined(__x86_64__)
namespace {

// The instruction sets of each engine.
#define KIVO_AVX2_TARGET "avx2,bmi,bmi2,popcnt"
// Adjacent string literals join, so this list also turns on everything in the AVX2 list; the comma
// before the closing quote keeps the two apart.
#define KIVO_AVX512_TARGET "avx512f,avx512bw,avx512vbmi2," KIVO_AVX2_TARGET

// ---- SSE2: four 16-byte registers per block.
struct Sse2Block {
  // r[j] holds bytes 16 * j to 16 * j + 15 of the block, so bit numbers in a joined mask follow
  // the order of the text.
  __m128i r[4];

  // Reads exactly 64 bytes from p, which needs no alignment.
  static Sse2Block Load(const char* p) {
    Sse2Block v;
    for (int j = 0; j < 4; ++j) {
      v.r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    }
    return v;
  }
  template <class Op>
  static uint64_t mask(const Sse2Block& v, Op op) {
    uint64_t m = 0;
    for (int j = 0; j < 4; ++j) {
      // Each movemask yields 16 bits, which must be widened to 64 before the shift, as j = 3
      // shifts by 48. A match in byte 5 of r[2] ends up as bit 37.
      m |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(op(v.r[j])))} << (16 * j);
    }
    return m;
  }
  template <class Op>
  Sse2Block map(Op op) const {
    Sse2Block v;
    for (int j = 0; j < 4; ++j) v.r[j] = op(r[j]);
    return v;
  }
  uint64_t Eq(char c) const {
    const __m128i want = _mm_set1_epi8(c);
    return mask(*this, [want](__m128i x) { return _mm_cmpeq_epi8(x, want); });
  }
  uint64_t AtMost(uint8_t c) const {
    const __m128i top = _mm_set1_epi8(static_cast<char>(c));
    // SSE2 compares bytes for order only as signed values, so this uses the unsigned minimum:
    // min(x, top) equals x exactly when x <= top. With c = 0x1f, byte 0x0a stays 0x0a and matches,
    // while 0xE2 becomes 0x1f and does not; a signed compare would take 0xE2 for a negative number
    // and let it through.
    return mask(*this, [top](__m128i x) { return _mm_cmpeq_epi8(_mm_min_epu8(x, top), x); });
  }
  // Setting a bit in every byte lets one compare cover two characters: after Or(0x20), both 'E'
  // (0x45) and 'e' (0x65) are 0x65.
  Sse2Block Or(uint8_t c) const {
    const __m128i k = _mm_set1_epi8(static_cast<char>(c));
    return map([k](__m128i x) { return _mm_or_si128(x, k); });
  }
  // The subtraction wraps modulo 256, so Sub followed by AtMost tests a range: after Sub('0'), '5'
  // is 5 and passes AtMost(9), while '/' wraps to 0xff and fails.
  Sse2Block Sub(uint8_t c) const {
    const __m128i k = _mm_set1_epi8(static_cast<char>(c));
    return map([k](__m128i x) { return _mm_sub_epi8(x, k); });
  }
  static constexpr bool kLookup = false;  // no byte shuffle in SSE2
  // Present so that the three block types have the same members; the zero says nothing about the
  // bytes, which is what kLookup being false signals.
  uint64_t InTable(const char*) const { return 0; }
  static int CountBits(uint64_t x) { return std::popcount(x); }
  static uint32_t* Flatten(uint32_t* out, uint64_t bits, uint32_t offset) {
    return flattenByBits<Sse2Block>(out, bits, offset);
  }
};

// ---- AVX2: two 32-byte registers per block.
struct Avx2Block {
  // lo holds bytes 0 to 31 of the block, hi bytes 32 to 63.
  __m256i lo, hi;

  [[gnu::target(KIVO_AVX2_TARGET)]] static Avx2Block Load(const char* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
  }
  [[gnu::target(KIVO_AVX2_TARGET)]] static uint64_t join(__m256i a, __m256i b) {
    // movemask returns a signed int, negative when byte 31 matches. Without the cast to uint32_t,
    // widening would copy the sign into the upper 32 bits and report matches for all of hi.
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(a))} |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(b))} << 32;
  }
  [[gnu::target(KIVO_AVX2_TARGET)]] uint64_t Eq(char c) const {
    const __m256i want = _mm256_set1_epi8(c);
    return join(_mm256_cmpeq_epi8(lo, want), _mm256_cmpeq_epi8(hi, want));
  }
  [[gnu::target(KIVO_AVX2_TARGET)]] uint64_t AtMost(uint8_t c) const {
    const __m256i top = _mm256_set1_epi8(static_cast<char>(c));
    return join(_mm256_cmpeq_epi8(_mm256_min_epu8(lo, top), lo),
                _mm256_cmpeq_epi8(_mm256_min_epu8(hi, top), hi));
  }
  [[gnu::target(KIVO_AVX2_TARGET)]] Avx2Block Or(uint8_t c) const {
    const __m256i k = _mm256_set1_epi8(static_cast<char>(c));
    return {_mm256_or_si256(lo, k), _mm256_or_si256(hi, k)};
  }
  [[gnu::target(KIVO_AVX2_TARGET)]] Avx2Block Sub(uint8_t c) const {
    const __m256i k = _mm256_set1_epi8(static_cast<char>(c));
    return {_mm256_sub_epi8(lo, k), _mm256_sub_epi8(hi, k)};
  }
  static constexpr bool kLookup = true;
  [[gnu::target(KIVO_AVX2_TARGET)]] uint64_t InTable(const char* t) const {
    // The shuffle looks up within each 16-byte lane separately, so both lanes need their own copy
    // of the table. The load is an aligned one: t must be on a 16-byte boundary.
    const __m256i table =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
    // Each byte picks the table entry numbered by its low four bits and matches if that entry
    // equals the byte itself: ',' (0x2c) picks entry 12 and matches only if 0x2c is stored there.
    // So a table can hold one byte per low digit. For bytes from 0x80 up the shuffle gives 0, so
    // they never match. A zero entry matches nothing, except entry 0, which then matches a zero
    // byte.
    return join(_mm256_cmpeq_epi8(lo, _mm256_shuffle_epi8(table, lo)),
                _mm256_cmpeq_epi8(hi, _mm256_shuffle_epi8(table, hi)));
  }
  [[gnu::target(KIVO_AVX2_TARGET)]] static int CountBits(uint64_t x) {
    return __builtin_popcountll(x);
  }
  [[gnu::target(KIVO_AVX2_TARGET)]] static uint32_t* Flatten(uint32_t* out, uint64_t bits,
                                                             uint32_t offset) {
    return flattenByBits<Avx2Block>(out, bits, offset);
  }
};

// ---- AVX-512: a whole block in one register; compares give masks
// directly, and the positions of a mask come from one compress
// instruction instead of one bit at a time.
// GCC 12's AVX-512 headers trip -Wmaybe-uninitialized on their own
// placeholder operands.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct Avx512Block {
  __m512i v;

  [[gnu::target(KIVO_AVX512_TARGET)]] static Avx512Block Load(const char* p) {
    return {_mm512_loadu_si512(p)};
  }
  [[gnu::target(KIVO_AVX512_TARGET)]] uint64_t Eq(char c) const {
    // The compare result already is a 64-bit mask with bit i for byte i, so there is nothing to
    // join.
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
  }
  [[gnu::target(KIVO_AVX512_TARGET)]] uint64_t AtMost(uint8_t c) const {
    // AVX-512 compares unsigned bytes directly, so the detour over the minimum is not needed.
    return _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(c)));
  }
  [[gnu::target(KIVO_AVX512_TARGET)]] Avx512Block Or(uint8_t c) const {
    return {_mm512_or_si512(v, _mm512_set1_epi8(static_cast<char>(c)))};
  }
  [[gnu::target(KIVO_AVX512_TARGET)]] Avx512Block Sub(uint8_t c) const {
    return {_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(c)))};
  }
  static constexpr bool kLookup = true;
  [[gnu::target(KIVO_AVX512_TARGET)]] uint64_t InTable(const char* t) const {
    // Four lanes here, so four copies of the table; t must again be 16-byte aligned.
    const __m512i table =
        _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
    return _mm512_cmpeq_epi8_mask(v, _mm512_shuffle_epi8(table, v));
  }
  [[gnu::target(KIVO_AVX512_TARGET)]] static int CountBits(uint64_t x) {
    return __builtin_popcountll(x);
  }
  // Turns 16 byte-sized bit numbers into 32-bit positions by zero extension and adding the block's
  // offset, and always stores all 16 entries.
  [[gnu::target(KIVO_AVX512_TARGET)]] static void widen(__m128i bytes, __m512i offset,
                                                        uint32_t* to) {
    _mm512_storeu_si512(to, _mm512_add_epi32(_mm512_cvtepu8_epi32(bytes), offset));
  }
  [[gnu::target(KIVO_AVX512_TARGET)]] static uint32_t* Flatten(uint32_t* out, uint64_t bits,
                                                               uint32_t offset) {
    if (bits == 0) return out;
    // The intrinsic takes the highest byte first, so byte i of iota holds the value i.
    const __m512i iota = _mm512_set_epi8(
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
        40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
        17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // The bit numbers of `bits`, in order, as bytes.
    const __m512i packed = _mm512_maskz_compress_epi8(bits, iota);
    const __m512i base = _mm512_set1_epi32(static_cast<int>(offset));
    // With bits 2 and 5 set and offset 128, packed starts 2, 5, 0, 0 and the stores write 130,
    // 133, 128, 128 and so on. Only the first two count: the returned pointer is out + 2, and the
    // next call overwrites the rest.
    const int count = CountBits(bits);
    // The first 32 without looking at the count (a block seldom has more,
    // and a branch on the count would often be mispredicted).
    widen(_mm512_castsi512_si128(packed), base, out);
    widen(_mm512_extracti32x4_epi32(packed, 1), base, out + 16);
    // Any nonzero mask writes 32 entries, and one with more than 32 bits writes 64, however many
    // are meant. The room after `out` must allow for that, which is why the positions array has
    // spare entries.
    if (count > 32) {
      widen(_mm512_extracti32x4_epi32(packed, 2), base, out + 32);
      widen(_mm512_extracti32x4_epi32(packed, 3), base, out + 48);
    }
    return out + count;
  }
};

// Every x86-64 machine has SSE2, so this one needs no target attribute.
template <Mode kMode>
uint32_t* scanSse2(const char* src, size_t count, const char* base, const char* end,
                   Structure::Carry& carry, uint32_t* out) {
  return ScanBlocks<Sse2Block, kMode>(src, count, base, end, carry, out);
}

// Call this only on a machine with all of KIVO_AVX2_TARGET; elsewhere it would stop at an illegal
// instruction. The same holds for the AVX-512 functions and their list.
template <Mode kMode>
[[gnu::flatten, gnu::target(KIVO_AVX2_TARGET)]] uint32_t* scanAvx2(const char* src, size_t count,
                                                                   const char* base,
                                                                   const char* end,
                                                                   Structure::Carry& carry,
                                                                   uint32_t* out) {
  return ScanBlocks<Avx2Block, kMode>(src, count, base, end, carry, out);
}

template <Mode kMode>
[[gnu::flatten, gnu::target(KIVO_AVX512_TARGET)]] uint32_t* scanAvx512(
    const char* src, size_t count, const char* base, const char* end, Structure::Carry& carry,
    uint32_t* out) {
  return ScanBlocks<Avx512Block, kMode>(src, count, base, end, carry, out);
}

void nestingSse2(const char* src, size_t count, Nesting& n) {
  ScanNestingBlocks<Sse2Block>(src, count, n);
}

[[gnu::flatten, gnu::target(KIVO_AVX2_TARGET)]] void nestingAvx2(const char* src, size_t count,
                                                                 Nesting& n) {
  ScanNestingBlocks<Avx2Block>(src, count, n);
}

[[gnu::flatten, gnu::target(KIVO_AVX512_TARGET)]] void nestingAvx512(const char* src, size_t count,
                                                                     Nesting& n) {
  ScanNestingBlocks<Avx512Block>(src, count, n);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Turns the run-time mode into one of three separately compiled functions, so the mode is a
// constant inside the scan loop. A function template cannot be passed as a template argument,
// hence the small structs below that each wrap one in a static member.
template <template <Mode> class Pick>
Structure::ScanFn pick(Mode mode) {
  switch (mode) {
    case Mode::kReindent: return Pick<Mode::kReindent>::fn;
    case Mode::kSparse: return Pick<Mode::kSparse>::fn;
    case Mode::kDense: return Pick<Mode::kDense>::fn;
  }
  return nullptr;
}
template <Mode m>
struct Sse2Fn {
  static constexpr Structure::ScanFn fn = scanSse2<m>;
};
template <Mode m>
struct Avx2Fn {
  static constexpr Structure::ScanFn fn = scanAvx2<m>;
};
template <Mode m>
struct Avx512Fn {
  static constexpr Structure::ScanFn fn = scanAvx512<m>;
};

}  // namespace

// Chooses by engine only and does not ask the machine; the caller must have made sure that the
// engine is supported. An engine that is not one of the three x86 ones gives nullptr.
Structure::ScanFn ScanFunctionX86(Engine engine, Mode mode) {
  switch (engine) {
    case Engine::kSse2: return pick<Sse2Fn>(mode);
    case Engine::kAvx2: return pick<Avx2Fn>(mode);
    case Engine::kAvx512: return pick<Avx512Fn>(mode);
    default: return nullptr;
  }
}

NestingFn NestingFunctionX86(Engine engine) {
  switch (engine) {
    case Engine::kSse2: return nestingSse2;
    case Engine::kAvx2: return nestingAvx2;
    case Engine::kAvx512: return nestingAvx512;
    default: return nullptr;
  }
}

#else

// On other processors both functions still exist, so callers link unchanged and get nullptr for
// every engine.
Structure::ScanFn ScanFunctionX86(Engine, Mode) { return nullptr; }
NestingFn NestingFunctionX86(Engine) { return nullptr; }

#endif  // __x86_64__

}  // namespace kivo::json::blocks
