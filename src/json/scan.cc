// The block classifiers. Each computes the same masks; they differ only in
// how many bytes one instruction looks at.
#include "json/scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kivo::json::scan {

void ClassifyPortable(const char* p, size_t count, BlockBits* out) {
  for (size_t k = 0; k < count; ++k, p += kBlockSize) {
    BlockBits b;
    for (size_t i = 0; i < kBlockSize; ++i) {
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
    }
    out[k] = b;
  }
}

#if defined(__x86_64__)

namespace {

// Sixteen bytes to six 16-bit masks.
struct Masks16 {
  unsigned quote, backslash, space, op, control, special;
};

inline Masks16 classify16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  auto eq = [v](int c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); };
  auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  // { and [ differ from } and ] only in bit 5 (0x20): or-ing it in folds
  // each pair onto one value. Likewise bit 1 folds < onto >.
  const __m128i curly = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i angle = _mm_or_si128(v, _mm_set1_epi8(0x02));
  Masks16 m;
  m.quote = bits(eq('"'));
  m.backslash = bits(eq('\\'));
  m.space = bits(_mm_or_si128(_mm_or_si128(eq(' '), eq('\t')),
                              _mm_or_si128(eq('\n'), eq('\r'))));
  m.op = bits(_mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(curly, _mm_set1_epi8('{')),
                   _mm_cmpeq_epi8(curly, _mm_set1_epi8('}'))),
      _mm_or_si128(eq(':'), eq(','))));
  m.control = bits(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
  m.special = bits(_mm_or_si128(_mm_cmpeq_epi8(angle, _mm_set1_epi8('>')),
                                _mm_or_si128(eq('&'), eq(0xE2))));
  return m;
}

}  // namespace

void ClassifySse2(const char* p, size_t count, BlockBits* out) {
  for (size_t k = 0; k < count; ++k, p += kBlockSize) {
    Masks16 m[4];
    for (int j = 0; j < 4; ++j) m[j] = classify16(p + 16 * j);
    auto join = [&m](unsigned Masks16::*field) {
      return uint64_t{m[0].*field} | uint64_t{m[1].*field} << 16 |
             uint64_t{m[2].*field} << 32 | uint64_t{m[3].*field} << 48;
    };
    BlockBits& b = out[k];
    b.quote = join(&Masks16::quote);
    b.backslash = join(&Masks16::backslash);
    b.space = join(&Masks16::space);
    b.op = join(&Masks16::op);
    b.control = join(&Masks16::control);
    b.special = join(&Masks16::special);
  }
}

namespace {

// Thirty-two bytes to six 32-bit masks.
struct Masks32 {
  uint32_t quote, backslash, space, op, control, special;
};

__attribute__((target("avx2"))) inline Masks32 classify32(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  auto bits = [](__m256i m) __attribute__((target("avx2"))) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(m));
  };
  auto eq = [](__m256i x, int c) __attribute__((target("avx2"))) {
    return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(c)));
  };
  // Table lookups by the low four bits of each byte (a byte with its high
  // bit set looks up zero). White space: the table holds, at the low bits
  // of each white-space byte, that byte, and elsewhere values that no byte
  // with those low bits can equal. Brackets, colon and comma: with bit 5
  // or-ed in, { [ fold onto { and } ] onto }, and : , are unchanged.
  const __m256i spaceTable = _mm256_setr_epi8(
      ' ', 100, 100, 100, 17, 100, 113, 2, 100, '\t', '\n', 112, 100, '\r',
      100, 100, ' ', 100, 100, 100, 17, 100, 113, 2, 100, '\t', '\n', 112,
      100, '\r', 100, 100);
  const __m256i opTable = _mm256_setr_epi8(
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0);
  const __m256i curly = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
  const __m256i angle = _mm256_or_si256(v, _mm256_set1_epi8(0x02));
  Masks32 m;
  m.quote = bits(eq(v, '"'));
  m.backslash = bits(eq(v, '\\'));
  m.space = bits(_mm256_cmpeq_epi8(v, _mm256_shuffle_epi8(spaceTable, v)));
  m.control = bits(
      _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v));
  // Or-ing in bit 5 also folds two control bytes (0x0C, 0x1A) onto , and :.
  m.op = bits(_mm256_cmpeq_epi8(curly, _mm256_shuffle_epi8(opTable, curly))) &
         ~m.control;
  m.special = bits(_mm256_or_si256(eq(angle, '>'),
                                   _mm256_or_si256(eq(v, '&'), eq(v, 0xE2))));
  return m;
}

}  // namespace

__attribute__((target("avx2"))) void ClassifyAvx2(const char* p, size_t count,
                                                  BlockBits* out) {
  for (size_t k = 0; k < count; ++k, p += kBlockSize) {
    Masks32 lo = classify32(p);
    Masks32 hi = classify32(p + 32);
    BlockBits& b = out[k];
    b.quote = uint64_t{lo.quote} | uint64_t{hi.quote} << 32;
    b.backslash = uint64_t{lo.backslash} | uint64_t{hi.backslash} << 32;
    b.space = uint64_t{lo.space} | uint64_t{hi.space} << 32;
    b.op = uint64_t{lo.op} | uint64_t{hi.op} << 32;
    b.control = uint64_t{lo.control} | uint64_t{hi.control} << 32;
    b.special = uint64_t{lo.special} | uint64_t{hi.special} << 32;
  }
}

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

ClassifyFn BestClassifier() {
  return HasAvx2() ? ClassifyAvx2 : ClassifySse2;
}

#else

ClassifyFn BestClassifier() { return ClassifyPortable; }

#endif

}  // namespace kivo::json::scan
