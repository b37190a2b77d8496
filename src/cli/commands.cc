/*
 * Holds one constant table that maps a typed name to either a function to call or the description
 * of a service request, and answers lookups over it. Small constexpr builders fill the rows, so a
 * row states little beyond its name, heading, help text and operation. Heading constants tie the
 * rows to an ordered list of sections, which the help screen walks. No request is sent and no
 * argument is checked here: callers take the argument rule, function pointer and operation from a
 * row and act on them. The table never changes, so pointers and spans into it stay valid while the
 * program runs.
 */
#include "cli/commands.h"

#include "cli/help.h"
#include "cli/session_commands.h"
#include "cli/version_commands.h"

namespace kivo::cli {
namespace {

using client::ArgMember;
using client::InputOf;
using client::kEmptyObject;
using client::kNoInput;
using client::Operation;
using T = client::Target;

// Each heading is both the key that ties a row to its section and the text printed on the help
// screen, which is why the colon is part of the value. Sections are matched by content. A new
// heading must also be added to kSectionOrder: help walks that list, so a row whose heading is
// absent from it would still be found by name but would not be printed. For example, `me` carries
// "User & Company:", the second entry of the list, and so appears in the second block of the
// screen.
constexpr std::string_view kAuth = "Auth:";
constexpr std::string_view kUser = "User & Company:";
constexpr std::string_view kExpenses = "Expenses:";
constexpr std::string_view kPeople = "Teams & People:";
constexpr std::string_view kCards = "Cards:";
constexpr std::string_view kTags = "Tags & Categories:";
constexpr std::string_view kAccounting = "Accounting:";
constexpr std::string_view kWallet = "Wallet & Balance:";
constexpr std::string_view kCash = "Cash Management:";
constexpr std::string_view kExport = "Export:";
constexpr std::string_view kBilling = "Entitlements & Billing:";
constexpr std::string_view kReviews = "Reviews:";
constexpr std::string_view kStatus = "Status & Misc:";
constexpr std::string_view kIntegrations = "Integrations:";
constexpr std::string_view kSettingsMore = "Settings (more):";
constexpr std::string_view kBudgets = "Budgets:";
constexpr std::string_view kNavigation = "Navigation:";
constexpr std::string_view kGeneric = "Generic:";
constexpr std::string_view kMeta = "Meta:";

// clang-format off
constexpr std::string_view kSectionOrder[] = {
    kAuth,    kUser,    kExpenses, kPeople,        kCards,   kTags,         kAccounting,
    kWallet,  kCash,    kExport,   kBilling,       kReviews, kStatus,       kIntegrations,
    kSettingsMore, kBudgets, kNavigation, kGeneric, kMeta,
};
// clang-format on

// A query without argument.
constexpr Command Query(std::string_view name, std::string_view section, std::string_view help,
                        Operation op) {
  // The null function pointer marks the row as an operation command, and IsQuery relies on it. The
  // values are positional and must follow the member order of Command: name, section, placeholder,
  // help, argument rule, usage, action, operation. Placeholder and usage stay empty because there
  // is no argument to show or to miss. With kNone, `kivo me extra` is treated like `kivo me`, so a
  // procedure that needs a value from the user must not be registered through this builder.
  return Command{name, section, "", help, ArgRule::kNone, "", nullptr, op};
}

// A query with one required argument, shown as `placeholder`. Its usage
// error is "usage: kivo <name> <placeholder>" unless `usage` says otherwise.
constexpr Command QueryWithArg(std::string_view name, std::string_view placeholder,
                               std::string_view section, std::string_view help, Operation op,
                               std::string_view usage = "") {
  // The builder takes the placeholder before the section, while Command stores the section first.
  // Both are string views, so a swap would compile and put the text in the wrong place. An empty
  // `usage` leaves the message to Usage(), which gives "usage: kivo expense <id>" for `expense`.
  // The rows `unlinked-cards` and `reviewer-options` pass their own text because their help
  // placeholders are shortened: the screen shows `<emp-id>`, while the error spells out
  // `<employee-id>`.
  return Command{name, section, placeholder, help, ArgRule::kRequired, usage, nullptr, op};
}

// A plain action.
constexpr Command Plain(std::string_view name, std::string_view section, std::string_view help,
                        PlainAction action) {
  // The operation is left value-initialised and carries no meaning for such a row, so code must
  // test the action pointer before it looks at the operation. The action must not be null, or the
  // row would look like an operation command with an empty name and path. Its parameters match
  // PlainAction exactly, which lets functions such as CmdLogin be named directly in the table.
  return Command{name, section, "", help, ArgRule::kNone, "", action, {}};
}

// Describes a GET without input. Names in braces, such as {companyID} and {id}, stay in the path
// as literal text; nothing here replaces them. A path with {id} belongs in a row built by
// QueryWithArg, as `expense` does, since the ID comes from the user's argument. Rows with
// {companyID} alone take no argument, so that value has to come from elsewhere. The operation
// holds views and not copies of the text, so pass string literals or other storage that outlives
// the table.
constexpr Operation RestGet(std::string_view name, std::string_view path) {
  return {name, T::kRestGet, path, kNoInput};
}
// The default input lets a procedure without input be written with two values. Rows that need
// input pass InputOf, either with ArgMember, which names the member meant for the user's argument,
// or with fixed members such as "limit" and "100" in `export-filters`. A row that uses ArgMember
// must also require an argument, so it is paired with QueryWithArg: `person` sends its argument as
// "employeeId". The `cards` row names kEmptyObject explicitly instead of taking the default, and
// that choice should survive edits to the row.
constexpr Operation FunctionBff(std::string_view name, std::string_view procedure,
                                client::InputSpec input = kNoInput) {
  return {name, T::kFunctionBff, procedure, input};
}
// Has the same shape as FunctionBff but selects the other target. The target cannot be worked out
// from the procedure's prefix, so it has to be chosen for each procedure. For instance, `people`
// calls people.employeeTable.getEmployees through this target, while `person` calls
// people.employeeTable.getRowData through FunctionBff. In the same way, `reviewer-options` and
// `reviews` both start with "featureReviews." yet use different targets. Copying a neighbouring
// row without checking its builder can therefore send a call to the wrong one.
constexpr Operation ProductBff(std::string_view name, std::string_view procedure,
                               client::InputSpec input = kNoInput) {
  return {name, T::kProductBff, procedure, input};
}

// Row order matters in two ways: within a section it is the order on the help screen, and in a
// lookup the first row with a name wins, so a repeated name would hide the later row. Nothing here
// enforces unique names. `search-expenses` and `bff` are written as full Command values because
// their argument rules, kJsonWords and kProcedure, have no builder. The closing rows have an empty
// section, which matches no heading and keeps them off the screen; several of them are aliases
// that share one action, as `-v` and `--version` do.
const Command kCommands[] = {
    // Auth
    Plain("login", kAuth, "Log in to Kivo via browser", CmdLogin),
    Plain("logout", kAuth, "Remove stored credentials", CmdLogout),
    Plain("whoami", kAuth, "Show logged-in user summary", CmdWhoami),

    // User & Company
    Query("me", kUser, "Current user info (REST)", RestGet("Me", "/rest/v1/user")),
    Query("user", kUser, "Current user info (BFF, richer)",
          ProductBff("UserBFF", "user.userProvider.getUser")),
    Query("company", kUser, "Company info", RestGet("Company", "/rest/v1/companies/{companyID}")),
    Query("company-v2", kUser, "Company info (v2)",
          RestGet("CompanyV2", "/rest/v2/companies/{companyID}")),
    Query("settings", kUser, "Company settings",
          RestGet("CompanySettings", "/rest/v1/companies/{companyID}/settings")),
    Query("member-settings", kUser, "Member-level settings",
          RestGet("MemberSettings", "/rest/v1/companies/{companyID}/settings/member")),

    // Expenses
    Query("expenses", kExpenses, "List all expenses",
          RestGet("Expenses", "/rest/v1/companies/{companyID}/expenses")),
    QueryWithArg("expense", "<id>", kExpenses, "Get expense by ID (REST)",
                 RestGet("Expense", "/rest/v1/expenses/{id}")),
    QueryWithArg(
        "expense-details", "<id>", kExpenses, "Get expense details (BFF, richer)",
        FunctionBff("ExpenseDetails", "featureExpenseDetails.expenseDetails.getExpenseDetails",
                    InputOf(ArgMember("expenseId")))),
    QueryWithArg("expense-card", "<id>", kExpenses, "Card details for expense",
                 FunctionBff("ExpenseCardDetails",
                             "featureExpenseDetails.expenseCardDetails.getExpenseCardDetails",
                             InputOf(ArgMember("expenseId")))),
    QueryWithArg("expense-receipts", "<id>", kExpenses, "Receipt IDs for expense",
                 FunctionBff("ExpenseReceipts", "featureExpenses.receipts.getExpenseReceiptIds",
                             InputOf(ArgMember("expenseId")))),
    QueryWithArg(
        "expense-activity", "<id>", kExpenses, "Activity log for expense",
        FunctionBff("ExpenseActivities", "expenseActivitySection.getGroupedExpenseActivities",
                    InputOf(ArgMember("expenseId")))),
    QueryWithArg(
        "expense-review", "<id>", kExpenses, "Review status for expense",
        FunctionBff("ExpenseReviewDetails", "featureExpenses.expenseReviewCallout.getReviewDetails",
                    InputOf(ArgMember("expenseId")))),
    QueryWithArg("receipt", "<expense-id>", kExpenses, "Get receipt data",
                 FunctionBff("Receipt", "featureExpenses.receipts.getReceipt",
                             InputOf(ArgMember("expenseId")))),
    Command{"search-expenses",
            kExpenses,
            "[json]",
            "Search expenses with filters",
            ArgRule::kJsonWords,
            "",
            nullptr,
            {"SearchExpenses", T::kRestPost, "/rest/v1/companies/{companyID}/expenses", kNoInput}},
    Query("expense-filters", kExpenses, "Available filter data",
          FunctionBff("ExpenseFilterData", "featureExpenses.expenseDetails.getMoreFilterData")),
    Query("expense-team-options", kExpenses, "Team options for expenses",
          FunctionBff("ExpenseTeamOptions", "featureExpenseDetails.expenseEditors.getTeamOptions")),
    Query("expense-acct-categories", kExpenses, "Accounting categories for expenses",
          FunctionBff("ExpenseAccountingCategories",
                      "featureExpenseDetails.categoryEditor.getAccountingCategories")),
    Query("search-status", kExpenses, "Expense search status",
          FunctionBff("ExpenseSearchStatus", "featureExpenses.fetch.getExpenseSearchStatus")),
    Query("fetch-integration", kExpenses, "Fetch integration info",
          FunctionBff("FetchIntegration", "featureExpenses.fetch.getFetchIntegration")),

    // Teams & People
    Query("teams", kPeople, "List teams (REST)", RestGet("Teams", "/rest/v1/teams")),
    Query("people", kPeople, "List employees (BFF)",
          ProductBff("People", "people.employeeTable.getEmployees")),
    QueryWithArg("person", "<employee-id>", kPeople, "Employee details",
                 FunctionBff("PersonDetails", "people.employeeTable.getRowData",
                             InputOf(ArgMember("employeeId")))),
    Query("people-download", kPeople, "People download info",
          FunctionBff("PeopleDownloadInfo", "people.downloadPeople.getPeopleDownloadInfo")),

    // Cards
    Query("cards", kCards, "List vendor cards",
          FunctionBff("VendorCards", "vendorCards.vendorCardsList.getCardsList", kEmptyObject)),
    QueryWithArg(
        "card", "<card-id>", kCards, "Vendor card details",
        FunctionBff("VendorCardDetails", "featureVendorCards.vendorCardDrawer.drawerDetails",
                    InputOf(ArgMember("cardId")))),
    Query("cards-config", kCards, "Cards configuration",
          FunctionBff("CardsConfig", "featureCards.useCompanyCardsConfig.getConfig")),
    Query(
        "total-cards", kCards, "Total vendor card count",
        FunctionBff("TotalVendorCards", "featureVendorCards.vendorCardDrawer.getTotalVendorCards")),
    Query("inactive-cards", kCards, "Inactive cards",
          FunctionBff("InactiveCards",
                      "featureSpendActivation.vendorCardActivation.getInactiveCards")),
    Query("recurring-vendors", kCards, "Recurring vendor list",
          FunctionBff("RecurringVendors",
                      "featureSpendActivation.vendorCardTemplateList.getRecurringVendorList")),
    QueryWithArg("unlinked-cards", "<emp-id>", kCards, "Storebox unlinked cards",
                 FunctionBff("UnlinkedCards", "featureIntegrations.storebox.getUnlinkedCards",
                             InputOf(ArgMember("employeeId"))),
                 "usage: kivo unlinked-cards <employee-id>"),
    Query("card-requests", kCards, "Vendor card requests",
          FunctionBff("CardRequests", "featureRequests.vendorCardBanner.requestsDetails")),

    // Tags & Categories
    Query("tags", kTags, "Tag groups (REST)", RestGet("TagGroups", "/rest/v1/tagGroups")),
    Query("categories", kTags, "Account categories (REST)",
          RestGet("AccountCategories", "/rest/v1/companies/{companyID}/account-categories")),
    Query("tax-codes", kTags, "Tax codes (REST)",
          RestGet("TaxCodes", "/rest/v1/companies/{companyID}/tax-codes")),

    // Accounting
    Query("accounts", kAccounting, "Chart of accounts (REST)",
          RestGet("AccountingAccounts", "/rest/v1/companies/{companyID}/accounting/accounts")),
    Query("chart-of-accounts", kAccounting, "Chart of accounts (BFF)",
          FunctionBff("ChartOfAccounts", "accounting.chartOfAccounts.getChartOfAccounts")),
    Query("accounting-status", kAccounting, "Accounting integration status",
          RestGet("AccountingStatus", "/rest/v1/companies/{companyID}/accounting/status")),
    Query("accounting-categories", kAccounting, "Accounting categories (BFF)",
          FunctionBff("AccountingCategories", "accountingSettings.categoryGroups.getCategories")),
    Query("accounting-tags", kAccounting, "Accounting tag groups (BFF)",
          FunctionBff("AccountingTagGroups",
                      "accountingSettings.accountingSetup.configurationSettings.getTagGroups")),
    Query("accounting-tax-codes", kAccounting, "Tax codes (BFF accounting settings)",
          FunctionBff("AccountingTaxCodes", "accountingSettings.taxCodes.getTaxCodes")),
    Query("cashbooks", kAccounting, "Accounting cashbooks",
          RestGet("AccountingCashbooks", "/rest/v1/companies/{companyID}/accounting/cashbooks")),
    Query("billy-check", kAccounting, "Billy accounting check",
          RestGet("AccountingBillyCheck", "/rest/v1/companies/{companyID}/accounting/billy/check")),
    Query(
        "vendor-tagging", kAccounting, "Vendor tagging enabled?",
        FunctionBff("VendorTaggingEnabled",
                    "accountingSettings.accountingSetup.externalSetup.getVendorTaggingEnablement")),
    Query("has-vendors", kAccounting, "Has vendors list?",
          FunctionBff("HasVendorsList",
                      "accountingSettings.accountingSetup.externalSetup.hasVendorsList")),
    Query("has-categories", kAccounting, "Has categories?",
          FunctionBff("HasCategories",
                      "accountingSettings.accountingSetup.configurationSettings.getHasCategories")),
    Query("accounting-error", kAccounting, "Accounting system error message",
          FunctionBff("AccountingSystemError",
                      "exportV2.accountingSystemStatus.getAccountingSystemErrorMessage")),
    Query("vat-status", kAccounting, "VAT automation status",
          FunctionBff("VATAutomationStatus", "exportV2.splittableDetails.getVatAutomationStatus")),
    Query("vat-split", kAccounting, "VAT split automation details",
          FunctionBff("VATSplitDetails",
                      "featureAutomation.autoVatSplit.useExtendedExpenseAutomationsDetails")),

    // Wallet & Balance
    Query("balance", kWallet, "Wallet balance",
          FunctionBff("WalletBalance", "featureFundsManagement.utils.getWalletBalance")),
    Query("spend-limits", kWallet, "Card spend limits",
          FunctionBff("SpendLimits", "expenses.cardBalance.getSpendLimits")),
    Query("top-up", kWallet, "Top-up button strategy",
          FunctionBff("TopUpStrategy", "featureFundsManagement.topUp.getTopUpButtonStrategy")),
    Query("user-access", kWallet, "Wallet/card access info",
          ProductBff("UserAccess", "expenses.balances.getUserAccess")),
    Query("card-access", kWallet, "Has card access?",
          ProductBff("CardAccess", "expenses.expenseView.getHasCardAccess")),

    // Cash Management
    Query("cash", kCash, "Cash management overview",
          FunctionBff("CashManagementOverview", "cashManagement.overviewTab.getOverviewTab")),
    Query("cash-breakdown", kCash, "Main account breakdown",
          FunctionBff("CashManagementBreakdown",
                      "cashManagement.mainAccountBreakdown.getMainAccountBreakdown")),
    Query("cash-screen", kCash, "Cash management screen",
          FunctionBff("CashManagementScreen",
                      "cashManagement.cashManagementScreen.getCashManagementScreen")),
    Query("cash-nav", kCash, "Cash management navigation",
          FunctionBff(
              "CashManagementNavigation",
              "cashManagement.cashManagementNavigationPanel.getCashManagementNavigationPanel")),
    QueryWithArg(
        "sub-wallet", "<wallet-id>", kCash, "Sub-wallet details",
        FunctionBff("SubWalletDetails",
                    "featureCashManagement.subWalletDetailsDrawer.getSubWalletContextDetails",
                    InputOf(ArgMember("walletId")))),
    Query("bank-transfer", kCash, "Bank transfer info",
          FunctionBff("BankTransferData", "featureCashManagement.bankTransferModal.getData")),
    Query("top-up-data", kCash, "Top-up data",
          FunctionBff("TopUpData", "featureCashManagement.useHandleTopUp.getData")),

    // Export
    Query("export-queue", kExport, "Export queue stats",
          FunctionBff("ExportQueue", "exportV2.exportQueueStats")),
    Query("export-table", kExport, "Export table data",
          FunctionBff("ExportTable", "exportV2.exportTableData")),
    Query("export-status", kExport, "Async export status",
          FunctionBff(
              "ExportStatus", "exportV2.asyncExport.asyncExportStatus",
              InputOf({"shouldUseExportDispatcher", "false"}, {"shouldUseExportApiV3", "false"}))),
    Query("export-context", kExport, "Export context",
          FunctionBff("ExportContext", "exportV2.asyncExport.asyncExportContext")),
    Query("export-validation", kExport, "Export validation results",
          FunctionBff("ExportValidation", "exportV2.exportValidation.getExportValidationResult")),
    Query("export-reports", kExport, "Report table data",
          FunctionBff("ExportReports", "exportV2.reportTableData")),
    Query("export-filters", kExport, "Employee filter list",
          FunctionBff("ExportFilters", "exportV2.filters.employeeFilterList",
                      InputOf({"limit", "100"}))),
    Query("export-categories-tax", kExport, "Categories & tax codes for export",
          FunctionBff("ExportCategoriesAndTaxCodes", "exportV2.categoriesAndTaxCodesInfo")),
    Query("export-actions", kExport, "Export actions",
          FunctionBff("ExportActions", "exportV2.exportActionsExpenses")),
    Query("export-customiser", kExport, "Table customiser data",
          FunctionBff("ExportCustomiser", "exportV2.exportTableCustomiserData")),
    Query("export-filter-stats", kExport, "Filter statistics",
          FunctionBff("ExportFilterStats", "exportV2.filterStats")),
    Query("latest-report", kExport, "Latest async report export",
          FunctionBff("LatestReportExport",
                      "exportV2.asyncReportExport.getLatestAsyncReportExportJob")),

    // Entitlements & Billing
    Query("entitlements", kBilling, "Company entitlements (REST)",
          RestGet("Entitlements", "/rest/v1/entitlement/entitlements/{companyID}")),
    Query(
        "entitlements-limits", kBilling, "Entitlement limits (BFF)",
        FunctionBff("EntitlementsLimits", "entitlement.companyEntitlements.getEntitlementsLimits")),
    Query("subscription", kBilling, "Current subscription",
          FunctionBff("Subscription", "paywall.subscriptions.getCompanySubscription")),
    Query("paywall", kBilling, "Paywall status",
          FunctionBff("PaywallStatus", "paywall.paywallStatus.getData")),
    Query("plan-status", kBilling, "Company plan status",
          FunctionBff("CompanyPlanStatus", "paywall.paywallStatus.getCompanyStatus")),
    Query("credit", kBilling, "Credit/reserve eligibility",
          RestGet(
              "CreditEligibility",
              "/rest/v1/credit-portfolio/companies/{companyID}/eligibility/product/kivo-reserve")),
    Query("overdraft", kBilling, "Overdraft information",
          FunctionBff("OverdraftInfo", "paywall.overdraft.getOverdraftInformation")),
    Query("downgrade-eligible", kBilling, "Eligible for downgrade?",
          FunctionBff("DowngradeEligible", "paywall.endTrial.getIsEligibleForDowngrade")),
    Query("user-count", kBilling, "Number of users",
          FunctionBff("UserCount", "numberOfUsers.numberOfUsers.get")),

    // Reviews
    Query("reviews", kReviews, "Reviewer configuration",
          FunctionBff("ReviewerConfig", "featureReviews.reviewerConfig.getReviewerConfig")),
    QueryWithArg(
        "review-block", "<expense-id>", kReviews, "Review block details",
        FunctionBff("ReviewBlockDetails", "featureReviews.reviewBlock.getReviewBlockDetails",
                    InputOf(ArgMember("expenseId")))),
    QueryWithArg("reviewer-options", "<exp-id>", kReviews, "Available reviewers for expense",
                 ProductBff("ReviewerOptions", "featureReviews.reviewersList.getEmployeeOptions",
                            InputOf(ArgMember("expenseId"))),
                 "usage: kivo reviewer-options <expense-id>"),

    // Status & Misc
    Query("todo", kStatus, "To-do list stats",
          FunctionBff("TodoStats", "expenses.toDoList.getOnToDoListStats")),
    Query("stats", kStatus, "Employee expense stats",
          FunctionBff("EmployeeStats", "featureExpenses.employeeStats.getEmployeeStats")),
    Query("kyc", kStatus, "KYC status",
          ProductBff("KYCStatus", "featureKyc.kycStatus.getKycStatus")),
    Query("odd-banner", kStatus, "ODD (ongoing due diligence) data",
          FunctionBff("OddBannerData", "featureKyc.oddBanner.getOddBannerData")),
    Query("onboarding", kStatus, "Company onboarding status",
          ProductBff("OnboardingStatus",
                     "featureOnboarding.companyOnboarding.getCompanyOnboardingStatus")),
    Query("storebox", kStatus, "Storebox info", RestGet("Storebox", "/rest/v1/storage/storebox")),
    Query("reimbursements", kStatus, "Reimbursements enabled?",
          FunctionBff("ReimbursementsEnabled",
                      "featureReimbursements.reimbursementsEnablement.getIsReimbursementsEnabled")),
    Query("submission-rules", kStatus, "Submission requirements",
          FunctionBff("SubmissionRequirements",
                      "submissionRequirements.submissionRequirements.getSubmissionRequirements")),
    Query("admin-consent", kStatus, "Trusted beneficiaries consent",
          ProductBff("AdminConsent", "adminConsent.hasTrustedBeneficiariesConsent")),
    Query("status", kStatus, "Kivo platform status", {"KivoStatus", T::kStatus, "", kNoInput}),

    // Integrations
    Query("integrations", kIntegrations, "Integration provisioning status",
          FunctionBff("IntegrationStatus",
                      "settingsIntegrations.addProvisionedMember.getIntegrationStatus")),
    Query("saml", kIntegrations, "SAML/SSO configuration",
          ProductBff("SAMLConfig", "settingsIntegrations.samlConfig.getSamlConfig")),
    Query("saml-providers", kIntegrations, "Available SAML providers",
          ProductBff("SAMLProviders", "settingsIntegrations.samlConfig.getSamlProviders")),
    Query("sso-entitled", kIntegrations, "Entitled to SAML SSO?",
          ProductBff("SSOEntitled", "settingsIntegrations.samlConfig.isEntitledToSamlSso")),
    Query("social-login", kIntegrations, "Social login enabled?",
          ProductBff("SocialLoginEnabled",
                     "settingsIntegrations.samlConfig.getIsSocialLoginEnabled")),
    Query("team-sync", kIntegrations, "Team sync installed app",
          FunctionBff("TeamSyncApp", "settingsIntegrations.teamSyncUp.getInstalledApplication")),
    Query("installed-people-app", kIntegrations, "Installed people management app",
          ProductBff(
              "InstalledPeopleApp",
              "settingsIntegrations.peopleManagement.getPeopleManagementInstalledApplication")),
    Query("travelperk", kIntegrations, "TravelPerk integration status",
          RestGet("TravelPerkStatus", "/travelperk/checkStatus")),
    Query("people-apps", kIntegrations, "People management apps",
          ProductBff("PeopleManagementApps",
                     "settingsIntegrations.peopleManagement.getPeopleManagementApplications")),

    // Settings (more)
    Query("admin-check", kSettingsMore, "Is limited admin?",
          FunctionBff("IsLimitedAdmin", "settings.landing.getIsLimitedAdmin")),

    // Budgets
    Query("budgets", kBudgets, "Budget access check",
          FunctionBff("BudgetAccess", "budgets.tagBudgetsAuth.getHasAccessToBudgets")),
    Query("budget-permissions", kBudgets, "Budget user permissions",
          FunctionBff("BudgetPermissions", "budgets.tagBudgetDetails.getUserPermissions")),

    // Navigation
    Query("nav", kNavigation, "Navigation data (sections user has access to)",
          FunctionBff("NavigationData", "navigation.getNavigationData",
                      InputOf({"isPartnerPortal", "false"}))),

    // Generic
    QueryWithArg("get", "<path>", kGeneric, "GET any REST API path",
                 {"Get", T::kAnyGet, "", kNoInput}),
    Command{"bff",
            kGeneric,
            "<procedure> [json]",
            "Call any BFF tRPC procedure",
            ArgRule::kProcedure,
            "usage: kivo bff <procedure> [json-input]",
            nullptr,
            {"BFF", T::kAnyBff, "", kNoInput}},

    // Meta
    Plain("version", kMeta, "Show version", CmdVersion),
    Plain("update", kMeta, "Update to latest version", CmdUpdate),

    // Accepted but not listed.
    Plain("-h", "", "", CmdHelp),
    Plain("--help", "", "", CmdHelp),
    Plain("help", "", "", CmdHelp),
    Plain("-v", "", "", CmdVersion),
    Plain("--version", "", "", CmdVersion),
    Query("entity-name", "", "", FunctionBff("EntityName", "navigation.getEntityName")),
};

}  // namespace

// The order comes from kSectionOrder alone, whatever the order of the rows in the table. The empty
// section of the unlisted rows is not among the entries, so a caller that walks this span and
// matches rows against it skips them without a special case.
std::span<const std::string_view> Sections() { return kSectionOrder; }

// The span includes the unlisted rows, such as `-h` and `entity-name`. A caller that shows or
// counts commands has to filter on the section itself, as UsageText does by comparing each row
// with a heading. Aliases appear as rows of their own, so one action can turn up more than once.
std::span<const Command> Commands() { return kCommands; }

// Scans the table from the top and compares whole names, with case and leading dashes included.
// `expense` does not stop at the earlier `expenses` row, `Me` finds nothing, and `help` and
// `--help` are found as separate rows. An empty name also finds nothing, because no row has one.
// The result points into the static table: the caller does not own it and must check it for null
// before use.
const Command* FindCommand(std::string_view name) {
  for (const Command& c : kCommands) {
    // The loop variable has to be a reference. Its address is returned, and with a copy per step
    // that address would refer to an object that is gone once the function returns.
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Builds the message for a command whose argument is missing. Text stored in the row wins, which
// lets the error differ from the help screen: `bff` is listed with `[json]`, but its error says
// `[json-input]`. Otherwise the message is put together from the row, so `card` gives "usage: kivo
// card <card-id>". Only text is returned; printing it or wrapping it in an error is left to the
// caller.
std::string Usage(const Command& command) {
  if (!command.usage.empty()) return std::string(command.usage);
  // The space before the placeholder is added unconditionally, so this form suits rows that have
  // one. The views are converted to strings first because, up to C++23, `+` does not join a
  // std::string and a std::string_view.
  return "usage: kivo " + std::string(command.name) + " " + std::string(command.placeholder);
}

// Tells fixed operations apart from commands that run by themselves or let the user name the
// endpoint. The section plays no part, so the unlisted `entity-name` counts as a query just like
// the listed `me`. The two generic targets are excluded by name, which means that a row with a
// newly added target counts as a query unless this test is extended.
bool IsQuery(const Command& command) {
  // The action pointer has to be tested as well as the target, since a plain row still holds a
  // default operation whose target says nothing about it. Traced through: `version` has an action
  // and gives false at once; `get` has none but its target is kAnyGet, so it gives false;
  // `search-expenses` has none and its target is kRestPost, so it gives true.
  return command.plain == nullptr && command.op.target != client::Target::kAnyGet &&
         command.op.target != client::Target::kAnyBff;
}

}  // namespace kivo::cli
