// Structure's batches, and the portable engine. The engines' scan
// functions come from json/block_scan.h; the x86 ones are compiled in
// json/structure_x86.cc, each for its own instruction set.
#include "json/structure.h"

#include <algorithm>
#include <cstring>

#include "json/block_scan.h"

namespace kivo::json {
namespace {

using blocks::Mode;

// Numbers per block from which checking them on the masks is cheaper.
constexpr uint32_t kDenseNumbers = 4;

// The portable vector: a block as bytes, looked at in plain loops (which
// the compiler may vectorize for the build's own target).
struct PortableBlock {
  unsigned char bytes[blocks::kBlock];

  static PortableBlock Load(const char* p) {
    PortableBlock v;
    std::memcpy(v.bytes, p, sizeof v.bytes);
    return v;
  }
  template <class Test>
  uint64_t mask(Test test) const {
    uint64_t m = 0;
    for (size_t i = 0; i < blocks::kBlock; ++i) {
      m |= uint64_t{test(bytes[i])} << i;
    }
    return m;
  }
  template <class Op>
  PortableBlock map(Op op) const {
    PortableBlock v;
    for (size_t i = 0; i < blocks::kBlock; ++i) {
      v.bytes[i] = static_cast<unsigned char>(op(bytes[i]));
    }
    return v;
  }
  uint64_t Eq(char c) const {
    const auto want = static_cast<unsigned char>(c);
    return mask([want](unsigned char b) { return b == want; });
  }
  uint64_t AtMost(uint8_t c) const {
    return mask([c](unsigned char b) { return b <= c; });
  }
  PortableBlock Or(uint8_t c) const {
    return map([c](unsigned char b) { return b | c; });
  }
  PortableBlock Sub(uint8_t c) const {
    return map([c](unsigned char b) { return b - c; });
  }
  static constexpr bool kLookup = false;
  uint64_t InTable(const char* table) const {
    return mask([table](unsigned char b) {
      return b < 0x80 && b == static_cast<unsigned char>(table[b & 15]);
    });
  }
  static int CountBits(uint64_t x) { return std::popcount(x); }
  static uint32_t* Flatten(uint32_t* out, uint64_t bits, uint32_t offset) {
    return blocks::flattenByBits<PortableBlock>(out, bits, offset);
  }
};

template <Mode kMode>
uint32_t* scanPortable(const char* src, size_t count, const char* base, const char* end,
                       Structure::Carry& carry, uint32_t* out) {
  return blocks::ScanBlocks<PortableBlock, kMode>(src, count, base, end, carry, out);
}

Structure::ScanFn scanFunction(Engine engine, Mode mode) {
  if (engine != Engine::kPortable) {
    if (Structure::ScanFn f = blocks::ScanFunctionX86(engine, mode)) return f;
  }
  switch (mode) {
    case Mode::kReindent: return scanPortable<Mode::kReindent>;
    case Mode::kSparse: return scanPortable<Mode::kSparse>;
    case Mode::kDense: return scanPortable<Mode::kDense>;
  }
  return nullptr;
}

void scanNestingPortable(const char* src, size_t count, Nesting& n) {
  blocks::ScanNestingBlocks<PortableBlock>(src, count, n);
}

}  // namespace

void ScanNesting(const char* p, size_t count, Nesting& nesting, Engine engine) {
  blocks::NestingFn scan = nullptr;
  if (engine != Engine::kPortable) scan = blocks::NestingFunctionX86(engine);
  (scan != nullptr ? scan : scanNestingPortable)(p, count, nesting);
}

Structure::Structure(std::string_view text, Purpose purpose, Engine engine, NumberChecks numbers)
    : pos_(text.data()),
      end_(text.data() + text.size()),
      limit_(end_),
      scan_(scanFunction(engine, purpose == Purpose::kValidate ? Mode::kSparse : Mode::kReindent)),
      denseScan_(purpose == Purpose::kValidate && numbers == NumberChecks::kAdaptive
                     ? scanFunction(engine, Mode::kDense)
                     : nullptr) {}

Structure::Range Structure::Refill() {
  while (valid_ && pos_ < end_) {
    size_t left = static_cast<size_t>(end_ - pos_);
    size_t blocks = std::min(kBatchBlocks, left / kBlockSize);
    if (limit_ != end_) [[unlikely]] {
      // Part of the text is still to come: whole blocks and their
      // look-ahead only, and no short last block yet.
      size_t readable = static_cast<size_t>(limit_ - pos_);
      size_t ready = readable > kLookAhead ? (readable - kLookAhead) / kBlockSize : 0;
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
    numbersChecked_ = denseScan_ != nullptr && (carry_.checkNumbers || carry_.number.pending != 0);
    uint32_t* stop =
        (numbersChecked_ ? denseScan_ : scan_)(src, blocks, pos_, end_, carry_, positions_);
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
    pos_ += std::min(left, blocks * kBlockSize);
    if (stop != positions_) return Range{positions_, stop};
  }
  // At the end, the text must not stop inside a string or after a
  // backslash.
  if (carry_.inString != 0 || carry_.escaped != 0) valid_ = false;
  return Range{positions_, positions_};
}

}  // namespace kivo::json
