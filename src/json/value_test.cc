/*
 * Checks the JSON parser in two stages. The Parse and ParseFirst tests compare results with values
 * written out by hand: spans, types, decoded text, numbers and error messages. The ParseShallow
 * tests mostly take Parse as the reference instead: expectLikeParse runs both on one text,
 * requires them to agree on success or failure, and hands the two trees to expectCut, which walks
 * them side by side down to the cut. A mistake in Parse can therefore show up as a ParseShallow
 * failure, so look at the Parse tests first.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "json/test_texts.h"
#include "json/validate.h"

namespace kivo::json {
namespace {

TEST(Parse, RawSpansAreExact) {
  std::string text = " { \"a\" : [ 1 , -2.5e3 ] ,\n\"b\":{\"c\" :  \"d\\n\"}, \"e\":null } ";
  auto v = Parse(text);
  ASSERT_TRUE(v) << v.error().Message();
  // The text has one space at each end, so dropping one byte per side leaves the top-level span:
  // outer white space is excluded, inner white space is kept.
  EXPECT_EQ(v->Raw(), text.substr(1, text.size() - 2));
  const Value* a = v->Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Raw(), "[ 1 , -2.5e3 ]");
  ASSERT_EQ(a->Items().size(), 2u);
  EXPECT_EQ(a->Items()[0].Raw(), "1");
  EXPECT_EQ(a->Items()[1].Raw(), "-2.5e3");
  const Value* b = v->Find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Raw(), "{\"c\" :  \"d\\n\"}");
  // Raw keeps the quotes and the two-byte escape as written, while AsString on the next line holds
  // the decoded line feed.
  EXPECT_EQ(b->Find("c")->Raw(), "\"d\\n\"");
  EXPECT_EQ(b->Find("c")->AsString(), "d\n");
  EXPECT_EQ(v->Find("e")->Raw(), "null");
  EXPECT_TRUE(v->Find("e")->IsNull());
  // The views point into the text.
  EXPECT_EQ(a->Raw().data(), text.data() + text.find('['));
}

// The empty array and object at the end close at once in the parser and never go on its stack of
// open containers.
TEST(Parse, TypesAndMembersInOrder) {
  auto v = Parse(R"({"s":"x","n":12,"t":true,"f":false,"z":null,"a":[],"o":{}})");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->IsObject());
  const char* keys[] = {"s", "n", "t", "f", "z", "a", "o"};
  Type types[] = {Type::kString, Type::kNumber, Type::kBool,  Type::kBool,
                  Type::kNull,   Type::kArray,  Type::kObject};
  // Must stop the test on a mismatch, because the loop indexes Members up to 6.
  ASSERT_EQ(v->Members().size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(v->Members()[i].first, keys[i]);
    EXPECT_EQ(v->Members()[i].second.type(), types[i]) << keys[i];
  }
  EXPECT_TRUE(v->Find("t")->AsBool());
  EXPECT_FALSE(v->Find("f")->AsBool());
  EXPECT_EQ(v->Find("n")->AsString(), "12");
  EXPECT_EQ(v->Find("missing"), nullptr);
}

TEST(Parse, DuplicateKeysKeptAndLastFound) {
  auto v = Parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Members().size(), 3u);
  // Find walks from the back, so it meets the third member before the first. An empty optional
  // compares unequal to 3, so a failed conversion is caught here too.
  EXPECT_EQ(v->Find("a")->AsInt64(), 3);
}

// The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F 98 80 in
// UTF-8. In D83D D83D DE00 the first escape finds no low surrogate after it and becomes U+FFFD;
// the parser then steps back, so the second escape can still pair with the third. The raw FF byte
// comes through unchanged, since bytes from 0x20 up are copied without a UTF-8 check.
TEST(Parse, StringsDecoded) {
  struct Case {
    const char* text;
    // A std::string, because one expected value holds a zero byte and needs its length of 3 given
    // explicitly.
    std::string want;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83Dx")", "\xEF\xBF\xBDx"},
      {R"("\uDE00")", "\xEF\xBF\xBD"},
      {R"("\uD83D\uD83D\uDE00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\uD83D\n")", "\xEF\xBF\xBD\n"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {"\"\xFF raw <&>\"", "\xFF raw <&>"},
  };
  for (const Case& c : cases) {
    auto v = Parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().Message();
    EXPECT_EQ(v->AsString(), c.want) << c.text;
  }
}

TEST(Parse, Numbers) {
  struct Case {
    const char* text;
    // Empty whenever the number is written with a fraction or exponent, even if its value is whole
    // (1.0, 1e2), and when it does not fit: 9223372036854775808 is one above the maximum.
    std::optional<int64_t> integer;
    double real;
    // clang-format off
  } cases[] = {
      {"42", 42, 42},
      {"-0", 0, -0.0},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(),
       -9223372036854775808.0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(),
       9223372036854775807.0},
      {"9223372036854775808", std::nullopt, 9223372036854775808.0},
      {"1.0", std::nullopt, 1},
      {"1e2", std::nullopt, 100},
      {"2E-1", std::nullopt, 0.2},
      {"0.1", std::nullopt, 0.1},
      {"1e400", std::nullopt, HUGE_VAL},
      {"-1e400", std::nullopt, -HUGE_VAL},
      {"1e-400", std::nullopt, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto v = Parse(c.text);
    ASSERT_TRUE(v) << c.text;
    ASSERT_TRUE(v->IsNumber()) << c.text;
    EXPECT_EQ(v->AsString(), c.text);
    EXPECT_EQ(v->AsInt64(), c.integer) << c.text;
    // 1e400 and 1e-400 are both out of range for from_chars. AsDouble tells them apart by a minus
    // sign after the e: without one the result is infinity, with one it is zero.
    EXPECT_EQ(v->AsDouble(), c.real) << c.text;
  }
  // The type is checked before the text, so digits in a string are not converted.
  EXPECT_EQ(Value::String("5").AsInt64(), std::nullopt);
}

// Some messages follow from where the parser stops. In 01 the number ends after the 0, so the 1
// counts as text after the top-level value. For C3 A9 only the first byte is quoted, as the
// Latin-1 character U+00C3, which is itself written as C3 83.
TEST(Parse, ErrorsReadLikeDecoderMessages) {
  struct Case {
    // A std::string rather than a literal pointer, since the depth case is built at run time. It
    // has one bracket more than kMaxDepth, and that bracket is the one refused.
    std::string text;
    const char* message;
    // clang-format off
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n ", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}",
       "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{1:2}",
       "invalid character '1' looking for beginning of object key string"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12G4\"",
       "invalid character 'G' in \\u hexadecimal character escape"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"nulL", "invalid character 'L' in literal null (expecting 'l')"},
      {"fals", "unexpected end of JSON input"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
      {"'", "invalid character '\\'' looking for beginning of value"},
      {"\xC3\xA9", "invalid character '\xC3\x83' looking for beginning of value"},
      {std::string(kMaxDepth + 1, '['), "exceeded max depth"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto v = Parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().Message(), c.message) << c.text;
  }
}

TEST(Parse, DepthLimitWithoutRecursion) {
  // The last opening bracket finds kMaxDepth - 1 containers open, which is still allowed; one more
  // level would be refused.
  std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  auto v = Parse(ok);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Raw(), ok);
  auto deep = Parse(std::string(1000000, '[') + std::string(1000000, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().Message(), "exceeded max depth");
}

TEST(ParseFirst, IgnoresWhatFollows) {
  auto v = ParseFirst("  {\"a\":1} trailing {");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Raw(), "{\"a\":1}");
  // The number ends at the x without a fault, and ParseFirst returns once no container is open.
  // Parse would refuse the same text.
  auto n = ParseFirst("5x");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->AsInt64(), 5);
  auto e = ParseFirst("");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "unexpected end of JSON input");
  // Ignoring what follows does not excuse an unfinished value: the array is still open when the
  // text ends.
  EXPECT_FALSE(ParseFirst("[1,"));
}

TEST(Value, BuiltInCode) {
  Value o = Value::Object({{"id", Value::String("42")},
                           {"n", Value::Int(-7)},
                           {"ok", Value::Bool(true)},
                           {"list", Value::Array({Value::Null(), Value::Number("1.5")})}});
  EXPECT_TRUE(o.IsObject());
  EXPECT_EQ(o.Find("id")->AsString(), "42");
  EXPECT_EQ(o.Find("n")->AsInt64(), -7);
  EXPECT_TRUE(o.Find("ok")->AsBool());
  EXPECT_EQ(o.Find("list")->Items()[1].AsDouble(), 1.5);
  // Only the parser sets the span, so a value put together in code has none.
  EXPECT_TRUE(o.Raw().empty());
}

// ---- ParseShallow

// `shallow` must be `full` cut at `expand`: the same types, spans and
// scalars, and no children for the arrays and objects at depth `expand`.
void expectCut(const Value& full, const Value& shallow, int expand, const std::string& text,
               int depth = 0) {
  // A fatal failure in a void helper ends only that call; the caller goes on with the next
  // sibling.
  ASSERT_EQ(shallow.type(), full.type()) << "depth " << depth << ", " << text;
  EXPECT_EQ(shallow.Raw(), full.Raw()) << "depth " << depth << ", " << text;
  // Equal bytes are not enough: in [1,1] both elements read the same, so the address shows that
  // the span is the right one. This works only because both trees were parsed from the same
  // buffer.
  EXPECT_EQ(shallow.Raw().data(), full.Raw().data()) << text;
  EXPECT_EQ(shallow.AsString(), full.AsString()) << text;
  EXPECT_EQ(shallow.AsBool(), full.AsBool()) << text;
  // No type test is needed, because scalars have no items or members at any depth.
  if (depth >= expand) {
    EXPECT_TRUE(shallow.Items().empty()) << "depth " << depth << ", " << text;
    EXPECT_TRUE(shallow.Members().empty()) << "depth " << depth << ", " << text;
    return;
  }
  // The sizes must match before the loop indexes both vectors.
  ASSERT_EQ(shallow.Items().size(), full.Items().size()) << text;
  for (size_t i = 0; i < full.Items().size(); ++i) {
    expectCut(full.Items()[i], shallow.Items()[i], expand, text, depth + 1);
  }
  ASSERT_EQ(shallow.Members().size(), full.Members().size()) << text;
  for (size_t i = 0; i < full.Members().size(); ++i) {
    EXPECT_EQ(shallow.Members()[i].first, full.Members()[i].first) << text;
    expectCut(full.Members()[i].second, shallow.Members()[i].second, expand, text, depth + 1);
  }
}

// ParseShallow must fail exactly when Parse does, and otherwise give
// Parse's tree cut at `expand`.
void expectLikeParse(const std::string& text, int expand) {
  auto full = Parse(text);
  auto shallow = ParseShallow(text, expand);
  ASSERT_EQ(shallow.has_value(), full.has_value()) << "expand " << expand << ", text: " << text;
  if (!full) {
    // ParseShallow validates first and has one message for every fault, so Parse's more detailed
    // message is not compared.
    EXPECT_EQ(shallow.error().Message(), "invalid JSON")
        << "expand " << expand << ", text: " << text;
    return;
  }
  expectCut(*full, *shallow, expand, text);
}

TEST(Value, StringMemberOrEmpty) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"k": "v"})", "v"},
      {R"({"k": "first", "k": "last"})", "last"},
      {R"({"k": "a\u00e9"})", "a\xc3\xa9"},
      {R"({"k": ""})", ""},
      {R"({"other": "v"})", ""},
      {R"({"k": 12})", ""},
      {R"({"k": null})", ""},
      {R"({"k": ["v"]})", ""},
      {R"({"k": {"k": "v"}})", ""},
      {R"(["k", "v"])", ""},
      {R"("k")", ""},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.text);
    ASSERT_TRUE(v) << c.text;
    // Only direct members count, so the inner k of a nested object is not found. A top-level array
    // or string has no members, which makes the lookup come back empty.
    EXPECT_EQ(v->StringMember("k"), c.want) << c.text;
  }
}

TEST(ParseShallow, SpansAndTypesAtTheCut) {
  const std::string text =
      " {\"id\":\"e1\",\"n\":-2.5e3,\"ok\":true,\"none\":null,"
      "\"tags\":[\"a\",[1,2],{}],\"owner\":{\"name\":\"x\\n\",\"ids\":[7]},"
      "\"empty\":[ ]} ";
  // At depth 0 the top-level object is itself at the cut, so only its type and span are kept.
  auto top = ParseShallow(text, 0);
  ASSERT_TRUE(top) << top.error().Message();
  EXPECT_TRUE(top->IsObject());
  EXPECT_TRUE(top->Members().empty());
  EXPECT_EQ(top->Raw(), text.substr(1, text.size() - 2));

  auto one = ParseShallow(text, 1);
  ASSERT_TRUE(one) << one.error().Message();
  ASSERT_EQ(one->Members().size(), 7u);
  EXPECT_EQ(one->Find("id")->AsString(), "e1");
  EXPECT_EQ(one->Find("n")->AsDouble(), -2500);
  EXPECT_TRUE(one->Find("ok")->AsBool());
  EXPECT_TRUE(one->Find("none")->IsNull());
  const Value* tags = one->Find("tags");
  ASSERT_TRUE(tags->IsArray());
  EXPECT_TRUE(tags->Items().empty());
  // The bracket count over this value runs 1, 2, 1, 2, 1, 0, and the span ends where it reaches
  // zero.
  EXPECT_EQ(tags->Raw(), "[\"a\",[1,2],{}]");
  EXPECT_EQ(tags->Raw().data(), text.data() + text.find("[\"a\""));
  const Value* owner = one->Find("owner");
  ASSERT_TRUE(owner->IsObject());
  EXPECT_TRUE(owner->Members().empty());
  EXPECT_EQ(owner->Raw(), "{\"name\":\"x\\n\",\"ids\":[7]}");
  // The cut is tested before the check for an empty container, so this one is passed over by its
  // brackets as well.
  EXPECT_EQ(one->Find("empty")->Raw(), "[ ]");

  // A cut value parsed on its own gives the next level.
  auto owner2 = ParseShallow(owner->Raw(), 1);
  // The text passed in is a view into the original string, so the spans of owner2 point there too.
  ASSERT_TRUE(owner2);
  EXPECT_EQ(owner2->Find("name")->AsString(), "x\n");
  EXPECT_EQ(owner2->Find("ids")->Raw(), "[7]");

  // -1 acts as 0. The deepest containers here are at depth 2, so 3 and 10 cut nothing and must
  // give the whole tree.
  for (int expand : {-1, 0, 1, 2, 3, 10}) expectLikeParse(text, expand);
  // A scalar at the top is read at any depth.
  auto scalar = ParseShallow(" \"a\\u00e9\" ", 0);
  ASSERT_TRUE(scalar);
  EXPECT_EQ(scalar->AsString(), "a\xC3\xA9");
}

TEST(ParseShallow, FaultsAtAnyDepthFail) {
  const char* faults[] = {
      "",          "[1,",         "\"abc",
      "tru",       "-",           "x",
      "[1,]",      "{\"a\" 1}",   "{\"a\":1 \"b\":2}",
      "[1 2]",     "{1:2}",       "\"a\nb\"",
      "\"\\x\"",   "\"\\u12G4\"", "-x",
      "1.x",       "1ex",         "trux",
      "nulL",      "01",          "[\"a\":1]",
      "{\"a\":1]", "[1}",         "\x01",
      "\xC3\xA9",  "1e+",         "[[[[[",
  };
  for (const char* fault : faults) {
    // The fault at each depth of a text, with valid parts around it.
    for (int at = 0; at < 4; ++at) {
      std::string text = fault;
      for (int i = 0; i < at; ++i) {
        // Each round wraps the text once, in an array or an object by turns. For the fault x and
        // two rounds this gives [1,{"k":[]},x,"z"] and then {"a":[true],"b":[1,{"k":[]},x,"z"]}.
        text = (i % 2 == 0 ? "[1,{\"k\":[]}," + text + ",\"z\"]"
                           : "{\"a\":[true],\"b\":" + text + "}");
      }
      text = "{\"head\":" + text + "}";
      // An unclosed fault can pair up with quotes or brackets of the wrapping, as when "abc takes
      // in the comma after it, so the whole text is first shown to be still invalid.
      ASSERT_FALSE(Parse(text)) << text;
      // The fault sits at depth at + 1, between 1 and 4, so these values put it both inside a
      // skipped container and in the part that is built.
      for (int expand = 0; expand < 6; ++expand) expectLikeParse(text, expand);
    }
  }
  // Too deep below the cut: the limit counts the levels above it.
  std::string deep = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  // With expand 0 the parser opens no container and its own depth check cannot trigger, so the
  // refusal has to come from the validation that runs first.
  std::string tooDeep = "[" + deep + "]";
  for (int expand : {0, 1, 2, 100}) {
    expectLikeParse(deep, expand);
    expectLikeParse(tooDeep, expand);
  }
}

// Texts many blocks long with many cut values, valid and damaged at
// random: the skipping goes on from value to value over a shared scan.
TEST(ParseShallow, AgreesWithParseOnRandomTexts) {
  testing::TextMaker maker(77);
  // The fixed seed makes a failure repeatable with the same standard library; the distribution
  // used below may give other positions with another one.
  std::mt19937 rng(3);
  // Mostly bytes that open, close or separate something, so that one change can shift where
  // strings and containers end.
  const char damage[] = {'"', '\\', ',', ':', '[',    ']', '{', '}', '1',
                         '-', 'e',  '.', ' ', '\x01', 't', '0', 'u'};
  for (int i = 0; i < 300; ++i) {
    std::string text = "[";
    const size_t size = i % 10 == 0 ? 20000 : 300;
    while (text.size() < size) text += maker.Value(5, i % 2 == 0) + ",";
    // Every value before this is followed by a comma, so a last element is needed to keep the text
    // valid.
    text += "{}]";
    // At 0 one skip covers the whole text; at 1 and above many skips follow each other on the same
    // scan.
    for (int expand : {0, 1, 2, 4}) expectLikeParse(text, expand);
    for (int j = 0; j < 3; ++j) {
      std::string bad = text;
      size_t at = std::uniform_int_distribution<size_t>(0, bad.size() - 1)(rng);
      // The array holds single chars without a terminator, so its sizeof is the number of entries.
      bad[at] = damage[rng() % sizeof damage];
      // The changed byte may leave the text valid, for instance one digit for another, so the
      // result is compared with Parse rather than expected to fail.
      for (int expand : {0, 1, 2, 4}) expectLikeParse(bad, expand);
    }
  }
}

}  // namespace
}  // namespace kivo::json
