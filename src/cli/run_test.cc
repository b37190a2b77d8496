// The dispatcher and the call runner, in process, against the fake
// service: every query command's one request, the argument rules, and how
// replies and failures reach the user.
#include "cli/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "auth/stored_auth.h"
#include "cli/commands.h"
#include "json/validate.h"
#include "testing/files/temp_dir.h"
#include "testing/servers/fake_service.h"

namespace kivo::cli {
namespace {

using kivo::sandbox::RecordedRequest;
using kivo::sandbox::ScriptedReply;
using kivo::testing::FakeService;
using kivo::testing::TempDir;

// The space and the slash must both be percent-encoded, as co%201%2Fx, for the ID to remain one
// segment of a path.
constexpr char kCompany[] = "co 1/x";

// Runs commands against a fake service with a stored session and a clock that the test controls.
// Tests change the service's replies, the clock or the stored record, then call run() and look at
// the output and the recorded requests.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed moment, so that whether the session has expired does not depend on the day the test
    // runs.
    now_ = *ParseRfc3339("2030-05-01T10:00:00+02:00");
    env_.out = &out_;
    env_.err = &err_;
    env_.home = home_.Path();
    // Reads now_ at each call, so a test moves the clock by assigning to now_ after the setup.
    env_.now = [this] { return now_; };
    env_.endpoints = service_.LoopbackEndpoints();
    auth::StoredAuth record;
    record.accessToken = "tok";
    record.companyID = kCompany;
    record.userID = "u1";
    // Stored so that a request carrying the cookie would be noticed: the query test checks that no
    // Cookie header arrives.
    record.cookie = "session=never-sent";
    // Ten minutes ahead of the fixed clock. The expiry test moves the clock by a number of seconds
    // worked out from this one.
    record.expiresAt = now_.Plus(600);
    ASSERT_TRUE(auth::SaveAuth(home_.Path(), record));
  }

  // Empties both outputs and the request log first, so that whatever a test finds afterwards
  // belongs to this run alone. The environment keeps pointing at the same output objects, because
  // they are assigned to and not replaced.
  Result<void> run(std::vector<std::string> args) {
    out_ = StringOutput();
    err_ = StringOutput();
    service_.ClearRequests();
    return cli::Run(args, env_);
  }

  FakeService service_;
  TempDir home_;
  Time now_;
  StringOutput out_, err_;
  Environment env_;
};

// One query command and the request it must cause. The command and operation names are checked
// against the registry, the rest against what the service recorded.
struct Row {
  const char* command;
  const char* operation;
  const char* method;
  const char* path;   // as sent, percent-encoded
  const char* input;  // the BFF input parameter, or nullptr for REST
};

// Every query command, called with the argument "a/b c" and one more word
// that must be ignored; the company ID is "co 1/x".
// clang-format off
const Row kRows[] = {
    {"me", "Me", "GET", "/rest/v1/user", nullptr},
    {"user", "UserBFF", "GET", "/product/user.userProvider.getUser", "{}"},
    {"company", "Company", "GET", "/rest/v1/companies/co%201%2Fx", nullptr},
    {"company-v2", "CompanyV2", "GET", "/rest/v2/companies/co%201%2Fx", nullptr},
    {"settings", "CompanySettings", "GET", "/rest/v1/companies/co%201%2Fx/settings", nullptr},
    {"member-settings", "MemberSettings", "GET", "/rest/v1/companies/co%201%2Fx/settings/member", nullptr},
    {"teams", "Teams", "GET", "/rest/v1/teams", nullptr},
    {"people", "People", "GET", "/product/people.employeeTable.getEmployees", "{}"},
    {"person", "PersonDetails", "GET", "/fn/people.employeeTable.getRowData", "{\"0\":{\"employeeId\":\"a/b c\"}}"},
    {"people-download", "PeopleDownloadInfo", "GET", "/fn/people.downloadPeople.getPeopleDownloadInfo", "{}"},
    {"admin-check", "IsLimitedAdmin", "GET", "/fn/settings.landing.getIsLimitedAdmin", "{}"},
    {"nav", "NavigationData", "GET", "/fn/navigation.getNavigationData", "{\"0\":{\"isPartnerPortal\":false}}"},
    {"entity-name", "EntityName", "GET", "/fn/navigation.getEntityName", "{}"},
    {"expenses", "Expenses", "GET", "/rest/v1/companies/co%201%2Fx/expenses", nullptr},
    {"expense", "Expense", "GET", "/rest/v1/expenses/a%2Fb%20c", nullptr},
    {"expense-details", "ExpenseDetails", "GET", "/fn/featureExpenseDetails.expenseDetails.getExpenseDetails", "{\"0\":{\"expenseId\":\"a/b c\"}}"},
    {"expense-card", "ExpenseCardDetails", "GET", "/fn/featureExpenseDetails.expenseCardDetails.getExpenseCardDetails", "{\"0\":{\"expenseId\":\"a/b c\"}}"},
    {"expense-receipts", "ExpenseReceipts", "GET", "/fn/featureExpenses.receipts.getExpenseReceiptIds", "{\"0\":{\"expenseId\":\"a/b c\"}}"},
    {"expense-activity", "ExpenseActivities", "GET", "/fn/expenseActivitySection.getGroupedExpenseActivities", "{\"0\":{\"expenseId\":\"a/b c\"}}"},
    {"expense-review", "ExpenseReviewDetails", "GET", "/fn/featureExpenses.expenseReviewCallout.getReviewDetails", "{\"0\":{\"expenseId\":\"a/b c\"}}"},
    {"receipt", "Receipt", "GET", "/fn/featureExpenses.receipts.getReceipt", "{\"0\":{\"expenseId\":\"a/b c\"}}"},
    {"search-expenses", "SearchExpenses", "POST", "/rest/v1/companies/co%201%2Fx/expenses", nullptr},
    {"expense-filters", "ExpenseFilterData", "GET", "/fn/featureExpenses.expenseDetails.getMoreFilterData", "{}"},
    {"expense-team-options", "ExpenseTeamOptions", "GET", "/fn/featureExpenseDetails.expenseEditors.getTeamOptions", "{}"},
    {"expense-acct-categories", "ExpenseAccountingCategories", "GET", "/fn/featureExpenseDetails.categoryEditor.getAccountingCategories", "{}"},
    {"search-status", "ExpenseSearchStatus", "GET", "/fn/featureExpenses.fetch.getExpenseSearchStatus", "{}"},
    {"fetch-integration", "FetchIntegration", "GET", "/fn/featureExpenses.fetch.getFetchIntegration", "{}"},
    {"reviews", "ReviewerConfig", "GET", "/fn/featureReviews.reviewerConfig.getReviewerConfig", "{}"},
    {"review-block", "ReviewBlockDetails", "GET", "/fn/featureReviews.reviewBlock.getReviewBlockDetails", "{\"0\":{\"expenseId\":\"a/b c\"}}"},
    {"reviewer-options", "ReviewerOptions", "GET", "/product/featureReviews.reviewersList.getEmployeeOptions", "{\"0\":{\"expenseId\":\"a/b c\"}}"},
    {"cards", "VendorCards", "GET", "/fn/vendorCards.vendorCardsList.getCardsList", "{\"0\":{}}"},
    {"card", "VendorCardDetails", "GET", "/fn/featureVendorCards.vendorCardDrawer.drawerDetails", "{\"0\":{\"cardId\":\"a/b c\"}}"},
    {"cards-config", "CardsConfig", "GET", "/fn/featureCards.useCompanyCardsConfig.getConfig", "{}"},
    {"total-cards", "TotalVendorCards", "GET", "/fn/featureVendorCards.vendorCardDrawer.getTotalVendorCards", "{}"},
    {"inactive-cards", "InactiveCards", "GET", "/fn/featureSpendActivation.vendorCardActivation.getInactiveCards", "{}"},
    {"recurring-vendors", "RecurringVendors", "GET", "/fn/featureSpendActivation.vendorCardTemplateList.getRecurringVendorList", "{}"},
    {"unlinked-cards", "UnlinkedCards", "GET", "/fn/featureIntegrations.storebox.getUnlinkedCards", "{\"0\":{\"employeeId\":\"a/b c\"}}"},
    {"card-requests", "CardRequests", "GET", "/fn/featureRequests.vendorCardBanner.requestsDetails", "{}"},
    {"balance", "WalletBalance", "GET", "/fn/featureFundsManagement.utils.getWalletBalance", "{}"},
    {"spend-limits", "SpendLimits", "GET", "/fn/expenses.cardBalance.getSpendLimits", "{}"},
    {"top-up", "TopUpStrategy", "GET", "/fn/featureFundsManagement.topUp.getTopUpButtonStrategy", "{}"},
    {"user-access", "UserAccess", "GET", "/product/expenses.balances.getUserAccess", "{}"},
    {"card-access", "CardAccess", "GET", "/product/expenses.expenseView.getHasCardAccess", "{}"},
    {"cash", "CashManagementOverview", "GET", "/fn/cashManagement.overviewTab.getOverviewTab", "{}"},
    {"cash-breakdown", "CashManagementBreakdown", "GET", "/fn/cashManagement.mainAccountBreakdown.getMainAccountBreakdown", "{}"},
    {"cash-screen", "CashManagementScreen", "GET", "/fn/cashManagement.cashManagementScreen.getCashManagementScreen", "{}"},
    {"cash-nav", "CashManagementNavigation", "GET", "/fn/cashManagement.cashManagementNavigationPanel.getCashManagementNavigationPanel", "{}"},
    {"sub-wallet", "SubWalletDetails", "GET", "/fn/featureCashManagement.subWalletDetailsDrawer.getSubWalletContextDetails", "{\"0\":{\"walletId\":\"a/b c\"}}"},
    {"bank-transfer", "BankTransferData", "GET", "/fn/featureCashManagement.bankTransferModal.getData", "{}"},
    {"top-up-data", "TopUpData", "GET", "/fn/featureCashManagement.useHandleTopUp.getData", "{}"},
    {"tags", "TagGroups", "GET", "/rest/v1/tagGroups", nullptr},
    {"categories", "AccountCategories", "GET", "/rest/v1/companies/co%201%2Fx/account-categories", nullptr},
    {"tax-codes", "TaxCodes", "GET", "/rest/v1/companies/co%201%2Fx/tax-codes", nullptr},
    {"accounts", "AccountingAccounts", "GET", "/rest/v1/companies/co%201%2Fx/accounting/accounts", nullptr},
    {"chart-of-accounts", "ChartOfAccounts", "GET", "/fn/accounting.chartOfAccounts.getChartOfAccounts", "{}"},
    {"accounting-status", "AccountingStatus", "GET", "/rest/v1/companies/co%201%2Fx/accounting/status", nullptr},
    {"accounting-categories", "AccountingCategories", "GET", "/fn/accountingSettings.categoryGroups.getCategories", "{}"},
    {"accounting-tags", "AccountingTagGroups", "GET", "/fn/accountingSettings.accountingSetup.configurationSettings.getTagGroups", "{}"},
    {"accounting-tax-codes", "AccountingTaxCodes", "GET", "/fn/accountingSettings.taxCodes.getTaxCodes", "{}"},
    {"cashbooks", "AccountingCashbooks", "GET", "/rest/v1/companies/co%201%2Fx/accounting/cashbooks", nullptr},
    {"billy-check", "AccountingBillyCheck", "GET", "/rest/v1/companies/co%201%2Fx/accounting/billy/check", nullptr},
    {"vendor-tagging", "VendorTaggingEnabled", "GET", "/fn/accountingSettings.accountingSetup.externalSetup.getVendorTaggingEnablement", "{}"},
    {"has-vendors", "HasVendorsList", "GET", "/fn/accountingSettings.accountingSetup.externalSetup.hasVendorsList", "{}"},
    {"has-categories", "HasCategories", "GET", "/fn/accountingSettings.accountingSetup.configurationSettings.getHasCategories", "{}"},
    {"accounting-error", "AccountingSystemError", "GET", "/fn/exportV2.accountingSystemStatus.getAccountingSystemErrorMessage", "{}"},
    {"vat-status", "VATAutomationStatus", "GET", "/fn/exportV2.splittableDetails.getVatAutomationStatus", "{}"},
    {"vat-split", "VATSplitDetails", "GET", "/fn/featureAutomation.autoVatSplit.useExtendedExpenseAutomationsDetails", "{}"},
    {"export-queue", "ExportQueue", "GET", "/fn/exportV2.exportQueueStats", "{}"},
    {"export-table", "ExportTable", "GET", "/fn/exportV2.exportTableData", "{}"},
    {"export-status", "ExportStatus", "GET", "/fn/exportV2.asyncExport.asyncExportStatus", "{\"0\":{\"shouldUseExportApiV3\":false,\"shouldUseExportDispatcher\":false}}"},
    {"export-context", "ExportContext", "GET", "/fn/exportV2.asyncExport.asyncExportContext", "{}"},
    {"export-validation", "ExportValidation", "GET", "/fn/exportV2.exportValidation.getExportValidationResult", "{}"},
    {"export-reports", "ExportReports", "GET", "/fn/exportV2.reportTableData", "{}"},
    {"export-filters", "ExportFilters", "GET", "/fn/exportV2.filters.employeeFilterList", "{\"0\":{\"limit\":100}}"},
    {"export-categories-tax", "ExportCategoriesAndTaxCodes", "GET", "/fn/exportV2.categoriesAndTaxCodesInfo", "{}"},
    {"export-actions", "ExportActions", "GET", "/fn/exportV2.exportActionsExpenses", "{}"},
    {"export-customiser", "ExportCustomiser", "GET", "/fn/exportV2.exportTableCustomiserData", "{}"},
    {"export-filter-stats", "ExportFilterStats", "GET", "/fn/exportV2.filterStats", "{}"},
    {"latest-report", "LatestReportExport", "GET", "/fn/exportV2.asyncReportExport.getLatestAsyncReportExportJob", "{}"},
    {"entitlements", "Entitlements", "GET", "/rest/v1/entitlement/entitlements/co%201%2Fx", nullptr},
    {"entitlements-limits", "EntitlementsLimits", "GET", "/fn/entitlement.companyEntitlements.getEntitlementsLimits", "{}"},
    {"subscription", "Subscription", "GET", "/fn/paywall.subscriptions.getCompanySubscription", "{}"},
    {"paywall", "PaywallStatus", "GET", "/fn/paywall.paywallStatus.getData", "{}"},
    {"plan-status", "CompanyPlanStatus", "GET", "/fn/paywall.paywallStatus.getCompanyStatus", "{}"},
    {"credit", "CreditEligibility", "GET", "/rest/v1/credit-portfolio/companies/co%201%2Fx/eligibility/product/kivo-reserve", nullptr},
    {"overdraft", "OverdraftInfo", "GET", "/fn/paywall.overdraft.getOverdraftInformation", "{}"},
    {"downgrade-eligible", "DowngradeEligible", "GET", "/fn/paywall.endTrial.getIsEligibleForDowngrade", "{}"},
    {"user-count", "UserCount", "GET", "/fn/numberOfUsers.numberOfUsers.get", "{}"},
    {"todo", "TodoStats", "GET", "/fn/expenses.toDoList.getOnToDoListStats", "{}"},
    {"stats", "EmployeeStats", "GET", "/fn/featureExpenses.employeeStats.getEmployeeStats", "{}"},
    {"kyc", "KYCStatus", "GET", "/product/featureKyc.kycStatus.getKycStatus", "{}"},
    {"odd-banner", "OddBannerData", "GET", "/fn/featureKyc.oddBanner.getOddBannerData", "{}"},
    {"onboarding", "OnboardingStatus", "GET", "/product/featureOnboarding.companyOnboarding.getCompanyOnboardingStatus", "{}"},
    {"storebox", "Storebox", "GET", "/rest/v1/storage/storebox", nullptr},
    {"reimbursements", "ReimbursementsEnabled", "GET", "/fn/featureReimbursements.reimbursementsEnablement.getIsReimbursementsEnabled", "{}"},
    {"submission-rules", "SubmissionRequirements", "GET", "/fn/submissionRequirements.submissionRequirements.getSubmissionRequirements", "{}"},
    {"admin-consent", "AdminConsent", "GET", "/product/adminConsent.hasTrustedBeneficiariesConsent", "{}"},
    {"status", "KivoStatus", "GET", "/status/api/v1/summary", nullptr},
    {"integrations", "IntegrationStatus", "GET", "/fn/settingsIntegrations.addProvisionedMember.getIntegrationStatus", "{}"},
    {"saml", "SAMLConfig", "GET", "/product/settingsIntegrations.samlConfig.getSamlConfig", "{}"},
    {"saml-providers", "SAMLProviders", "GET", "/product/settingsIntegrations.samlConfig.getSamlProviders", "{}"},
    {"sso-entitled", "SSOEntitled", "GET", "/product/settingsIntegrations.samlConfig.isEntitledToSamlSso", "{}"},
    {"social-login", "SocialLoginEnabled", "GET", "/product/settingsIntegrations.samlConfig.getIsSocialLoginEnabled", "{}"},
    {"team-sync", "TeamSyncApp", "GET", "/fn/settingsIntegrations.teamSyncUp.getInstalledApplication", "{}"},
    {"installed-people-app", "InstalledPeopleApp", "GET", "/product/settingsIntegrations.peopleManagement.getPeopleManagementInstalledApplication", "{}"},
    {"travelperk", "TravelPerkStatus", "GET", "/travelperk/checkStatus", nullptr},
    {"people-apps", "PeopleManagementApps", "GET", "/product/settingsIntegrations.peopleManagement.getPeopleManagementApplications", "{}"},
    {"budgets", "BudgetAccess", "GET", "/fn/budgets.tagBudgetsAuth.getHasAccessToBudgets", "{}"},
    {"budget-permissions", "BudgetPermissions", "GET", "/fn/budgets.tagBudgetDetails.getUserPermissions", "{}"},
};
// clang-format on

TEST_F(RunTest, EveryQueryCommandMakesItsOneRequest) {
  // Rows and registered queries must be equal in number, so a query command added without a row
  // fails here even though the loop below would never reach it.
  EXPECT_EQ(static_cast<size_t>(std::ranges::count_if(Commands(), IsQuery)), std::size(kRows));

  for (const Row& row : kRows) {
    SCOPED_TRACE(row.command);
    const Command* command = FindCommand(row.command);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->op.name, row.operation);
    // A command without arguments ignores both words, and one with a required argument takes the
    // first. The POST row, search-expenses, joins them into its body instead; that body is not
    // looked at here but in the next test.
    Result<void> r = run({row.command, "a/b c", "extra"});
    ASSERT_TRUE(r) << r.error().Message();
    std::vector<RecordedRequest> requests = service_.Requests();
    // Exactly one request, so a retry or an extra lookup would fail. It also guards the access to
    // the first element below.
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& req = requests[0];
    EXPECT_EQ(req.method, row.method);
    // For expense, the argument "a/b c" arrives as a%2Fb%20c: its slash must not open a new path
    // segment.
    EXPECT_EQ(req.path, row.path);
    if (row.input != nullptr) {
      // BFF procedures are called in tRPC's batch form, where the input is an object keyed by the
      // call's position. The single call has position 0, so person sends {"0":{"employeeId":"a/b
      // c"}}, while a procedure without input sends "{}".
      EXPECT_EQ(req.Param("batch"), "1");
      EXPECT_EQ(req.Param("input"), row.input);
    } else if (std::string(row.method) == "GET") {
      // A REST read has no query string at all. The POST row is not held to this.
      EXPECT_EQ(req.query, "");
    }
    EXPECT_EQ(req.Header("Authorization"), "Bearer tok");
    EXPECT_EQ(req.Header("Accept"), "application/json");
    // The stored record does have a cookie, so this shows that it is held back and not merely
    // absent.
    EXPECT_FALSE(req.HasHeader("Cookie"));
    // The fake answers {"path":"..."}: printed re-indented.
    EXPECT_EQ(out_.Text(), "{\n  \"path\": \"" + req.path + "\"\n}\n");
    EXPECT_EQ(err_.Text(), "");
  }
}

// The words after the command become the body as they are, without a check that they are JSON.
// Four words, {"a": and 1, and "b": and 2}, are joined by single spaces into {"a": 1, "b": 2}.
// Leaving the words out gives "{}", whereas one empty word gives an empty body.
TEST_F(RunTest, SearchExpensesPostsItsWordsAsTheBody) {
  struct Case {
    std::vector<std::string> args;
    std::string body;
  } cases[] = {
      {{"search-expenses"}, "{}"},
      {{"search-expenses", "{\"a\":", "1,", "\"b\":", "2}"}, "{\"a\": 1, \"b\": 2}"},
      {{"search-expenses", ""}, ""},
      {{"search-expenses", "not json"}, "not json"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(run(c.args));
    RecordedRequest req = service_.LastRequest();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/rest/v1/companies/co%201%2Fx/expenses");
    EXPECT_EQ(req.body, c.body);
    // The content type stays JSON even for the rows whose body is empty or not JSON.
    EXPECT_EQ(req.Header("Content-Type"), "application/json");
  }
}

TEST_F(RunTest, GenericGetAndBff) {
  struct Case {
    std::vector<std::string> args;
    // Without the query: the full URL ending in /abs/path?q=1 is recorded with the path /abs/path.
    // That row also shows that get accepts a URL on the service's own origin.
    std::string path;
    std::string input;  // empty: a REST request
    // clang-format off
  } cases[] = {
      {{"get", "/rest/v1/user", "x"}, "/rest/v1/user", ""},
      {{"get", service_.Origin() + "/abs/path?q=1"}, "/abs/path", ""},
      {{"bff", "navigation.getEntityName"}, "/fn/navigation.getEntityName", "{}"},
      {{"bff", "p.q", ""}, "/fn/p.q", "{}"},
      {{"bff", "p.q", "null"}, "/fn/p.q", "{}"},
      {{"bff", "p.q", "{}"}, "/fn/p.q", "{\"0\":{}}"},
      {{"bff", "p.q", "5"}, "/fn/p.q", "{\"0\":5}"},
      {{"bff", "p.q", "{\"b\":", "1.0,", "\"a\":", "\"x y+<\"}"}, "/fn/p.q",
       "{\"0\":{\"a\":\"x y+\\u003c\",\"b\":1}}"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Result<void> r = run(c.args);
    ASSERT_TRUE(r) << c.args[1] << ": " << r.error().Message();
    RecordedRequest req = service_.LastRequest();
    EXPECT_EQ(req.path, c.path) << c.args[1];
    // The rows for get leave the input empty, so nothing is claimed about their query.
    if (!c.input.empty()) {
      EXPECT_EQ(req.Param("input"), c.input) << c.args.back();
    }
    EXPECT_EQ(req.Header("Authorization"), "Bearer tok");
  }
  EXPECT_EQ(
      service_.LastRequest().query.rfind(
          "batch=1&input=%7B%220%22%3A%7B%22a%22%3A%22x+y%2B%5Cu003c%22%2C%22b%22%3A1%7D%7D", 0),
      0u);
}

TEST_F(RunTest, RepliesArePrintedReindentedOrAsTheyCame) {
  struct Case {
    std::string body;
    std::string printed;
  } cases[] = {
      {"{\"b\":1,\"a\":[true,null,{}],\"s\":\"x&y\"}",
       "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null,\n    {}\n  ],\n  \"s\": "
       "\"x\\u0026y\"\n}\n"},
      {"null", "null\n"},
      {"  12.50  ", "12.50\n"},
      {"plain words", "plain words\n"},
      {"", "\n"},
      {"{\"a\":1} {", "{\"a\":1} {\n"},
  };
  for (const Case& c : cases) {
    ScriptedReply reply;
    reply.body = c.body;
    // Each row replaces the reply set for this path by the row before it.
    service_.SetReply("/rest/v1/user", reply);
    ASSERT_TRUE(run({"me"})) << c.body;
    EXPECT_EQ(out_.Text(), c.printed) << c.body;
  }
}

// Four kinds of failure, in the order in which a run would meet them last to first: an HTTP error,
// an error inside a BFF reply, a missing argument and an expired session. The last two must stop
// the run before a request goes out.
TEST_F(RunTest, FailuresPrintNothing) {
  ScriptedReply notFound;
  notFound.status = 404;
  // Longer than the message may be: of the 1000 bytes, the first 400 are kept.
  notFound.body = std::string(1000, 'n');
  service_.SetReply("/rest/v1/user", notFound);
  Result<void> r = run({"me"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "HTTP 404: " + std::string(400, 'n'));
  EXPECT_EQ(out_.Text(), "");

  ScriptedReply bffError;
  // The status is left at its default here, so the failure has to be recognised from the error
  // object inside the batch array. The message is then built from data.code and message.
  bffError.body = R"([{"error":{"message":"no access","data":{"code":"FORBIDDEN"}}}])";
  service_.SetReply("/fn/featureExpenses.receipts.getReceipt", bffError);
  r = run({"receipt", "9"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "BFF FORBIDDEN: no access");
  EXPECT_EQ(out_.Text(), "");

  r = run({"expense"});
  EXPECT_EQ(r.error().Message(), "usage: kivo expense <id>");
  // run() emptied the log, so an empty log means that the missing argument was found before
  // anything was sent.
  EXPECT_TRUE(service_.Requests().empty());

  // 600 - 541 leaves 59 seconds, and that already counts as expired. This step comes last because
  // now_ stays moved and later runs in this test would be refused too.
  now_ = now_.Plus(541);  // 59 seconds before the stored expiry
  // Even the platform status, which is fetched from a separate /status path, needs a live session.
  r = run({"status"});
  EXPECT_EQ(r.error().Message(), "session expired — run: kivo login");
  EXPECT_TRUE(service_.Requests().empty());
}

// An argument counts as given once it is there, even when it is empty, and it is passed on without
// a check. Just the first word is looked up as a command.
TEST_F(RunTest, ArgumentsAreTakenAsTheyAre) {
  ASSERT_TRUE(run({"expense", ""}));
  // The empty ID leaves the path ending in its slash; no usage error is raised.
  EXPECT_EQ(service_.LastRequest().path, "/rest/v1/expenses/");
  ASSERT_TRUE(run({"sub-wallet", ""}));
  EXPECT_EQ(service_.LastRequest().Param("input"), "{\"0\":{\"walletId\":\"\"}}");
  // After a query command, --help is one more ignored word, so the request is made and no help
  // appears.
  ASSERT_TRUE(run({"me", "--help"}));
  EXPECT_EQ(service_.LastRequest().path, "/rest/v1/user");
  // An unknown name is not a failed run: the result is a success, and the complaint and the help
  // screen go to the error output.
  ASSERT_TRUE(run({"ME"}));
  EXPECT_EQ(err_.Text().rfind("unknown command: ME\n\nUsage: kivo <command>\n", 0), 0u);
  EXPECT_TRUE(service_.Requests().empty());
}

// Paths must reach the service without dot segments being resolved, whether they come from an
// argument, from get or from bff. A URL library that tidied them up would turn
// /rest/v1/expenses/../../admin into /rest/admin, a different resource. Blanks are still encoded,
// as in /x%20y. A slash in a bff procedure is kept as a separator, unlike one in an expense ID.
TEST_F(RunTest, PathsGoOutAsBuiltForEveryKindOfCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string path;  // as it must arrive
  } cases[] = {
      {{"expense", ".."}, "/rest/v1/expenses/.."},
      {{"expense", "."}, "/rest/v1/expenses/."},
      {{"get", "/rest/v1/expenses/../../admin"}, "/rest/v1/expenses/../../admin"},
      {{"get", "/a/./b/"}, "/a/./b/"},
      {{"get", "/x y"}, "/x%20y"},
      {{"bff", "x/../y"}, "/fn/x/../y"},
      {{"bff", "a b"}, "/fn/a%20b"},
  };
  for (const Case& c : cases) {
    Result<void> r = run(c.args);
    ASSERT_TRUE(r) << c.args[1] << ": " << r.error().Message();
    EXPECT_EQ(service_.LastRequest().path, c.path) << c.args[1];
  }

  // A stored company ID of ".." stays one segment of every company path.
  auth::StoredAuth record;
  // Replaces the record saved during setup. The user ID is left empty, and both company requests
  // below succeed without it.
  record.accessToken = "tok";
  record.companyID = "..";
  record.expiresAt = now_.Plus(600);
  ASSERT_TRUE(auth::SaveAuth(home_.Path(), record));
  ASSERT_TRUE(run({"company"}));
  EXPECT_EQ(service_.LastRequest().path, "/rest/v1/companies/..");
  ASSERT_TRUE(run({"settings"}));
  // Had the dots been resolved, this would have arrived as /rest/v1/settings.
  EXPECT_EQ(service_.LastRequest().path, "/rest/v1/companies/../settings");
}

// The same runner against the sandbox's own REST API and BFFs with their
// demo data: what the service really answers, success and failure, reaches
// the user as it should.
class RunAgainstDemoDataTest : public ::testing::Test {
 protected:
  // Stores a session that the demo service itself accepts, with its own token and company ID.
  void SetUp() override {
    Time now{.unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count()};
    env_.out = &out_;
    env_.err = &err_;
    env_.home = home_.Path();
    // The clock is read once and captured by value, so every run in a test sees the same moment
    // and the session keeps its 600 seconds however long the test takes.
    env_.now = [now] { return now; };
    env_.endpoints = service_.LoopbackEndpoints();
    record_.accessToken = service_.Token();
    record_.companyID = service_.CompanyID();
    record_.userID = "usr_501";
    record_.expiresAt = now.Plus(600);
    ASSERT_TRUE(auth::SaveAuth(home_.Path(), record_));
  }

  // The request log is not cleared as in RunTest, because the test here judges by output and
  // errors alone.
  Result<void> run(std::vector<std::string> args) {
    out_ = StringOutput();
    err_ = StringOutput();
    return cli::Run(args, env_);
  }

  // Makes the service answer from its demo data, where RunTest's service echoes the request path.
  kivo::testing::FakeService service_{kivo::testing::FakeService::Answers::kDemoData};
  TempDir home_;
  // Kept as a member so that a test can change one field and save the record again with the others
  // intact.
  auth::StoredAuth record_;
  StringOutput out_, err_;
  Environment env_;
};

// Successful replies are recognised by one line of the re-indented output, failures by their whole
// message. The first four rows cover a list and a single item over both REST and BFF; the others
// ask for things that do not exist.
TEST_F(RunAgainstDemoDataTest, RepliesAndFailuresOfTheServiceReachTheUser) {
  struct Case {
    std::vector<std::string> args;
    // Decides which branch a row takes, so each row sets either this or the error and leaves the
    // other null.
    const char* printed;  // a line the output holds; nullptr when the run fails
    const char* error;    // the failure, when it fails
    // clang-format off
  } cases[] = {
      {{"teams"}, "    \"id\": \"tm_design\",\n", nullptr},
      {{"expense", "exp_10001"}, "  \"id\": \"exp_10001\",\n", nullptr},
      {{"people"}, "    \"id\": \"emp_101\",\n", nullptr},
      {{"receipt", "exp_10002"}, "  \"id\": \"rcpt_10002\",\n", nullptr},
      {{"expense", "exp_none"}, nullptr,
       "HTTP 404: {\"code\":\"not_found\",\"message\":\"no such item: exp_none\"}"},
      // A tRPC failure comes with its HTTP status, which decides first.
      {{"receipt", "exp_none"}, nullptr,
       "HTTP 404: [{\"error\":{\"message\":\"not found\",\"code\":-32004,\"data\":{\"code\":\"NOT_FOUND\","
       "\"httpStatus\":404,\"path\":\"featureExpenses.receipts.getReceipt\"}}}]"},
      {{"bff", "no.such.procedure"}, nullptr,
       "HTTP 404: [{\"error\":{\"message\":\"No \\\"query\\\"-procedure on path \\\"no.such.procedure\\\"\","
       "\"code\":-32004,\"data\":{\"code\":\"NOT_FOUND\",\"httpStatus\":404,\"path\":\"no.such.procedure\"}}}]"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Result<void> r = run(c.args);
    if (c.printed != nullptr) {
      ASSERT_TRUE(r) << c.args[0] << ": " << r.error().Message();
      // The line is matched with its indentation, so it shows the depth as well as the value: four
      // blanks for an ID inside a listed item of teams or people, two for the ID of a single
      // expense or receipt.
      EXPECT_NE(out_.Text().find(c.printed), std::string::npos) << c.args[0] << ": " << out_.Text();
      // The line feed added at the end does not spoil the output as JSON, so it can be passed to
      // another program as it is.
      EXPECT_TRUE(json::IsValid(out_.Text())) << c.args[0];
    } else {
      ASSERT_FALSE(r) << c.args[0];
      // The service's reply follows the status without being re-indented. These replies are
      // shorter than the 400 bytes at which a message is cut, so they can be compared whole.
      EXPECT_EQ(r.error().Message(), c.error) << c.args[0];
      // A failure leaves the output empty, so a caller who redirects it does not get half a reply.
      EXPECT_EQ(out_.Text(), "") << c.args[0];
    }
  }

  // A token the service did not sign is refused by both kinds of route.
  record_.accessToken = service_.Token() + "x";
  // Each run reads the stored record afresh, so saving it is enough for the altered token to be
  // used by the runs below.
  ASSERT_TRUE(auth::SaveAuth(home_.Path(), record_));
  Result<void> rest = run({"teams"});
  ASSERT_FALSE(rest);
  // For REST the status alone is checked, and the text after it is left open.
  EXPECT_TRUE(rest.error().Message().starts_with("HTTP 401: ")) << rest.error().Message();
  Result<void> bff = run({"people"});
  ASSERT_FALSE(bff);
  // The BFF wraps its refusal in a batch array, yet the message still starts with the HTTP status,
  // as in the 404 rows above.
  EXPECT_TRUE(bff.error().Message().starts_with(
      "HTTP 401: [{\"error\":{\"message\":\"invalid or expired access token\""))
      << bff.error().Message();
}

}  // namespace
}  // namespace kivo::cli
