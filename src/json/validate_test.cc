#include "json/validate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/output.h"
#include "json/reindent.h"
#include "json/test_texts.h"
#include "json/value.h"

namespace kivo::json {
namespace {

// The engines this machine runs; the portable one first.
std::vector<Engine> supportedEngines() {
  std::vector<Engine> engines;
  for (Engine e : kAllEngines) {
    if (EngineSupported(e)) engines.push_back(e);
  }
  return engines;
}

// The length and a hash of everything written, so that long outputs
// compare without being kept: the bytes are hashed in pieces of 64 KiB
// counted from the start, however they were written.
class DigestOutput : public Output {
 public:
  void Write(std::string_view text) override {
    while (!text.empty()) {
      const size_t n = std::min(text.size(), kPiece - piece_.size());
      piece_.append(text.substr(0, n));
      text.remove_prefix(n);
      if (piece_.size() == kPiece) fold();
    }
  }
  // The length and the hash; nothing may be written after.
  std::pair<size_t, size_t> Digest() {
    fold();
    return {size_, hash_};
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  void fold() {
    size_ += piece_.size();
    hash_ = hash_ * 1000003 ^ std::hash<std::string>{}(piece_);
    piece_.clear();
  }
  std::string piece_;
  size_t size_ = 0;
  size_t hash_ = 0;
};

// Every engine, with either way of checking numbers, must give `want`;
// and ReindentIfValid in one pass the same verdict, writing the text
// re-indented when valid and as it came otherwise.
void expectValid(const std::string& text, bool want) {
  for (Engine e : supportedEngines()) {
    for (NumberChecks numbers : {NumberChecks::kAdaptive, NumberChecks::kOneAtATime}) {
      EXPECT_EQ(IsValid(text, e, numbers), want)
          << EngineName(e) << ", numbers "
          << (numbers == NumberChecks::kAdaptive ? "adaptive" : "one by one") << ", text: " << text;
    }
    DigestOutput got, expected;
    EXPECT_EQ(ReindentIfValid(text, got, e, SIZE_MAX), want)
        << EngineName(e) << ", ReindentIfValid, " << testing::Describe(text);
    if (want) {
      Reindent(text, expected, e);
    } else {
      expected.Write(text);
    }
    EXPECT_TRUE(got.Digest() == expected.Digest())
        << EngineName(e) << ", ReindentIfValid's output, " << testing::Describe(text);
  }
}

std::string nested(int depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Short texts, valid and not, for both the whole-text and the streaming
// validation.
struct TableCase {
  const char* text;
  bool valid;
};
// clang-format off
constexpr TableCase kTableCases[] = {
    // Literals and white space.
    {"null", true}, {"true", true}, {"false", true},
    {" \t\r\n null \t\r\n", true}, {"", false}, {" \n\t ", false},
    {"nul", false}, {"nulll", false}, {"True", false}, {"truefalse", false},
    {"null null", false}, {"\fnull", false}, {"null\v", false},
    // Numbers.
    {"0", true}, {"-0", true}, {"12", true}, {"-12.5", true},
    {"1e5", true}, {"1E+5", true}, {"1e-05", true}, {"0.0e0", true},
    {"123456789012345678901234567890", true}, {"-", false},
    {"01", false}, {"-01", false}, {"00", false}, {"1.", false},
    {".5", false}, {"+1", false}, {"1e", false}, {"1e+", false},
    {"1.5e3.2", false}, {"1.2.3", false}, {"1e2e3", false},
    {"1-2", false}, {"1+2", false}, {"--1", false}, {"1ee5", false},
    {"0x10", false}, {"Infinity", false}, {"NaN", false}, {"1 2", false},
    {"[1,-]", false}, {"[-,1]", false}, {"[1e,2]", false},
    {"[0.1e-1,2E2]", true}, {"[1.5e3a]", false}, {"[1true]", false},
    {"[true1]", false}, {"[1\"a\"]", false},
    // Strings and escapes.
    {"\"\"", true}, {"\"abc\"", true}, {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", true},
    {"\"\\u00e9\\uD83D\\uDE00\"", true}, {"\"\\uZZZZ\"", false},
    {"\"\\u12\"", false}, {"\"\\x\"", false}, {"\"\\'\"", false},
    {"\"abc", false}, {"\"abc\\\"", false}, {"\"\\", false},
    {"\"a\nb\"", false}, {"\"a\tb\"", false}, {"\"\x01\"", false},
    {"\"\x1f\"", false}, {"\"\x7f\xff\xc3\xa9 <&>\"", true},
    {"\"a\" \"b\"", false}, {"\"a\"\"b\"", false},
    // Arrays and objects.
    {"[]", true}, {"{}", true}, {"[ ]", true}, {"{ \n}", true},
    {"[1,2,3]", true}, {"[1,]", false}, {"[,1]", false}, {"[1 2]", false},
    {"[1,,2]", false}, {"[", false}, {"]", false}, {"[1", false},
    {"[1}", false}, {"{\"a\":1]", false}, {"{\"a\":1}", true},
    {"{\"a\" : 1 , \"b\" : [ {} , [] ] }", true}, {"{\"a\"}", false},
    {"{\"a\":}", false}, {"{\"a\" 1}", false}, {"{1:1}", false},
    {"{\"a\":1,}", false}, {"{,}", false}, {"{\"a\":1 \"b\":2}", false},
    {"{\"a\":1}}", false}, {"[[]]]", false}, {"[]{}", false},
    {"{\"a\":1,\"a\":2}", true}, {"[\"a\":1]", false},
    {"{\"a\",\"b\"}", false}, {"{\"a\":\"b\":\"c\"}", false},
    // Stray bytes outside strings.
    {"[1]x", false}, {"x", false}, {"[\x01]", false}, {"[1,\xc3\xa9]", false},
    {"\xef\xbb\xbf{}", false}, {"[\\\"a\"]", false}, {"{\"a\":1}\\", false},
    {"[<]", false}, {"[1,&]", false}, {"{\"a\":>}", false}, {"[\xE2\x80\xA8]", false},
    {"\xE2\x80\xA9", false},
};
// clang-format on

TEST(IsValid, Table) {
  for (const TableCase& c : kTableCases) expectValid(c.text, c.valid);
}

TEST(IsValid, NestingLimit) {
  expectValid(nested(kMaxDepth), true);
  expectValid(nested(kMaxDepth + 1), false);
  expectValid(nested(kMaxDepth - 1, "1"), true);
  expectValid(nested(kMaxDepth, "{}"), false);
  std::string objects;
  for (int i = 0; i < kMaxDepth; ++i) objects += "{\"k\":";
  objects += "1" + std::string(kMaxDepth, '}');
  expectValid(objects, true);
  // Far too deep: rejected without running out of stack.
  expectValid(std::string(1000000, '['), false);
  expectValid(nested(1000000), false);
}

// A special byte at every position of strings longer than the vector
// widths, starting at every offset of a block, so that it falls on each
// lane and on both sides of block and batch boundaries.
TEST(IsValid, SpecialBytesAtEveryPosition) {
  struct Special {
    std::string bytes;
    bool valid;
    // clang-format off
  } specials[] = {
      {"\\\"", true}, {"\\\\", true}, {"\\u12aF", true}, {"\\n", true},
      {"<&>", true},  {"\xE2\x80\xA8", true}, {"\"", false}, {"\n", false},
      {"\x01", false}, {"\\q", false}, {"\\u12G4", false}, {"\\", false},
  };
  // clang-format on
  for (const Special& s : specials) {
    for (size_t offset : {0, 1, 31, 62, 63, 64, 1023, 2046, 2047}) {
      for (size_t at = 0; at < 140; at += (at < 70 ? 1 : 7)) {
        std::string text = "[" + std::string(offset, ' ') + "\"" + std::string(at, 'a') + s.bytes +
                           std::string(100, 'x') + "\"]";
        expectValid(text, s.valid);
      }
    }
  }
}

// Numbers and literals placed across block boundaries, valid and not.
TEST(IsValid, ScalarsAcrossBlockBoundaries) {
  const char* scalars[] = {"-12.5e+7", "0", "-0.25", "12E3", "true", "false", "null"};
  const char* broken[] = {"-12..5", "01", "1e+", "-", "truex", "nul", "1.e3"};
  for (size_t offset = 0; offset < 140; ++offset) {
    std::string pad(offset, ' ');
    for (const char* s : scalars) {
      expectValid("[" + pad + s + "," + s + "]", true);
      expectValid(pad + s, true);
    }
    for (const char* s : broken) {
      expectValid("[" + pad + s + "]", false);
      expectValid(pad + s + " ", false);
      expectValid(pad + s, false);
    }
  }
}

TEST(IsValid, EscapesAcrossBlockBoundaries) {
  // A run of backslashes ending at each position near a block boundary:
  // an even run leaves the quote after it closing the string.
  for (size_t at = 50; at < 80; ++at) {
    for (int run = 1; run <= 5; ++run) {
      std::string text = "[\"" + std::string(at, 'a') + std::string(run, '\\') + "\"]";
      expectValid(text, run % 2 == 0);
      expectValid(text + "\"]", run % 2 == 1);
    }
  }
}

// Numbers are checked in bulk where they are dense and one by one where
// they are sparse; the way of checking changes between batches of 2 KiB.
// A number straddling such a change must be checked all the same.
TEST(IsValid, NumbersAcrossChangesOfCheckingMode) {
  std::string dense;
  while (dense.size() < 9000) dense += "1,-2.5,";
  std::string sparse;
  while (sparse.size() < 9000) sparse += "\"" + std::string(100, 'x') + "\",";
  // "[" and elements of `from` up to a comma, padded with spaces so that
  // what comes next starts 4 bytes before `at`.
  auto prefix = [](const std::string& from, size_t at) {
    std::string text = "[" + from.substr(0, from.rfind(',', at - 6) + 1);
    text.resize(at - 4, ' ');
    return text;
  };
  const char* good[] = {"-12.5e+7", "123456789.5", "0.000001"};
  const char* bad[] = {"-12..5", "0123", "12.5e", "12.5e+7.1", "1-2"};
  for (size_t at : {1024, 2045, 2047, 2048, 2049, 4094, 4096, 6143, 6145}) {
    for (const std::string* first : {&dense, &sparse}) {
      for (const std::string* second : {&dense, &sparse}) {
        for (const char* n : good) {
          expectValid(prefix(*first, at) + n + "," + *second + "0]", true);
        }
        for (const char* n : bad) {
          expectValid(prefix(*first, at) + n + "," + *second + "0]", false);
        }
      }
    }
  }
}

// `text` with one byte removed, inserted or replaced at random.
std::string damaged(const std::string& text, std::mt19937& rng) {
  static constexpr char kDamage[] = {'"', '\\', ',', ':',  '[',    ']', '{', '}', '1', '-',
                                     'e', '.',  ' ', '\n', '\x01', 't', '0', '+', 'u'};
  std::string bad = text;
  size_t at = std::uniform_int_distribution<size_t>(0, bad.size())(rng);
  switch (rng() % 3) {
    case 0:
      if (at < bad.size()) bad.erase(at, 1);
      break;
    case 1: bad.insert(at, 1, kDamage[rng() % sizeof kDamage]); break;
    default:
      if (at < bad.size()) bad[at] = kDamage[rng() % sizeof kDamage];
  }
  return bad;
}

// Random texts, valid by construction, then damaged at random: IsValid
// must agree with the parser, an independent implementation.
TEST(IsValid, AgreesWithParserOnRandomTexts) {
  testing::TextMaker maker(20240601);
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string text = maker.Value(5, i % 2 == 0);
    expectValid(text, true);
    for (int j = 0; j < 3; ++j) {
      std::string bad = damaged(text, rng);
      expectValid(bad, Parse(bad).has_value());
    }
  }
}

// ---- StreamingValidator

// Feeds `text` to a StreamingValidator as it would arrive in pieces of
// `piece` bytes (0: random sizes from `rng`), in a buffer whose bytes past
// what has arrived hold `poison`: a validator that looked there would see
// something else than the text. Checks that Failed() is never wrong on the
// way and returns Finish().
bool streamedVerdict(const std::string& text, size_t piece, char poison, Engine engine,
                     std::mt19937& rng) {
  std::string buffer(text.size(), poison);
  StreamingValidator validator(buffer.data(), buffer.size(), engine);
  const bool valid = IsValid(text);
  size_t available = 0;
  validator.Advance(0);
  while (available < text.size()) {
    size_t n = piece != 0 ? piece : std::uniform_int_distribution<size_t>(1, 300)(rng);
    n = std::min(n, text.size() - available);
    std::copy_n(text.data() + available, n, buffer.data() + available);
    available += n;
    validator.Advance(available);
    EXPECT_FALSE(valid && validator.Failed())
        << "failed after " << available << " bytes, " << testing::Describe(text);
    if (available < text.size()) {
      EXPECT_FALSE(validator.Finish()) << "verdict before the end";
    }
  }
  validator.Advance(text.size());  // again: no change
  return validator.Finish();
}

// Every way of feeding `text` must give IsValid's verdict.
void expectStreamingAgrees(const std::string& text, std::mt19937& rng) {
  const bool want = IsValid(text);
  static constexpr char kPoisons[] = {'1', '"', '\\', ' ', ']', 'e'};
  const size_t pieces[] = {1, 63, 64, 65, 4096, 0};
  // Each way of feeding on another engine, in turn.
  static const std::vector<Engine> engines = supportedEngines();
  for (size_t i = 0; i < std::size(pieces); ++i) {
    const char poison = kPoisons[(i + text.size()) % std::size(kPoisons)];
    const Engine engine = engines[(i + text.size()) % engines.size()];
    EXPECT_EQ(streamedVerdict(text, pieces[i], poison, engine, rng), want)
        << EngineName(engine) << ", "
        << "pieces of " << pieces[i] << " (0: random), poison '" << poison << "', "
        << testing::Describe(text);
  }
}

TEST(StreamingValidator, AgreesWithIsValidOnShortTexts) {
  std::mt19937 rng(11);
  for (const TableCase& c : kTableCases) expectStreamingAgrees(c.text, rng);
  // A number or literal as the whole text, ending at every offset of the
  // last block: only the final Advance can tell where it ends.
  // Numbers and literals, good and bad, ending at every offset of a block,
  // at the end of the text or with more to come.
  const std::string more = "," + std::string(200, ' ') + "0]";
  for (size_t pad = 0; pad < 140; ++pad) {
    for (const char* s : {"-12.5e+7", "123", "true", "false", "nul", "1.", "null ", "falsex",
                          "true1", "nullnull", "1.5x", "-", "12e", "0-1"}) {
      expectStreamingAgrees(std::string(pad, ' ') + s, rng);
      expectStreamingAgrees("[" + std::string(pad, ' ') + s + more, rng);
    }
  }
  expectStreamingAgrees(nested(kMaxDepth), rng);
  expectStreamingAgrees(nested(kMaxDepth + 1), rng);
}

TEST(StreamingValidator, AgreesWithIsValidOnRandomTexts) {
  testing::TextMaker maker(4242);
  std::mt19937 rng(5);
  for (int i = 0; i < 400; ++i) {
    std::string text = maker.Value(5, i % 2 == 0);
    expectStreamingAgrees(text, rng);
    expectStreamingAgrees(damaged(text, rng), rng);
  }
  // Texts of many blocks and batches, where the block stage carries state
  // from piece to piece and numbers change between their two checks.
  for (int i = 0; i < 12; ++i) {
    std::string text = "[";
    while (text.size() < 20000) {
      text += i % 3 == 0 ? "1,-2.5e3,0.25," : maker.Value(6, i % 2 == 0) + ",";
    }
    text += "0]";
    expectStreamingAgrees(text, rng);
    for (int j = 0; j < 4; ++j) expectStreamingAgrees(damaged(text, rng), rng);
  }
}

TEST(StreamingValidator, ReportsFailureBeforeTheEnd) {
  std::string text = "[1,2,]" + std::string(10000, ' ');
  std::string buffer(text.size(), ' ');
  StreamingValidator validator(buffer.data(), buffer.size());
  std::copy_n(text.data(), 200, buffer.data());
  validator.Advance(200);
  EXPECT_TRUE(validator.Failed());
  EXPECT_FALSE(validator.Finish());

  // A valid prefix is no failure; nor is an empty text before its end.
  std::string good = "[1,2," + std::string(10000, ' ') + "3]";
  StreamingValidator fine(good.data(), good.size());
  fine.Advance(5000);
  EXPECT_FALSE(fine.Failed());
  EXPECT_FALSE(fine.Finish());
  fine.Advance(good.size());
  EXPECT_FALSE(fine.Failed());
  EXPECT_TRUE(fine.Finish());

  StreamingValidator empty("", 0);
  empty.Advance(0);
  EXPECT_TRUE(empty.Failed());
  EXPECT_FALSE(empty.Finish());
}

}  // namespace
}  // namespace kivo::json
