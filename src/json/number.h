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

// Helpers of ScanNumber.
namespace number_detail {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// One or more digits at p, or the fault `missing`.
inline NumberScan digits(const char* p, const char* end, NumberScan::Fault missing) {
  if (p == end) return {end, NumberScan::Fault::kEnd};
  if (!isDigit(*p)) return {p, missing};
  return {skipDigits(p + 1, end), NumberScan::Fault::kNone};
}

}  // namespace number_detail

// Reads the longest number at `p` (p < end), reading only [p, end). What
// follows the number is not looked at beyond its first byte, so "01" reads
// as the number 0 followed by '1': the caller decides whether that byte may
// follow a number. Inline: the validator's walk calls it for every number
// outside the stretches stage one checks.
[[gnu::always_inline]] inline NumberScan ScanNumber(const char* p, const char* end) {
  using number_detail::digits;
  using Fault = NumberScan::Fault;
  if (*p == '-') ++p;
  NumberScan r;
  if (p < end && *p == '0') {
    r = {p + 1, Fault::kNone};
  } else {
    r = digits(p, end, Fault::kInteger);
    if (r.fault != Fault::kNone) return r;
  }
  p = r.at;
  if (p < end && *p == '.') {
    r = digits(p + 1, end, Fault::kFraction);
    if (r.fault != Fault::kNone) return r;
    p = r.at;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    r = digits(p, end, Fault::kExponent);
    if (r.fault != Fault::kNone) return r;
    p = r.at;
  }
  return {p, Fault::kNone};
}

// Whether a byte may stand right after a number or literal: white space,
// brackets, colon, comma, or a quote (which the grammar then rejects on its
// own terms).
inline bool EndsScalar(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case ',':
    case ']':
    case '}':
    case '[':
    case '{':
    case ':':
    case '"': return true;
    default: return false;
  }
}

}  // namespace kivo::json
