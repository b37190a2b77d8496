/*
 * Checks the escaping of roff text on fixed pairs, then compares the generated page and the three
 * completions with the command table itself, so a new command is covered without touching the
 * test.
 */
#include "docgen/man_page.h"

#include <gtest/gtest.h>

#include "cli/commands.h"
#include "docgen/completions.h"

namespace kivo::docgen {
namespace {

TEST(ManPage, RoffTextKeepsRequestsAndEscapesOut) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"plain words", "plain words"},    {"expense-details", "expense\\-details"},
      {".TH in text", "\\&.TH in text"}, {"'quote first", "\\&'quote first"},
      {"back\\slash", "back\\eslash"},   {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RoffText(c.in), c.want) << c.in;
}

// Every command of the help screen appears in the page and in all three
// completions; commands the help does not list appear in none of them.
TEST(ManPage, PageAndCompletionsFollowTheCommandTable) {
  std::string page = ManPage("9.9.9");
  std::string bash = BashCompletion(), zsh = ZshCompletion(), fish = FishCompletion();
  EXPECT_NE(page.find(".TH KIVO 1 \"\" \"kivo 9.9.9\""), std::string::npos);
  for (const cli::Command& c : cli::Commands()) {
    std::string name(c.name);
    bool listed = !c.section.empty();
    // Mirrors the two entry forms ManPage writes. The closing line feed or quoted placeholder
    // keeps a name from matching a longer one that begins with it.
    std::string tag = c.placeholder.empty()
                          ? ".B " + RoffText(name) + "\n"
                          : ".BI " + RoffText(name) + " \" " + RoffText(c.placeholder) + "\"\n";
    EXPECT_EQ(page.find(tag) != std::string::npos, listed) << name;
    // The completions add "help" whatever its section, whereas the page has it only if it is
    // listed.
    EXPECT_EQ(fish.find("-a '" + name + "' ") != std::string::npos, listed || name == "help")
        << name;
    EXPECT_EQ(zsh.find("'" + name + ":") != std::string::npos, listed || name == "help") << name;
    // Names are separated by spaces inside double quotes, so the three searches cover a middle,
    // first and last name.
    EXPECT_EQ(bash.find(" " + name + " ") != std::string::npos ||
                  bash.find("\"" + name + " ") != std::string::npos ||
                  bash.find(" " + name + "\"") != std::string::npos,
              listed || name == "help")
        << name;
  }
}

}  // namespace
}  // namespace kivo::docgen
