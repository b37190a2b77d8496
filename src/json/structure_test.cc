#include "json/structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "json/test_texts.h"

namespace kivo::json {
namespace {

struct Scan {
  std::vector<size_t> positions;  // offsets into the text
  bool valid;
  bool operator==(const Scan&) const = default;
};

Scan scanAll(const std::string& text, Structure::Purpose purpose, Engine engine) {
  Structure structure(text, purpose, engine);
  Structure::Cursor cursor;
  Scan scan;
  while (const char* p = NextPosition(structure, cursor)) {
    scan.positions.push_back(p - text.data());
  }
  scan.valid = structure.Valid();
  return scan;
}

// Every engine this machine runs must find the same positions as the
// portable one, for both purposes.
void expectEnginesAgree(const std::string& text) {
  for (auto purpose : {Structure::Purpose::kValidate, Structure::Purpose::kReindent}) {
    Scan want = scanAll(text, purpose, Engine::kPortable);
    for (Engine e : kAllEngines) {
      if (!EngineSupported(e)) continue;
      EXPECT_TRUE(scanAll(text, purpose, e) == want)
          << EngineName(e) << ", purpose " << static_cast<int>(purpose) << ", text: " << text;
    }
  }
}

TEST(Structure, ValidatePositionsAreTokenStarts) {
  std::string text = R"( {"a<b": [1, -2.5e3,true], "c" :null} )";
  Scan scan = scanAll(text, Structure::Purpose::kValidate, Engine::kPortable);
  std::string starts;
  for (size_t p : scan.positions) starts += text[p];
  EXPECT_EQ(starts, "{\":[1,-,t],\":n}");
  EXPECT_TRUE(scan.valid);
}

TEST(Structure, ReindentPositionsAreWhereMoreThanCopyingHappens) {
  std::string text = "{\"a<b&\xE2\x82\xAC\": [1,  2],\n \"c\":{}}";
  Scan scan = scanAll(text, Structure::Purpose::kReindent, Engine::kPortable);
  std::string at;
  for (size_t p : scan.positions) at += text[p];
  // < & and the first byte of the euro sign inside the key; brackets,
  // colons, commas; the first byte of each run of white space.
  EXPECT_EQ(at, "{<&\xE2: [, ],\n:{}}");
}

TEST(Structure, ValidateChecksStringInsidesAndEnd) {
  struct Case {
    const char* text;
    bool valid;
    // clang-format off
  } cases[] = {
      {"\"a\\u0041\\n\"", true}, {"\"a\\u00G1\"", false}, {"\"a\\z\"", false},
      {"\"a\x01\"", false}, {"\"open", false}, {"\"open\\", false},
      {"[1,2]", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (Engine e : kAllEngines) {
      if (!EngineSupported(e)) continue;
      EXPECT_EQ(scanAll(c.text, Structure::Purpose::kValidate, e).valid, c.valid)
          << EngineName(e) << ", text: " << c.text;
    }
  }
}

TEST(Structure, EnginesAgreeAroundBlockBoundaries) {
  const char* pieces[] = {
      "\"", "\\",     "\\\\", "\\\"", "<",    ">",    "&", "\xE2", "\xE2\x80\xA8", " ",    "\n",
      "\t", "\r",     "{",    "}",    "[",    "]",    ":", ",",    "\x01",         "\x0c", "\x1a",
      "-1", "0.5e+3", "true", "a",    "\xff", "\x7f", "+", "."};
  for (size_t offset = 0; offset < 130; ++offset) {
    for (const char* piece : pieces) {
      expectEnginesAgree(std::string(offset, 'a') + piece + "bc\"");
      expectEnginesAgree(std::string("\"").append(offset, ' ') + piece + " 1");
      expectEnginesAgree(std::string(offset, ' ') + piece);
    }
  }
}

TEST(Structure, EnginesAgreeOnRandomBytes) {
  // Byte soup drawn mostly from the bytes that matter, in texts long enough
  // to span several batches.
  const std::string alphabet =
      "\"\\\"\\{}[]:, \n\t\r<>&\xE2\x80\xA8\x01\x1a\x0c-+.eE0123456789tnfaul";
  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    size_t length = std::uniform_int_distribution<size_t>(0, 5000)(rng);
    std::string text;
    for (size_t j = 0; j < length; ++j) text += alphabet[rng() % alphabet.size()];
    expectEnginesAgree(text);
  }
}

TEST(Structure, EnginesAgreeOnRandomTexts) {
  testing::TextMaker maker(99);
  for (int i = 0; i < 300; ++i) {
    std::string text;
    while (text.size() < 5000) text += maker.Value(6, i % 2 == 0) + " ";
    expectEnginesAgree(text);
  }
}

// Scans `text` with the readable part growing by `piece` bytes at a time
// (0: random sizes): positions and verdict; checks on the way that nothing
// is scanned closer than kLookAhead to the limit, nor handed out past it.
Scan scanLimited(const std::string& text, Structure::Purpose purpose, Engine engine, size_t piece,
                 std::mt19937& rng) {
  Structure structure(text, purpose, engine);
  Structure::Cursor cursor;
  Scan scan;
  size_t limit = 0;
  for (;;) {
    const char* end = text.data() + limit;
    structure.SetLimit(end);
    while (const char* p = NextPosition(structure, cursor)) {
      EXPECT_LT(p, end) << "limit " << limit << ", text: " << text;
      scan.positions.push_back(p - text.data());
    }
    if (!structure.Stalled()) break;
    EXPECT_TRUE(structure.Scanned() == text.data() ||
                structure.Scanned() + Structure::kLookAhead <= end)
        << "limit " << limit << ", text: " << text;
    EXPECT_LT(limit, text.size()) << "stalled at the end, text: " << text;
    if (limit == text.size()) break;
    size_t n = piece != 0 ? piece : std::uniform_int_distribution<size_t>(1, 500)(rng);
    limit = std::min(text.size(), limit + n);
  }
  scan.valid = structure.Valid();
  return scan;
}

// A text that arrives piece by piece gives the positions and the verdict
// of the whole text scanned at once, on every engine.
TEST(Structure, LimitedScanGivesTheSamePositions) {
  const std::string alphabet = "\"\\{}[]:, \nu0123456789abcdef-+.e";
  testing::TextMaker maker(17);
  std::mt19937 rng(23);
  for (int i = 0; i < 60; ++i) {
    std::string text;
    if (i % 3 == 0) {
      size_t length = std::uniform_int_distribution<size_t>(0, 5000)(rng);
      for (size_t j = 0; j < length; ++j) {
        text += alphabet[rng() % alphabet.size()];
      }
    } else {
      while (text.size() < 5000) text += maker.Value(6, i % 2 == 0) + " ";
    }
    for (auto purpose : {Structure::Purpose::kValidate, Structure::Purpose::kReindent}) {
      for (Engine e : kAllEngines) {
        if (!EngineSupported(e)) continue;
        const Scan want = scanAll(text, purpose, e);
        for (size_t piece : {1, 64, 67, 3000, 0}) {
          const Scan got = scanLimited(text, purpose, e, piece, rng);
          EXPECT_EQ(got.valid, want.valid)
              << EngineName(e) << ", pieces of " << piece << ", text: " << text;
          // A failed batch hands out nothing, and batches differ in size.
          if (want.valid) {
            EXPECT_TRUE(got.positions == want.positions)
                << EngineName(e) << ", pieces of " << piece << ", text: " << text;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kivo::json
