// The grammar of a JSON number, for every reader that takes numbers one at
// a time (the validator's walk and the value parser):
//   -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
#pragma once

namespace kivo::json {

struct NumberScan {
  enum class Fault {
    kNone,
    kEnd,       // the text ended where a digit must come
    kInteger,   // no digit where the integer part must start
    kFraction,  // no digit after the decimal point
    kExponent,  // no digit in the exponent
  };
  // One past the last byte of the number when fault is kNone; otherwise
  // the byte that breaks the grammar (`end` for kEnd).
  const char* at;
  Fault fault;
};

// Reads the longest number at `p` (p < end), reading only [p, end). What
// follows the number is not looked at beyond its first byte, so "01" reads
// as the number 0 followed by '1': the caller decides whether that byte may
// follow a number.
NumberScan ScanNumber(const char* p, const char* end);

// Whether a byte may stand right after a number or literal: white space,
// brackets, colon, comma, or a quote (which the grammar then rejects on its
// own terms).
inline bool EndsScalar(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r':
    case ',': case ']': case '}': case '[': case '{': case ':': case '"':
      return true;
    default:
      return false;
  }
}

}  // namespace kivo::json
