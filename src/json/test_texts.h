// Helpers for the JSON tests only: a plain byte-by-byte re-indenter to
// compare the fast one with, and a deterministic maker of JSON texts that
// exercise strings, escapes, numbers and nesting at every byte position.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace kivo::json::testing {

// Re-indents valid `text` one byte at a time: the rules of Reindent,
// written as simply as possible.
inline std::string ReferenceReindent(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::string out;
  int depth = 0;
  // Indents by the depth at the time of the call, two spaces a level, so callers must change depth
  // first.
  auto newLine = [&] {
    out += '\n';
    out.append(2 * depth, ' ');
  };
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (isSpace(c)) {
      // White space outside strings is dropped; what the output has there comes from the rules
      // below alone.
      ++i;
    } else if (c == '"') {
      out += '"';
      ++i;
      // There is no check for the end of the text here: a valid text always has the closing quote.
      while (text[i] != '"') {
        if (text[i] == '\\') {
          out.append(text.substr(i, 2));
          i += 2;
        } else if (text[i] == '<') {
          out += "\\u003c";
          ++i;
        } else if (text[i] == '>') {
          out += "\\u003e";
          ++i;
        } else if (text[i] == '&') {
          out += "\\u0026";
          ++i;
        } else if (text.substr(i, 3) == "\xE2\x80\xA8") {
          // E2 80 A8 is U+2028 in UTF-8. Other characters that start with E2, such as the euro
          // sign (E2 82 AC), fall through and are copied byte by byte.
          out += "\\u2028";
          i += 3;
        } else if (text.substr(i, 3) == "\xE2\x80\xA9") {
          out += "\\u2029";
          i += 3;
        } else {
          out += text[i++];
        }
      }
      out += '"';
      ++i;
    } else if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      // Looks past white space for the matching close, so that "[ ]" becomes "[]" on one line.
      // Both brackets are consumed here and depth stays as it was.
      size_t j = i + 1;
      while (j < text.size() && isSpace(text[j])) ++j;
      if (j < text.size() && text[j] == close) {
        out += c;
        out += close;
        i = j + 1;
      } else {
        out += c;
        ++depth;
        newLine();
        ++i;
      }
    } else if (c == '}' || c == ']') {
      // Lowered before the new line, so that the bracket lines up with the line that opened it:
      // "[1]" gives "[", then "1" indented by two, then "]" at the margin.
      --depth;
      newLine();
      out += c;
      ++i;
    } else if (c == ',') {
      out += ',';
      newLine();
      ++i;
    } else if (c == ':') {
      out += ": ";
      ++i;
    } else {
      // A number or literal runs up to white space, a comma, a closing bracket or the end of the
      // text, the last for a text that is a lone value. A colon need not stop it, since keys are
      // strings.
      while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != ']' &&
             text[i] != '}') {
        out += text[i++];
      }
    }
  }
  return out;
}

// Makes valid JSON texts from a fixed seed, so failures repeat.
class TextMaker {
 public:
  explicit TextMaker(uint32_t seed) : rng_(seed) {}

  // One JSON value nested at most `depth` levels, with random white space
  // (none at all when `compact`).
  std::string Value(int depth, bool compact) {
    std::string out;
    value(out, depth, compact);
    return out;
  }

  // The contents of a string (without quotes): plain text mixed with the
  // bytes that matter to the scanners.
  std::string StringBody(int maxLength) {
    // Each piece is a whole escape or a whole UTF-8 sequence, with the surrogate pair kept
    // together, so any sequence of pieces is valid inside quotes.
    static constexpr const char* kPieces[] = {"a",
                                              "bc",
                                              "x y",
                                              "<",
                                              ">",
                                              "&",
                                              "\\\"",
                                              "\\\\",
                                              "\\/",
                                              "\\n",
                                              "\\t",
                                              "\\u0041",
                                              "\\uD83D\\uDE00",
                                              "\xE2\x80\xA8",
                                              "\xE2\x80\xA9",
                                              "\xE2\x82\xAC",
                                              "\xC3\xA9",
                                              "{",
                                              "}",
                                              "[",
                                              "]",
                                              ":",
                                              ",",
                                              " ",
                                              "0",
                                              "-1.5e3",
                                              "true",
                                              "'"};
    std::string s;
    // The length at which to stop adding, not a hard limit: the last piece may run past it. With
    // maxLength 6, a body of 5 bytes can still get the 12-byte surrogate pair and end at 17.
    int length = pick(maxLength + 1);
    while (static_cast<int>(s.size()) < length) {
      s += kPieces[pick(std::size(kPieces))];
    }
    return s;
  }

  std::string Number() {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so passing it through floating
    // point would change its digits.
    static constexpr const char* kNumbers[] = {"0",
                                               "-0",
                                               "1",
                                               "-1",
                                               "12.50",
                                               "0.5",
                                               "1e5",
                                               "1E+5",
                                               "-2e-7",
                                               "3.25e10",
                                               "123456789",
                                               "-0.0",
                                               "9007199254740993",
                                               "1.5e-7",
                                               "100",
                                               "0e0",
                                               "7.0E-0"};
    return kNumbers[pick(std::size(kNumbers))];
  }

 private:
  int pick(size_t n) {
    // The distribution includes both ends, hence n - 1; n must be at least 1, as 0 would wrap to
    // the largest size_t. Its algorithm is left to the standard library, so a seed may give other
    // texts with another library.
    return static_cast<int>(std::uniform_int_distribution<size_t>(0, n - 1)(rng_));
  }
  void space(std::string& out, bool compact) {
    // Returns without drawing a random number, so the same seed gives different values, not just
    // different spacing, with and without `compact`.
    if (compact) return;
    static constexpr const char* kSpaces[] = {"", "", " ", "\n  ", "\t", "\r\n", "    "};
    out += kSpaces[pick(std::size(kSpaces))];
  }
  void value(std::string& out, int depth, bool compact) {
    // Kinds 0 to 4 are strings, numbers and literals, 5 and up objects and arrays. At depth 0 only
    // the first five can be drawn, which ends the recursion.
    int kind = pick(depth > 0 ? 8 : 5);
    switch (kind) {
      // One string in three may aim for up to 90 bytes, enough to reach over a whole 64-byte
      // block.
      case 0: out += '"' + StringBody(pick(3) == 0 ? 90 : 12) + '"'; break;
      case 1: out += Number(); break;
      case 2: out += pick(2) ? "true" : "false"; break;
      case 3: out += "null"; break;
      case 4: out += '"' + StringBody(6) + '"'; break;
      case 5:
      case 6: {
        out += '{';
        // Zero to four members; keys are random, so empty and repeated ones can occur.
        int n = pick(5);
        for (int i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          space(out, compact);
          out += '"' + StringBody(10) + '"';
          space(out, compact);
          out += ':';
          space(out, compact);
          value(out, depth - 1, compact);
          space(out, compact);
        }
        // The loop puts space only around members, so an empty object needs its own to give texts
        // like "{ }".
        if (n == 0) space(out, compact);
        out += '}';
        break;
      }
      default: {
        out += '[';
        int n = pick(5);
        for (int i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          space(out, compact);
          value(out, depth - 1, compact);
          space(out, compact);
        }
        if (n == 0) space(out, compact);
        out += ']';
        break;
      }
    }
  }

  // Every draw advances this one generator, so a text depends on the seed and on all calls made
  // before it.
  std::mt19937 rng_;
};

// Up to 200 bytes of `text` for a failure message.
inline std::string Describe(const std::string& text) {
  // The cut counts bytes and may fall inside a UTF-8 sequence.
  if (text.size() <= 200) return "text: " + text;
  return "text of " + std::to_string(text.size()) + " bytes starting: " + text.substr(0, 200);
}

}  // namespace kivo::json::testing
