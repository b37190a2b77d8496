// String literals, numbers and compact text.
//
// Strings are walked one UTF-8 sequence at a time so that a byte that does
// not start a well-formed sequence (overlong forms, surrogates and values
// past U+10FFFF included) can be replaced on its own by \ufffd, and the
// sequences of U+2028 and U+2029 recognised.
//
// Numbers take their digits from std::to_chars, which gives the shortest
// digits that read back to the same double, and are then laid out the way
// ECMAScript's Number::toString does.
#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kivo::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the well-formed UTF-8 sequence at the start of `s` (2 to 4), or
// 0 when the first byte does not start one.
size_t sequenceLength(std::string_view s) {
  unsigned char b0 = static_cast<unsigned char>(s[0]);
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  unsigned char b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (size_t i = 2; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return n;
}

void writeValue(const Value& v, std::string& out);

void writeObject(const Value& v, std::string& out) {
  std::vector<const Member*> members;
  members.reserve(v.Members().size());
  for (const Member& m : v.Members()) members.push_back(&m);
  std::stable_sort(members.begin(), members.end(),
                   [](const Member* a, const Member* b) { return a->first < b->first; });
  out += '{';
  bool first = true;
  for (size_t i = 0; i < members.size(); ++i) {
    // Of equal keys, which sit together in written order, the last wins.
    if (i + 1 < members.size() && members[i + 1]->first == members[i]->first) {
      continue;
    }
    if (!first) out += ',';
    first = false;
    AppendString(out, members[i]->first);
    out += ':';
    writeValue(members[i]->second, out);
  }
  out += '}';
}

// Recursion follows the nesting of `v`; a parsed value is at most kMaxDepth
// deep and each level takes one small frame.
void writeValue(const Value& v, std::string& out) {
  switch (v.type()) {
    case Type::kNull: out += "null"; break;
    case Type::kBool: out += v.AsBool() ? "true" : "false"; break;
    case Type::kNumber: out += FormatNumber(v.AsDouble()); break;
    case Type::kString: AppendString(out, v.AsString()); break;
    case Type::kArray: {
      out += '[';
      bool first = true;
      for (const Value& item : v.Items()) {
        if (!first) out += ',';
        first = false;
        writeValue(item, out);
      }
      out += ']';
      break;
    }
    case Type::kObject: writeObject(v, out); break;
  }
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  size_t run = 0;  // start of bytes not yet appended
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* escape = nullptr;
    char control[7];
    size_t width = 1;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      width = sequenceLength(s.substr(i));
      if (width == 0) {
        escape = "\\ufffd";
        width = 1;
      } else if (width == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
        escape = s[i + 2] == static_cast<char>(0xA8) ? "\\u2028" : "\\u2029";
      } else {
        i += width;  // well-formed: copied as it is
        continue;
      }
    } else {
      switch (c) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '<': escape = "\\u003c"; break;
        case '>': escape = "\\u003e"; break;
        case '&': escape = "\\u0026"; break;
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        default:
          std::memcpy(control, "\\u00", 4);
          control[4] = kHex[c >> 4];
          control[5] = kHex[c & 15];
          control[6] = '\0';
          escape = control;
      }
    }
    out.append(s.data() + run, i - run);
    out += escape;
    i += width;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

std::string FormatNumber(double v) {
  // Not representable in JSON; written as JSON.stringify does.
  if (!std::isfinite(v)) return "null";
  if (v == 0) return "0";  // -0 included

  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]x.
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, ptr - buf);
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  digits += sci[0];
  if (e > 1) digits.append(sci.substr(2, e - 2));  // after the point
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

  // ECMAScript: k digits, n = position of the decimal point.
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;
  std::string out = sign;
  if (k <= n && n <= 21) {
    out += digits;
    out.append(n - k, '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, n);
    out += '.';
    out += digits.substr(n);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(-n, '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 < 0 ? '-' : '+';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string WriteCompact(const Value& v) {
  std::string out;
  writeValue(v, out);
  return out;
}

}  // namespace kivo::json
