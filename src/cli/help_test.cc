/*
 * Pins the text a user reads and the names the dispatcher accepts, so that neither changes
 * unnoticed. The help screen is compared with a literal copy and then read line by line for its
 * layout. The registry is walked entry by entry for duplicates, totals and the start of its usage
 * errors, and a table holds some of those errors in full. The numbers in the tests hang together:
 * one more listed query command changes the literal, its size, both line counts and both registry
 * totals.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "cli/commands.h"

namespace kivo::cli {
namespace {

// The whole help screen, byte for byte (6,260 bytes, 154 lines).
constexpr std::string_view kExpectedUsage = R"(Usage: kivo <command>

Auth:
  login                      Log in to Kivo via browser
  logout                     Remove stored credentials
  whoami                     Show logged-in user summary

User & Company:
  me                         Current user info (REST)
  user                       Current user info (BFF, richer)
  company                    Company info
  company-v2                 Company info (v2)
  settings                   Company settings
  member-settings            Member-level settings

Expenses:
  expenses                   List all expenses
  expense <id>               Get expense by ID (REST)
  expense-details <id>       Get expense details (BFF, richer)
  expense-card <id>          Card details for expense
  expense-receipts <id>      Receipt IDs for expense
  expense-activity <id>      Activity log for expense
  expense-review <id>        Review status for expense
  receipt <expense-id>       Get receipt data
  search-expenses [json]     Search expenses with filters
  expense-filters            Available filter data
  expense-team-options       Team options for expenses
  expense-acct-categories    Accounting categories for expenses
  search-status              Expense search status
  fetch-integration          Fetch integration info

Teams & People:
  teams                      List teams (REST)
  people                     List employees (BFF)
  person <employee-id>       Employee details
  people-download            People download info

Cards:
  cards                      List vendor cards
  card <card-id>             Vendor card details
  cards-config               Cards configuration
  total-cards                Total vendor card count
  inactive-cards             Inactive cards
  recurring-vendors          Recurring vendor list
  unlinked-cards <emp-id>    Storebox unlinked cards
  card-requests              Vendor card requests

Tags & Categories:
  tags                       Tag groups (REST)
  categories                 Account categories (REST)
  tax-codes                  Tax codes (REST)

Accounting:
  accounts                   Chart of accounts (REST)
  chart-of-accounts          Chart of accounts (BFF)
  accounting-status          Accounting integration status
  accounting-categories      Accounting categories (BFF)
  accounting-tags            Accounting tag groups (BFF)
  accounting-tax-codes       Tax codes (BFF accounting settings)
  cashbooks                  Accounting cashbooks
  billy-check                Billy accounting check
  vendor-tagging             Vendor tagging enabled?
  has-vendors                Has vendors list?
  has-categories             Has categories?
  accounting-error           Accounting system error message
  vat-status                 VAT automation status
  vat-split                  VAT split automation details

Wallet & Balance:
  balance                    Wallet balance
  spend-limits               Card spend limits
  top-up                     Top-up button strategy
  user-access                Wallet/card access info
  card-access                Has card access?

Cash Management:
  cash                       Cash management overview
  cash-breakdown             Main account breakdown
  cash-screen                Cash management screen
  cash-nav                   Cash management navigation
  sub-wallet <wallet-id>     Sub-wallet details
  bank-transfer              Bank transfer info
  top-up-data                Top-up data

Export:
  export-queue               Export queue stats
  export-table               Export table data
  export-status              Async export status
  export-context             Export context
  export-validation          Export validation results
  export-reports             Report table data
  export-filters             Employee filter list
  export-categories-tax      Categories & tax codes for export
  export-actions             Export actions
  export-customiser          Table customiser data
  export-filter-stats        Filter statistics
  latest-report              Latest async report export

Entitlements & Billing:
  entitlements               Company entitlements (REST)
  entitlements-limits        Entitlement limits (BFF)
  subscription               Current subscription
  paywall                    Paywall status
  plan-status                Company plan status
  credit                     Credit/reserve eligibility
  overdraft                  Overdraft information
  downgrade-eligible         Eligible for downgrade?
  user-count                 Number of users

Reviews:
  reviews                    Reviewer configuration
  review-block <expense-id>  Review block details
  reviewer-options <exp-id>  Available reviewers for expense

Status & Misc:
  todo                       To-do list stats
  stats                      Employee expense stats
  kyc                        KYC status
  odd-banner                 ODD (ongoing due diligence) data
  onboarding                 Company onboarding status
  storebox                   Storebox info
  reimbursements             Reimbursements enabled?
  submission-rules           Submission requirements
  admin-consent              Trusted beneficiaries consent
  status                     Kivo platform status

Integrations:
  integrations               Integration provisioning status
  saml                       SAML/SSO configuration
  saml-providers             Available SAML providers
  sso-entitled               Entitled to SAML SSO?
  social-login               Social login enabled?
  team-sync                  Team sync installed app
  installed-people-app       Installed people management app
  travelperk                 TravelPerk integration status
  people-apps                People management apps

Settings (more):
  admin-check                Is limited admin?

Budgets:
  budgets                    Budget access check
  budget-permissions         Budget user permissions

Navigation:
  nav                        Navigation data (sections user has access to)

Generic:
  get <path>                 GET any REST API path
  bff <procedure> [json]     Call any BFF tRPC procedure

Meta:
  version                    Show version
  update                     Update to latest version)";

// The size and the line feed count are written out apart from the literal, so an edit made alike
// to the screen and to the copy above still fails until the numbers are changed as well.
TEST(Help, ScreenIsExact) {
  std::string text = UsageText();
  EXPECT_EQ(text, kExpectedUsage);
  EXPECT_EQ(text.size(), 6260u);
  // 154 lines have 153 line feeds between them: UsageText leaves the last line open.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 153);
  StringOutput err;
  PrintUsage(err);
  // PrintUsage adds the one line feed that closes the last line.
  EXPECT_EQ(err.Text(), std::string(kExpectedUsage) + "\n");
}

// An entry is a two-space indent, up to 25 characters of name and placeholder, and at least two
// spaces, so its description starts at index 29, which is column 30 counted from one. The tightest
// entries, such as "reviewer-options <exp-id>", have exactly 25 characters: they fill indexes 2 to
// 26 and leave 27 and 28 blank.
TEST(Help, EveryDescriptionStartsAtColumn30) {
  std::istringstream lines(UsageText());
  std::string line;
  int commandLines = 0;
  while (std::getline(lines, line)) {
    // Headings, blank lines and the "Usage:" line do not begin with two spaces, so the command
    // entries are what remains.
    if (line.rfind("  ", 0) != 0) continue;
    ++commandLines;
    // A space here would mean a description that starts too far to the right.
    EXPECT_NE(line[29], ' ') << line;
    // Catches an entry that has grown into the gap: with 26 characters of name and placeholder,
    // index 27 is no longer blank.
    EXPECT_EQ(line.substr(27, 2), "  ") << line;
  }
  // The 108 listed query commands plus login, logout, whoami, get, bff, version and update make
  // 115.
  EXPECT_EQ(commandLines, 115);
}

TEST(Registry, AcceptsExactly121DistinctNames) {
  std::set<std::string_view> names;
  int queries = 0;
  for (const Command& c : Commands()) {
    // The set refuses a name it already holds, and the message then tells which one is registered
    // twice.
    EXPECT_TRUE(names.insert(c.name).second) << "duplicate " << c.name;
    if (IsQuery(c)) ++queries;
    // Commands that refuse to run without an argument must name themselves and show something
    // after the following space, as in "usage: kivo expense <id>". ArgRule::kJsonWords is left out
    // because Run fills in "{}" when no words are given.
    if (c.arg == ArgRule::kRequired || c.arg == ArgRule::kProcedure) {
      EXPECT_EQ(Usage(c).rfind("usage: kivo " + std::string(c.name) + " ", 0), 0u) << c.name;
    }
  }
  // This is six more than the 115 entries on the screen, so some accepted names are not listed
  // there; entity-name is one of them.
  EXPECT_EQ(names.size(), 121u);
  EXPECT_EQ(queries, 109) << "108 listed query commands plus entity-name";
  // Lookup respects case, does not complete a prefix such as "exp" for "expense", and finds
  // nothing for an empty name.
  EXPECT_EQ(FindCommand("ME"), nullptr);
  EXPECT_EQ(FindCommand("exp"), nullptr);
  EXPECT_EQ(FindCommand(""), nullptr);
  // "top-up" is a command of its own and a prefix of this name, so the operation shows that the
  // whole name was matched.
  ASSERT_NE(FindCommand("top-up-data"), nullptr);
  EXPECT_EQ(FindCommand("top-up-data")->op.name, "TopUpData");
}

// The usage error is the name and the placeholder, except where the
// placeholder is a short form of what the error spells out.
TEST(Registry, UsageErrors) {
  struct Case {
    std::string_view command, usage;
  };
  // Three rows differ from the help screen, which has <emp-id> for unlinked-cards, <exp-id> for
  // reviewer-options and [json] for bff. The other four read the same in both places.
  const Case cases[] = {
      {"expense", "usage: kivo expense <id>"},
      {"receipt", "usage: kivo receipt <expense-id>"},
      {"sub-wallet", "usage: kivo sub-wallet <wallet-id>"},
      {"unlinked-cards", "usage: kivo unlinked-cards <employee-id>"},
      {"reviewer-options", "usage: kivo reviewer-options <expense-id>"},
      {"get", "usage: kivo get <path>"},
      {"bff", "usage: kivo bff <procedure> [json-input]"},
  };
  for (const Case& c : cases) {
    const Command* command = FindCommand(c.command);
    // Ends the test at an unknown name, since the next line dereferences the pointer.
    ASSERT_NE(command, nullptr) << c.command;
    EXPECT_EQ(Usage(*command), c.usage) << c.command;
  }
}

}  // namespace
}  // namespace kivo::cli
