#include "json/reindent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "json/test_texts.h"
#include "json/validate.h"

namespace kivo::json {
namespace {

// Records every piece written, to check the pieces as well as the whole.
class PieceOutput : public Output {
 public:
  void Write(std::string_view text) override { pieces_.emplace_back(text); }
  std::string Text() const {
    std::string all;
    for (const std::string& p : pieces_) all += p;
    return all;
  }
  size_t Largest() const {
    size_t n = 0;
    for (const std::string& p : pieces_) n = std::max(n, p.size());
    return n;
  }
  size_t Count() const { return pieces_.size(); }

 private:
  std::vector<std::string> pieces_;
};

// Every engine this machine runs and the reference must give the same
// bytes.
void expectReindent(const std::string& text, const std::string& want) {
  ASSERT_TRUE(IsValid(text)) << "test input not valid: " << text;
  EXPECT_EQ(ReindentToString(text), want) << "text: " << text;
  for (Engine e : kAllEngines) {
    if (!EngineSupported(e)) continue;
    StringOutput out;
    Reindent(text, out, e);
    EXPECT_EQ(out.Text(), want) << EngineName(e) << ", text: " << text;
    StringOutput checked;
    EXPECT_TRUE(ReindentIfValid(text, checked, e, SIZE_MAX)) << EngineName(e) << ", text: " << text;
    EXPECT_EQ(checked.Text(), want) << EngineName(e) << ", ReindentIfValid, text: " << text;
  }
  EXPECT_EQ(testing::ReferenceReindent(text), want) << "reference, text: " << text;
}

TEST(Reindent, Golden) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"null", "null"},
      {"  -1.50e+3 \n", "-1.50e+3"},
      {"\"a b\"", "\"a b\""},
      {"{}", "{}"},
      {"[ \n ]", "[]"},
      {"{\"a\":1}", "{\n  \"a\": 1\n}"},
      {"[1,[2,{}],{\"b\":[]}]", "[\n  1,\n  [\n    2,\n    {}\n  ],\n  {\n    \"b\": []\n  }\n]"},
      {"{ \"x\" : { \"y\" : [ true , false , null ] } }",
       "{\n  \"x\": {\n    \"y\": [\n      true,\n      false,\n      null\n"
       "    ]\n  }\n}"},
      // Member order, duplicates and number text are kept.
      {"{\"b\":1,\"a\":2,\"b\":1.0}", "{\n  \"b\": 1,\n  \"a\": 2,\n  \"b\": 1.0\n}"},
      // Inside strings, keys too: < > & and U+2028, U+2029 rewritten;
      // escapes already there are kept as written.
      {"{\"<k&>\":\"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c\"}",
       "{\n  \"\\u003ck\\u0026\\u003e\": \"a\\u2028b\\u2029c\"\n}"},
      {"[\"\\u003c\\\"\\\\\\/\\n\\uD83D\\uDE00\"]",
       "[\n  \"\\u003c\\\"\\\\\\/\\n\\uD83D\\uDE00\"\n]"},
      // Other characters starting with 0xE2 are copied.
      {"\"\xE2\x82\xAC \xE2\x80\x94 \xE2\x80\xAA\"", "\"\xE2\x82\xAC \xE2\x80\x94 \xE2\x80\xAA\""},
      // Brackets, colons and white space inside strings are text.
      {"[\"{ [ : , ] }\\\" \\\\\"]", "[\n  \"{ [ : , ] }\\\" \\\\\"\n]"},
  };
  for (const Case& c : cases) expectReindent(c.text, c.want);
}

TEST(Reindent, DeepNestingIndentsTwoSpacesPerLevel) {
  std::string text = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  std::string out = ReindentToString(text);
  EXPECT_EQ(testing::ReferenceReindent(text), out);
  // The innermost array is empty; the deepest line is indented by the
  // level of the array that holds it.
  EXPECT_NE(out.find("\n" + std::string(2 * (kMaxDepth - 1), ' ') + "[]"), std::string::npos);
}

// Special bytes at every position of long strings and around block and
// batch boundaries.
TEST(Reindent, SpecialBytesAtEveryPosition) {
  const char* specials[] = {
      "<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x82\xAC", "\\\"", "\\\\", "\\u0026",
      ":", ",", " "};
  for (const char* s : specials) {
    for (size_t offset : {0, 1, 30, 61, 62, 63, 64, 1023, 2046, 2047}) {
      for (size_t at = 0; at < 140; at += (at < 70 ? 1 : 5)) {
        std::string text = std::string(offset, ' ') + "[\"" + std::string(at, 'a') + s +
                           std::string(40, 'b') + "\", 1]";
        expectReindent(text, testing::ReferenceReindent(text));
      }
    }
  }
}

// Large texts go out in pieces no larger than the buffer, and the pieces
// join to the reference result.
TEST(Reindent, LargeTextsMatchReferenceAcrossBufferBoundaries) {
  testing::TextMaker maker(5);
  for (bool compact : {true, false}) {
    std::string text = "[";
    while (text.size() < 600000) text += maker.Value(7, compact) + ",";
    text += "0]";
    ASSERT_TRUE(IsValid(text));
    const std::string want = testing::ReferenceReindent(text);
    for (Engine e : kAllEngines) {
      if (!EngineSupported(e)) continue;
      PieceOutput out;
      Reindent(text, out, e);
      EXPECT_TRUE(out.Text() == want) << EngineName(e) << ", compact " << compact;
      EXPECT_GT(out.Count(), 1u);
      // The buffer holds 64 KiB and a little spare room.
      EXPECT_LE(out.Largest(), 65u * 1024);
    }
  }
}

// Above its one-pass limit ReindentIfValid validates first; the bytes and
// the verdict are the same either way.
TEST(Reindent, IfValidGivesTheSameOnEitherSideOfItsOnePassLimit) {
  testing::TextMaker maker(9);
  std::string text = "[";
  while (text.size() < 3 * kOnePassLimit) text += maker.Value(6, true) + ",";
  text += "0]";
  const std::string want = testing::ReferenceReindent(text);
  std::string broken = text;
  broken[broken.size() - 2] = ',';
  for (size_t limit : {size_t{0}, kOnePassLimit, text.size(), SIZE_MAX}) {
    StringOutput good, bad;
    EXPECT_TRUE(ReindentIfValid(text, good, BestEngine(), limit)) << "limit " << limit;
    EXPECT_TRUE(good.Text() == want) << "limit " << limit;
    EXPECT_FALSE(ReindentIfValid(broken, bad, BestEngine(), limit)) << "limit " << limit;
    EXPECT_TRUE(bad.Text() == broken) << "limit " << limit;
  }
}

TEST(Reindent, RandomTextsMatchReference) {
  testing::TextMaker maker(123);
  for (int i = 0; i < 2000; ++i) {
    std::string text = maker.Value(6, i % 3 == 0);
    expectReindent(text, testing::ReferenceReindent(text));
  }
}

// Long strings, numbers and white space runs are copied whole.
TEST(Reindent, LongRuns) {
  std::string longString(200000, 'x');
  std::string longNumber = "1" + std::string(100000, '0');
  std::string text =
      "[\"" + longString + "\"," + longNumber + "," + std::string(100000, ' ') + "\"<\"]";
  expectReindent(text, "[\n  \"" + longString + "\",\n  " + longNumber + ",\n  \"\\u003c\"\n]");
}

}  // namespace
}  // namespace kivo::json
