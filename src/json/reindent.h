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
//
// With `threads` above 1, the text is cut into parts that up to that many
// threads (the caller's among them) re-indent at once; the bytes are the
// same, written in order from the calling thread or from the thread of the
// part being written, never two at a time. Output not yet in turn is held
// in memory up to a few megabytes, then its thread waits.
void Reindent(std::string_view text, Output& out, Engine engine = BestEngine(), int threads = 1);

// From about this length on, re-indenting on several threads is worth it:
// one thread does about 2 GB a second, and each helper costs its start, its
// own memory and the buffers of held output, all fresh pages. Measured in a
// fresh process on two cores, a 10 MB reply came out no sooner with two.
inline constexpr size_t kThreadsWorthwhile = 16 << 20;

// The same, collected into a string (for tests and small texts).
std::string ReindentToString(std::string_view text);

}  // namespace kivo::json
