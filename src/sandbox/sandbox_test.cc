// The sandbox as kivo meets it: every query command of the command table,
// run through the real dispatcher and client against a sandbox in this
// process, prints JSON; IDs agree across endpoints; failures come back as
// the service's would. The browser login against it is in
// sandbox_login_posix_test.cc.
#include "sandbox/sandbox.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>

#include "auth/stored_auth.h"
#include "cli/commands.h"
#include "cli/run.h"
#include "json/value.h"
#include "platform/clock.h"
#include "testing/files/temp_dir.h"

namespace kivo::sandbox {
namespace {

// One sandbox serves the whole suite, since starting eight servers for each test would be slow.
// The home folder is a plain member and so is new for each test, which lets a test replace the
// stored token without affecting the next one.
class SandboxCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox_ = new Sandbox();
    SandboxOptions options;
    options.portBase = 0;
    options.dataDir = KIVO_SANDBOX_DATA_DIR;
    auto started = sandbox_->Start(options);
    ASSERT_TRUE(started) << started.error().Message();
  }
  static void TearDownTestSuite() {
    delete sandbox_;
    sandbox_ = nullptr;
  }

  void SetUp() override { signIn(sandbox_->DemoToken()); }

  // Writes the stored login directly, in place of a browser login. The expiry lies 600 seconds
  // ahead, so the client sees a login that is still valid and sends the token, even one that the
  // service will refuse. Calling it again overwrites the login that SetUp saved.
  void signIn(const std::string& token) {
    auth::StoredAuth stored;
    stored.accessToken = token;
    stored.companyID = sandbox_->Data().CompanyID();
    stored.expiresAt = platform::Now().Plus(600);
    ASSERT_TRUE(auth::SaveAuth(home_.Path(), stored));
  }

  // Runs kivo with `args`; the printed text, or "error: ..." on failure.
  std::string kivo(const std::vector<std::string>& args) {
    // The command runs in this process with fresh output buffers, so each call returns only its
    // own text. What goes to err is dropped; a failure is reported through the result. The "error:
    // " prefix is not JSON, so a failed command also fails any check that parses the text.
    StringOutput out, err;
    cli::Environment env;
    env.out = &out;
    env.err = &err;
    env.home = home_.Path();
    env.now = [] { return platform::Now(); };
    env.endpoints = sandbox_->GetEndpoints();
    Result<void> r = cli::Run(args, env);
    return r ? out.Text() : "error: " + r.error().Message();
  }

  static Sandbox* sandbox_;
  kivo::testing::TempDir home_;
};

Sandbox* SandboxCommands::sandbox_ = nullptr;

// The first value of member `key` in the JSON text `text`.
std::string firstID(const std::string& text, std::string_view key = "id") {
  // Anything but a filled JSON array gives "", including the "error: ..." text of a failed
  // command. The caller's ASSERT_FALSE then stops the test before an empty ID is used.
  auto v = json::Parse(text);
  if (!v || !v->IsArray() || v->Items().empty()) return "";
  return v->Items()[0].StringMember(key);
}

TEST_F(SandboxCommands, EveryQueryCommandPrintsJson) {
  std::string expenseID = firstID(kivo({"expenses"}));
  std::string employeeID = firstID(kivo({"people"}));
  std::string cardID = firstID(kivo({"cards"}));
  // A fixed ID from the demo data, unlike the other three, which are taken from listings.
  std::string walletID = "wal_travel";
  ASSERT_FALSE(expenseID.empty());
  ASSERT_FALSE(employeeID.empty());
  ASSERT_FALSE(cardID.empty());
  int ran = 0;
  for (const cli::Command& c : cli::Commands()) {
    if (!cli::IsQuery(c)) continue;
    std::vector<std::string> args{std::string(c.name)};
    if (c.arg == cli::ArgRule::kRequired) {
      std::string_view p = c.placeholder;
      // The placeholder's wording picks the ID, and the first match wins. A placeholder with none
      // of the three words gets the expense ID, so a new command that takes another kind of ID
      // needs a branch here.
      args.push_back(p.find("card") != p.npos     ? cardID
                     : p.find("wallet") != p.npos ? walletID
                     : p.find("emp") != p.npos    ? employeeID
                                                  : expenseID);
    }
    std::string printed = kivo(args);
    EXPECT_TRUE(json::Parse(printed)) << c.name << " printed: " << printed.substr(0, 300);
    ++ran;
  }
  // Guards against a loop that skips commands and so passes without having tested them.
  EXPECT_EQ(ran, std::ranges::count_if(cli::Commands(), cli::IsQuery)) << "every query command ran";
  EXPECT_TRUE(json::Parse(kivo({"get", "/rest/v1/teams"})));
  // The JSON input is split over two arguments, as a shell would split unquoted text at a space,
  // so the command has to put it together again.
  EXPECT_TRUE(json::Parse(kivo(
      {"bff", "people.employeeTable.getRowData", "{\"employeeId\":", "\"" + employeeID + "\"}"})));
}

TEST_F(SandboxCommands, TheSameExpenseEverywhere) {
  auto list = json::Parse(kivo({"expenses"}));
  ASSERT_TRUE(list && list->IsArray());
  EXPECT_GE(list->Items().size(), 200u);
  // The last entry is taken, so the lookups by ID must reach the far end of the list and not just
  // its start.
  const json::Value& last = list->Items().back();
  std::string id = last.Find("id")->AsString();
  auto rest = json::Parse(kivo({"expense", id}));
  auto details = json::Parse(kivo({"expense-details", id}));
  // The lines below dereference what Find returns, so both replies must have parsed first.
  ASSERT_TRUE(rest && details);
  EXPECT_EQ(rest->Find("amount")->Find("value")->AsString(),
            last.Find("amount")->Find("value")->AsString());
  EXPECT_EQ(details->Find("merchant")->Find("name")->AsString(),
            last.Find("merchant")->Find("name")->AsString());
  // Follows the references from the expense to its card and its employee. The card's holder must
  // be the employee who spent, and that person's team must be the expense's team, or the demo data
  // contradicts itself.
  std::string cardID = details->Find("cardId")->AsString();
  auto card = json::Parse(kivo({"card", cardID}));
  ASSERT_TRUE(card) << cardID;
  EXPECT_EQ(card->Find("holderId")->AsString(), details->Find("employeeId")->AsString());
  auto person = json::Parse(kivo({"person", details->Find("employeeId")->AsString()}));
  ASSERT_TRUE(person);
  EXPECT_EQ(person->Find("teamId")->AsString(), details->Find("teamId")->AsString());

  // The search filters the same list.
  auto found =
      json::Parse(kivo({"search-expenses", "{\"status\":", "\"rejected\",", "\"limit\":", "3}"}));
  ASSERT_TRUE(found && found->IsArray());
  EXPECT_EQ(found->Items().size(), 3u);
  for (const json::Value& e : found->Items()) EXPECT_EQ(e.Find("status")->AsString(), "rejected");
}

TEST_F(SandboxCommands, FailuresAnswerAsTheServiceWould) {
  // A REST failure is a plain object, while a BFF failure is an array holding an error object.
  // Each case has at least two arguments, since the failure message below prints args[1].
  struct Case {
    std::vector<std::string> args;
    std::string want;  // the start of kivo's error
    // clang-format off
  } cases[] = {
      {{"expense-details", "exp_nope"}, "error: HTTP 404: [{\"error\":{\"message\":\"not found\",\"code\":-32004,\"data\":{\"code\":\"NOT_FOUND\",\"httpStatus\":404,\"path\":\"featureExpenseDetails.expenseDetails.getExpenseDetails\"}}}]"},
      {{"expense", "exp_nope"}, "error: HTTP 404: {\"code\":\"not_found\""},
      {{"get", "/rest/v1/no/such/path"}, "error: HTTP 404: {\"code\":\"not_found\",\"message\":\"no route for GET /rest/v1/no/such/path\"}"},
      {{"get", "/rest/v1/companies/co_other/expenses"}, "error: HTTP 404: "},
      {{"bff", "no.such.procedure"}, "error: HTTP 404: [{\"error\":{\"message\":\"No \\\"query\\\"-procedure on path \\\"no.such.procedure\\\"\",\"code\":-32004,"},
      {{"bff", "people.employeeTable.getRowData"}, "error: HTTP 400: [{\"error\":{\"message\":\"input is missing its ID\",\"code\":-32600,\"data\":{\"code\":\"BAD_REQUEST\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Only the start is compared, so a case may leave the tail open: "error: HTTP 404: " checks
    // just the first 17 characters.
    std::string got = kivo(c.args);
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(SandboxCommands, ATokenOfAnotherSandboxIsRefused) {
  // The user, company and times below are all valid, so the signing key is the only thing that can
  // get the token refused.
  TokenSigner stranger(std::string(32, 's'));
  const DemoUser& user = sandbox_->Data().User();
  int64_t now = platform::Now().unixSeconds;
  signIn(stranger.Sign({user.userID, user.email, sandbox_->Data().CompanyID(), now, now + 600}));
  // The lengths are those of the expected texts, 21 and 50 characters. The first reply has the
  // REST form and the second the BFF form, so both kinds of server are shown to check the token.
  EXPECT_EQ(kivo({"me"}).substr(0, 21), "error: HTTP 401: {\"co");
  EXPECT_EQ(kivo({"cards"}).substr(0, 50),
            "error: HTTP 401: [{\"error\":{\"message\":\"invalid or ");
  EXPECT_NE(kivo({"status"}).find("All Systems Operational"), std::string::npos)
      << "the status page needs no token";
}

TEST_F(SandboxCommands, AuthServerSendsCredentialsOnlyToTheWebApp) {
  const Endpoints& e = sandbox_->GetEndpoints();
  httplib::Client auth(e.authOrigin);
  // The site differs from the web app only in its port, and that alone makes it another origin. A
  // check of the host name without the port would wrongly let it through.
  struct Case {
    std::string origin;
    bool allowed;
  } cases[] = {{e.webAppOrigin, true}, {"http://evil.example", false}, {e.siteOrigin, false}};
  for (const Case& c : cases) {
    auto res = auth.Get("/sca/session", {{"Origin", c.origin}});
    ASSERT_TRUE(res) << c.origin;
    // The request carries no cookie, so even the allowed origin gets 401. The CORS headers must be
    // present on that reply as well, or the page could not read the status.
    EXPECT_EQ(res->status, 401) << "no session cookie";
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "")
        << c.origin;
    EXPECT_EQ(res->has_header("Access-Control-Allow-Credentials"), c.allowed) << c.origin;
  }
}

TEST_F(SandboxCommands, AnswersOnlyToItsOwnHostNames) {
  // A page that rebinds a name of its own to 127.0.0.1 sends that name.
  std::string url = sandbox_->GetEndpoints().statusSummaryUrl;
  size_t colon = url.rfind(':');
  size_t slash = url.find('/', colon);
  std::string port = url.substr(colon + 1, slash - colon - 1);
  // Used only as text in a Host header; no connection is made to this port.
  std::string other = std::to_string(std::stoi(port) + 1);
  httplib::Client status(url.substr(0, slash));
  // The refused names include ones that merely begin with an accepted name, and a port with an
  // extra digit, so a prefix comparison would fail. A name without its port is refused too, while
  // letter case makes no difference.
  struct Case {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},
      {"[::1]:" + port, 200},
      {"evil.example:" + port, 403},
      {"localhost.evil.example:" + port, 403},
      {"127.0.0.1.evil.example:" + port, 403},
      {"127.0.0.1:" + other, 403},
      {"127.0.0.1:" + port + "0", 403},
      {"127.0.0.1", 403},
      {"localhost", 403},
      {"", 403},
  };
  for (const Case& c : cases) {
    // A Host header given here replaces the one the client would derive from its address, so the
    // connection still goes to the same server.
    auto res = status.Get("/api/v1/summary", {{"Host", c.host}});
    ASSERT_TRUE(res) << c.host;
    EXPECT_EQ(res->status, c.status) << c.host;
    if (c.status == 403) {
      EXPECT_EQ(res->body, "this server answers only to Host 127.0.0.1:" + port +
                               ", localhost:" + port + " or [::1]:" + port + "\n")
          << c.host;
    }
  }
}

}  // namespace
}  // namespace kivo::sandbox
