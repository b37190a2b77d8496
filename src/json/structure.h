// Where the tokens of a JSON text start, found 64 bytes at a time: the first
// stage of both validation and re-indenting.
//
// A classifier (json/scan.h) gives each block's quotes, backslashes, white
// space and so on as bit masks. From those, with integer arithmetic only:
//   - escaped bytes: the byte after a backslash that is not itself escaped;
//   - string bytes: a running parity of the unescaped quotes (prefix xor),
//     set from an opening quote up to, not including, its closing quote;
//   - the positions a walker needs (see Purpose).
// Some state runs from one block to the next (inside a string, after an
// escaping backslash, inside a run of bytes). The positions are handed out
// batch by batch from a fixed array, so memory use is the same for any
// text, and the walkers never wait on one position to find the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/scan.h"

namespace kivo::json {

class Structure {
 public:
  enum class Purpose {
    // Token starts: brackets, colons and commas outside strings, opening
    // quotes, and the first byte of each run of other bytes outside strings
    // (a number or literal, or something invalid). Besides, checks what a
    // walk over the tokens cannot see: control bytes and escapes inside
    // strings, and that the last string is closed.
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
  };

  Structure(std::string_view text, scan::ClassifyFn classify, Purpose purpose);
  Structure(const Structure&) = delete;
  Structure& operator=(const Structure&) = delete;

  // The positions of the next batch that has any; an empty cursor when the
  // text is used up (or, when validating, found invalid).
  Cursor Refill();

  // When validating: false once a check failed. Final once Refill() has
  // returned an empty cursor.
  bool Valid() const { return valid_; }

  // The state carried from one block to the next.
  struct Carry {
    uint64_t escaped = 0;   // 1: the next block's first byte is escaped
    uint64_t inString = 0;  // all ones: the next block starts in a string
    uint64_t run = 0;       // 1: the last block ended inside a run of
                            // number bytes (validating) or white space
                            // (re-indenting)
  };

 private:
  static constexpr size_t kBatchBlocks = 16;

  // Turns the masks of `count` blocks starting at `base` into positions at
  // `out`; returns the end of what it wrote, or nullptr when a validation
  // check fails.
  using ProcessFn = uint32_t* (*)(const scan::BlockBits* bits, size_t count,
                                  const char* base, const char* end,
                                  bool validate, Carry& carry, uint32_t* out);

  const char* pos_;  // first byte not yet classified
  const char* const end_;
  const scan::ClassifyFn classify_;
  const ProcessFn process_;
  const bool validate_;
  bool valid_ = true;
  Carry carry_;

  scan::BlockBits bits_[kBatchBlocks];
  // Room for every byte of a batch being a position, plus the spare
  // entries that positions are written in groups of eight into.
  uint32_t positions_[kBatchBlocks * scan::kBlockSize + 64];
  char pad_[scan::kBlockSize];
};

// The next position from `cursor`, refilled from `structure` when used up;
// nullptr at the end.
[[gnu::always_inline]] inline const char* NextPosition(
    Structure& structure, Structure::Cursor& cursor) {
  if (cursor.cur == cursor.stop) {
    cursor = structure.Refill();
    if (cursor.cur == cursor.stop) return nullptr;
  }
  return cursor.base + *cursor.cur++;
}

// What NextPosition would return, without taking it.
[[gnu::always_inline]] inline const char* PeekPosition(
    Structure& structure, Structure::Cursor& cursor) {
  if (cursor.cur == cursor.stop) {
    cursor = structure.Refill();
    if (cursor.cur == cursor.stop) return nullptr;
  }
  return cursor.base + *cursor.cur;
}

}  // namespace kivo::json
