/*
 * Pins the exact bytes the writer produces by comparing its output with expected text. String and
 * number forms are checked first, each from a table whose rows pair an input with its result, so a
 * new case is a new row. The compact-text tests then write whole values, one parsed from text and
 * others built in code, and their expected output relies on those same string and number forms.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kivo::json {
namespace {

std::string literalOf(std::string_view s) {
  std::string out;
  AppendString(out, s);
  return out;
}

TEST(AppendString, Escapes) {
  struct Case {
    // A std::string rather than a C string, so that the row with \x00 can give its length of 3 and
    // keep the bytes from the zero on.
    std::string in;
    const char* want;
  } cases[] = {
      {"", R"("")"},
      {"plain text / slash", R"("plain text / slash")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\""},
      // Bytes that do not start a well-formed sequence: one \ufffd each.
      {"\xFF", R"("\ufffd")"},
      {"a\xC3", R"("a\ufffd")"},
      {"\xC3(", R"("\ufffd(")"},
      {"\xC0\x80", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xE2\x80", R"("\ufffd\ufffd")"},
      {"\x80x", R"("\ufffdx")"},
  };
  for (const Case& c : cases) EXPECT_EQ(literalOf(c.in), c.want) << c.in;
  // The literal goes after what the buffer already holds; the rows above start from an empty one
  // and would not notice an overwrite.
  std::string out = "prefix:";
  AppendString(out, "x");
  EXPECT_EQ(out, "prefix:\"x\"");
}

// The rows sit on both sides of each change of layout. With n one more than the decimal exponent,
// 1e20 has n = 21 and is padded with zeros, while 1e21 has n = 22 and takes the exponent form;
// 0.000001 has n = -5 and stays plain, while 1e-7 has n = -6 and does not.
TEST(FormatNumber, EcmaScriptForm) {
  struct Case {
    double v;
    const char* want;
    // clang-format off
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {5, "5"},
      {-5, "-5"},
      {100, "100"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {1e100, "1e+100"},
      {0.000001, "0.000001"},
      {0.0000015, "0.0000015"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1e-7, "-1e-7"},
      {1.23e-18, "1.23e-18"},
      {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 as a double
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.v), c.want) << c.want;
  // Not JSON numbers: written as null.
  EXPECT_EQ(FormatNumber(std::nan("")), "null");
  EXPECT_EQ(FormatNumber(HUGE_VAL), "null");
  EXPECT_EQ(FormatNumber(-HUGE_VAL), "null");
}

TEST(WriteCompact, SortedKeysLastDuplicateWinsNumbersThroughDouble) {
  auto v = Parse(
      " { \"b\" : 1, \"a\" : { \"d\" : [ 1.0 , 2e0, -0, 1e21, \"x<\" ],"
      " \"c\" : null }, \"B\": false, \"\xC3\xA9\": 9007199254740993,"
      " \"b\" : true } ");
  // Stops the test here when parsing fails, since the next statement dereferences v.
  ASSERT_TRUE(v);
  // Keys compare as unsigned bytes: B (0x42), a (0x61), b (0x62), then the key starting with 0xC3.
  // The second b replaces the first, so true is written and 1 is dropped.
  EXPECT_EQ(WriteCompact(*v),
            "{\"B\":false,\"a\":{\"c\":null,\"d\":[1,2,0,1e+21,\"x\\u003c\"]},"
            "\"b\":true,\"\xC3\xA9\":9007199254740992}");
}

TEST(WriteCompact, ValuesBuiltInCode) {
  EXPECT_EQ(WriteCompact(Value::Object({})), "{}");
  EXPECT_EQ(WriteCompact(Value::Array({})), "[]");
  EXPECT_EQ(WriteCompact(Value::Object({{"0", Value::Object({})}})), "{\"0\":{}}");
  EXPECT_EQ(
      WriteCompact(Value::Object({{"0", Value::Object({{"employeeId", Value::String("42")}})}})),
      "{\"0\":{\"employeeId\":\"42\"}}");
  // The keys first differ after a long shared prefix, where A sorts before D, so the output
  // reverses the order given.
  EXPECT_EQ(WriteCompact(Value::Object({{"shouldUseExportDispatcher", Value::Bool(true)},
                                        {"shouldUseExportApiV3", Value::Bool(false)}})),
            "{\"shouldUseExportApiV3\":false,\"shouldUseExportDispatcher\":true}");
  EXPECT_EQ(WriteCompact(Value::Int(5)), "5");
  EXPECT_EQ(WriteCompact(Value::Null()), "null");
  EXPECT_EQ(WriteCompact(Value::String("a b+")), "\"a b+\"");
}

}  // namespace
}  // namespace kivo::json
