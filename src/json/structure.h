// Where the tokens of a JSON text are, found 64 bytes at a time: the first
// stage of both validation and re-indenting.
//
// Each block of 64 bytes is first classified: one 64-bit mask each for its
// quotes, backslashes, white space, brackets-colons-commas, control bytes
// and the bytes re-indenting rewrites. From those masks, with integer
// arithmetic only:
//   - escaped bytes: the byte after a backslash that is not itself escaped;
//   - string bytes: a running parity of the unescaped quotes (prefix xor),
//     set from an opening quote up to, not including, its closing quote;
//   - the positions a walker needs (see Purpose).
// Some state runs from one block to the next (inside a string, after an
// escaping backslash, inside a run of bytes). The positions are handed out
// batch by batch from a fixed array, so memory use is the same for any
// text, and the walkers never wait on one position to find the next.
//
// The classification and the turning of masks into positions are written
// once (json/block_scan.h) and compiled for each Engine; all give the same
// positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/engine.h"
#include "json/validate.h"

namespace kivo::json {

class Structure {
 public:
  enum class Purpose {
    // Token starts: brackets, colons and commas outside strings, opening
    // quotes, and the first byte of each run of other bytes outside strings
    // (a number or literal, or something invalid). Besides, checks what a
    // walk over the tokens need not see: control bytes and escapes inside
    // strings, and that the last string is closed. In batches dense with
    // numbers it also checks that every run starting with a digit or a
    // minus sign is a number (NumbersChecked()); elsewhere the walker does
    // that, one number at a time, which is cheaper there. Literals are
    // left to the walker.
    kValidate,
    // Where re-indenting does more than copy: brackets, colons and commas
    // outside strings, the first byte of each run of white space outside
    // strings, and inside strings the bytes < > & and 0xE2. The text must
    // be valid.
    kReindent,
  };

  // One batch of positions: base + *cur, base + *(cur + 1), ... up to stop.
  // The walkers keep it in local variables, where the compiler can hold it
  // in registers.
  struct Cursor {
    const char* base = nullptr;
    const uint32_t* cur = nullptr;
    const uint32_t* stop = nullptr;
    bool numbersChecked = false;  // NumbersChecked() for this batch
  };

  // What the number check carries from one block to the next: the last
  // block's masks that are shifted by a byte, and the carries out of
  // additions (0 or 1).
  struct NumberCarry {
    uint64_t digit = 0, exp = 0, leadingMinus = 0, expSign = 0, dot = 0, leadingZero = 0;
    uint64_t fill = 0, intEnd = 0, fracEnd = 0;
    uint64_t pending = 0;  // a number reached the end of the last block
  };

  // The state carried from one block to the next.
  struct Carry {
    uint64_t escaped = 0;   // 1: the next block's first byte is escaped
    uint64_t inString = 0;  // all ones: the next block starts in a string
    uint64_t run = 0;       // 1: the last block ended inside a run of
                            // number bytes (validating) or white space
                            // (re-indenting)
    NumberCarry number;
    // Whether to check the numbers of this batch, and how many start in it.
    bool checkNumbers = false;
    uint32_t numberStarts = 0;
  };

  // `engine` must be supported on this machine. `numbers` says whether
  // kValidate may check numbers on the masks (NumbersChecked()).
  Structure(std::string_view text, Purpose purpose, Engine engine,
            NumberChecks numbers = NumberChecks::kAdaptive);
  Structure(const Structure&) = delete;
  Structure& operator=(const Structure&) = delete;

  // The positions of the next batch that has any, or an empty range when
  // the text is used up (or, when validating, found invalid); Base() is
  // what they count from. (Two pointers come back in registers; a Cursor
  // would come back through memory and pin the walkers' copy there.)
  struct Range {
    const uint32_t* cur;
    const uint32_t* stop;
  };
  Range Refill();
  const char* Base() const { return base_; }
  // When validating: whether the numbers that start in the last batch have
  // been checked (see Purpose::kValidate).
  bool NumbersChecked() const { return numbersChecked_; }

  // When validating: false once a check failed. Final once Refill() has
  // returned an empty range and Stalled() is false.
  bool Valid() const { return valid_; }

  // For a text that is still arriving: only the bytes before `limit` may be
  // read (the rest may be being written). Refill() then scans only whole
  // blocks that end at least kLookAhead bytes before `limit` (escape checks
  // look that far past a block), and the short last block only once
  // `limit` is the end of the text. `limit` never goes back; by default it
  // is the end of the text.
  void SetLimit(const char* limit) { limit_ = limit; }
  // After Refill() came back empty: true when that is only because it needs
  // more of the text, false when the end was reached or a check failed.
  bool Stalled() const { return valid_ && pos_ < end_; }
  // The first byte not yet scanned.
  const char* Scanned() const { return pos_; }

  static constexpr size_t kBlockSize = 64;
  static constexpr size_t kBatchBlocks = 32;
  // How far past the end of a block its scan may read: the four hex digits
  // of a \u escape whose u is the block's last byte.
  static constexpr size_t kLookAhead = 4;

  // Scans `count` blocks from `src` (a copy of the text at `base`, or the
  // text itself) and writes their positions, as offsets from `base`, to
  // `out`; returns the end of what it wrote, or nullptr when a validation
  // check fails. Writes up to 64 entries past the returned end.
  using ScanFn = uint32_t* (*)(const char* src, size_t count, const char* base, const char* end,
                               Carry& carry, uint32_t* out);

 private:
  const char* pos_;             // first byte not yet scanned
  const char* base_ = nullptr;  // where the last batch starts
  const char* const end_;
  const char* limit_;  // bytes from here on may not be read (SetLimit)
  const ScanFn scan_;
  const ScanFn denseScan_;  // when validating: scan_ with number checks
  bool valid_ = true;
  bool numbersChecked_ = false;
  Carry carry_;

  // Room for every byte of a batch being a position, plus the spare
  // entries that positions are written in groups into.
  uint32_t positions_[kBatchBlocks * kBlockSize + 64];
  char pad_[kBlockSize];
};

// Where strings and nesting stand at the start of a block of a valid text:
// enough to find, from there, a place where re-indenting can start afresh.
struct Nesting {
  uint64_t escaped = 0;   // 1: the block's first byte is escaped
  uint64_t inString = 0;  // all ones: the block starts inside a string
  long depth = 0;         // arrays and objects open and not yet closed
};

// Advances `nesting` over the `blocks` whole blocks of Structure::kBlockSize
// bytes from `p`. `engine` must be supported on this machine.
void ScanNesting(const char* p, size_t blocks, Nesting& nesting, Engine engine);

// The next position from `cursor`, refilled from `structure` when used up;
// nullptr at the end.
[[gnu::always_inline]] inline const char* NextPosition(Structure& structure,
                                                       Structure::Cursor& cursor) {
  if (cursor.cur == cursor.stop) {
    Structure::Range range = structure.Refill();
    if (range.cur == range.stop) return nullptr;
    cursor = {structure.Base(), range.cur, range.stop, structure.NumbersChecked()};
  }
  return cursor.base + *cursor.cur++;
}

}  // namespace kivo::json
