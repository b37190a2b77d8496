// Re-indenting of JSON text for printing: the second half of the hot path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/output.h"
#include "json/engine.h"

namespace kivo::json {

// Writes `text`, which must have passed IsValid, laid out again: all white
// space outside strings dropped, every member and element on a line of its
// own indented by two spaces per level, one space after each colon, empty
// objects and arrays as {} and [], closing brackets on their own line at the
// indent of the opening line. Member order, numbers, literals and string
// bytes are copied as they are, except that inside strings <, > and & are
// written \u003c, \u003e, \u0026 and U+2028, U+2029 as \u2028, \u2029.
// No line feed is added at the end. Output reaches `out` through a small
// internal buffer, in pieces; memory use does not grow with `text`.
// `engine` must be supported on this machine; every engine writes the same
// bytes.
void Reindent(std::string_view text, Output& out, Engine engine = BestEngine());

// Texts up to this size ReindentIfValid validates and re-indents in one
// pass; larger ones it validates first and then re-indents.
inline constexpr size_t kOnePassLimit = 32 * 1024;

// Writes `text` re-indented as Reindent does when it is valid (IsValid),
// and exactly as it came otherwise; returns whether it was valid. A text of
// at most `onePassLimit` bytes is checked and re-indented on one scan, its
// output held back until the verdict is in (up to 32 MiB of it; a text
// that re-indents to more is checked whole first). A larger one is checked
// whole first: holding its output back would cost more in fresh memory
// (page faults) than the second pass saves, and the memory would grow with
// the text. Same bytes, same verdict, on every engine and for any limit.
bool ReindentIfValid(std::string_view text, Output& out, Engine engine = BestEngine(),
                     size_t onePassLimit = kOnePassLimit);

// The same, collected into a string (for tests and small texts).
std::string ReindentToString(std::string_view text);

}  // namespace kivo::json
