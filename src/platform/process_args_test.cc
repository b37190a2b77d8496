/*
 * Compares the quoting functions with fixed expected strings, first one argument at a time, then
 * as a joined command line.
 */
#include "platform/process_args.h"

#include <gtest/gtest.h>

namespace kivo::platform {
namespace {

// In a\"b one backslash precedes the quote, so 1 * 2 + 1 = 3 are written before it.
TEST(QuoteArgument, FollowsTheCommandLineSplittingRules) {
  struct Case {
    std::string arg;
    std::string quoted;
    // clang-format off
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"C:\\Program Files\\Chrome\\chrome.exe", "\"C:\\Program Files\\Chrome\\chrome.exe\""},
      {"--user-data-dir=C:\\Temp\\kivo login", "\"--user-data-dir=C:\\Temp\\kivo login\""},
      {"no\\space\\", "no\\space\\"},
      {"trailing space\\", "\"trailing space\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
      {"Zoë", "Zoë"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(QuoteArgument(c.arg), c.quoted) << c.arg;
  // The empty argument must show up as a bare pair of quotes, or the program would receive two
  // arguments instead of three.
  EXPECT_EQ(QuoteCommandLine("C:\\A B\\c.exe", {"x", "", "y z"}),
            "\"C:\\A B\\c.exe\" x \"\" \"y z\"");
}

}  // namespace
}  // namespace kivo::platform
