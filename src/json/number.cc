// One pass, front to back; runs of digits are the only loops.
#include "json/number.h"

namespace kivo::json {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// One or more digits at p, or the fault `missing`.
NumberScan digits(const char* p, const char* end, NumberScan::Fault missing) {
  if (p == end) return {end, NumberScan::Fault::kEnd};
  if (!isDigit(*p)) return {p, missing};
  return {skipDigits(p + 1, end), NumberScan::Fault::kNone};
}

}  // namespace

NumberScan ScanNumber(const char* p, const char* end) {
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

}  // namespace kivo::json
