// Validation of JSON text (RFC 8259). This is the first half of the hot path:
// every reply kivo prints is validated before it is re-indented.
#pragma once

#include <string_view>

namespace kivo::json {

// Deepest nesting of arrays and objects accepted; deeper text is invalid.
inline constexpr int kMaxDepth = 10000;

// True when `text` holds exactly one JSON value, with optional white space
// (space, tab, line feed, carriage return) before and after it, nested at
// most kMaxDepth levels. Strings may hold any byte from 0x20 up except an
// unescaped quote or backslash; their bytes are not checked as UTF-8.
// Runs in constant stack space.
bool IsValid(std::string_view text);

}  // namespace kivo::json
