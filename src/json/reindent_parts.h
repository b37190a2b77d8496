// Re-indenting a valid text in parts, each on a thread of its own
// (json/reindent_parallel.cc). Internal to the json folder.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/output.h"
#include "json/engine.h"
#include "json/structure.h"

namespace kivo::json {

// Where ReindentPart gathers its output before handing it on in pieces of
// at most kLimit bytes (the rest is room for the last moves past the
// limit). Kept by a thread from part to part, so that its pages are fresh
// only once.
class ReindentBuffer {
 public:
  static constexpr size_t kLimit = 64 * 1024;
  static constexpr size_t kSize = kLimit + 256;
  ReindentBuffer() : data_(std::make_unique_for_overwrite<char[]>(kSize)) {}
  char* Data() { return data_.get(); }

 private:
  std::unique_ptr<char[]> data_;
};

// Re-indents `text`, a stretch of a valid text that starts at its beginning
// or right after a comma outside strings, and ends at its end or right
// after such a comma, `depth` arrays and objects deep. Writes exactly what
// Reindent writes for that stretch of the whole text (json/reindent.cc).
void ReindentPart(std::string_view text, long depth, Output& out, Engine engine,
                  ReindentBuffer& buffer);

// Reindent with `threads` > 1 (json/reindent_parallel.cc).
void ReindentInParallel(std::string_view text, Output& out, Engine engine, int threads);

// A place a part may start: `at` is right after a comma outside strings,
// `depth` arrays and objects deep.
struct PartStart {
  const char* at;
  long depth;
};

// Cuts a valid text into parts of about `size` bytes, front to back: the
// nesting is followed 64 bytes at a time up to where the next part should
// start, then byte by byte, for a little way, to the next comma outside
// strings. Where no comma comes within that way the part grows by `size`.
// A `size` below Structure::kBlockSize counts as that.
class PartFinder {
 public:
  PartFinder(std::string_view text, size_t size, Engine engine);
  // Where the next part starts, or {end of text, 0} when the rest is the
  // last part.
  PartStart Next();

  // How far past a block start a comma is looked for.
  static constexpr size_t kSearch = 4096;

 private:
  const char* const end_;
  const size_t size_;
  const Engine engine_;
  const char* scanned_;  // nesting_ stands where this block starts
  Nesting nesting_;
  const char* cut_;  // where the last part found starts
};

}  // namespace kivo::json
