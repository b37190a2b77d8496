#include "cli/commands.h"

#include "cli/account.h"
#include "cli/help.h"

namespace kivo::cli {
namespace {

using client::ArgMember;
using client::InputOf;
using client::kEmptyObject;
using client::kNoInput;
using client::Operation;
using T = client::Target;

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

// A command without argument.
constexpr Command Q(std::string_view name, std::string_view section, std::string_view help,
                    Operation op) {
  return Command{name, section, "", help, ArgRule::kNone, "", nullptr, op};
}

// A command with one required argument.
constexpr Command QA(std::string_view name, std::string_view placeholder, std::string_view section,
                     std::string_view help, std::string_view usage, Operation op) {
  return Command{name, section, placeholder, help, ArgRule::kRequired, usage, nullptr, op};
}

// A plain action.
constexpr Command P(std::string_view name, std::string_view section, std::string_view help,
                    PlainAction action) {
  return Command{name, section, "", help, ArgRule::kNone, "", action, {}};
}

constexpr Operation Rest(std::string_view name, std::string_view path) {
  return {name, T::kRestGet, path, kNoInput};
}
constexpr Operation Fn(std::string_view name, std::string_view procedure,
                       client::InputSpec input = kNoInput) {
  return {name, T::kFunctionBff, procedure, input};
}
constexpr Operation Prod(std::string_view name, std::string_view procedure,
                         client::InputSpec input = kNoInput) {
  return {name, T::kProductBff, procedure, input};
}

// clang-format off
const Command kCommands[] = {
    // Auth
    P("login", kAuth, "Log in to Kivo via browser", CmdLogin),
    P("logout", kAuth, "Remove stored credentials", CmdLogout),
    P("whoami", kAuth, "Show logged-in user summary", CmdWhoami),

    // User & Company
    Q("me", kUser, "Current user info (REST)", Rest("Me", "/rest/v1/user")),
    Q("user", kUser, "Current user info (BFF, richer)", Prod("UserBFF", "user.userProvider.getUser")),
    Q("company", kUser, "Company info", Rest("Company", "/rest/v1/companies/{companyID}")),
    Q("company-v2", kUser, "Company info (v2)", Rest("CompanyV2", "/rest/v2/companies/{companyID}")),
    Q("settings", kUser, "Company settings",
      Rest("CompanySettings", "/rest/v1/companies/{companyID}/settings")),
    Q("member-settings", kUser, "Member-level settings",
      Rest("MemberSettings", "/rest/v1/companies/{companyID}/settings/member")),

    // Expenses
    Q("expenses", kExpenses, "List all expenses",
      Rest("Expenses", "/rest/v1/companies/{companyID}/expenses")),
    QA("expense", "<id>", kExpenses, "Get expense by ID (REST)", "usage: kivo expense <id>",
       Rest("Expense", "/rest/v1/expenses/{id}")),
    QA("expense-details", "<id>", kExpenses, "Get expense details (BFF, richer)",
       "usage: kivo expense-details <id>",
       Fn("ExpenseDetails", "featureExpenseDetails.expenseDetails.getExpenseDetails",
          InputOf(ArgMember("expenseId")))),
    QA("expense-card", "<id>", kExpenses, "Card details for expense", "usage: kivo expense-card <id>",
       Fn("ExpenseCardDetails", "featureExpenseDetails.expenseCardDetails.getExpenseCardDetails",
          InputOf(ArgMember("expenseId")))),
    QA("expense-receipts", "<id>", kExpenses, "Receipt IDs for expense",
       "usage: kivo expense-receipts <id>",
       Fn("ExpenseReceipts", "featureExpenses.receipts.getExpenseReceiptIds",
          InputOf(ArgMember("expenseId")))),
    QA("expense-activity", "<id>", kExpenses, "Activity log for expense",
       "usage: kivo expense-activity <id>",
       Fn("ExpenseActivities", "expenseActivitySection.getGroupedExpenseActivities",
          InputOf(ArgMember("expenseId")))),
    QA("expense-review", "<id>", kExpenses, "Review status for expense",
       "usage: kivo expense-review <id>",
       Fn("ExpenseReviewDetails", "featureExpenses.expenseReviewCallout.getReviewDetails",
          InputOf(ArgMember("expenseId")))),
    QA("receipt", "<expense-id>", kExpenses, "Get receipt data", "usage: kivo receipt <expense-id>",
       Fn("Receipt", "featureExpenses.receipts.getReceipt", InputOf(ArgMember("expenseId")))),
    Command{"search-expenses", kExpenses, "[json]", "Search expenses with filters",
            ArgRule::kJsonWords, "", nullptr,
            {"SearchExpenses", T::kRestPost, "/rest/v1/companies/{companyID}/expenses", kNoInput}},
    Q("expense-filters", kExpenses, "Available filter data",
      Fn("ExpenseFilterData", "featureExpenses.expenseDetails.getMoreFilterData")),
    Q("expense-team-options", kExpenses, "Team options for expenses",
      Fn("ExpenseTeamOptions", "featureExpenseDetails.expenseEditors.getTeamOptions")),
    Q("expense-acct-categories", kExpenses, "Accounting categories for expenses",
      Fn("ExpenseAccountingCategories", "featureExpenseDetails.categoryEditor.getAccountingCategories")),
    Q("search-status", kExpenses, "Expense search status",
      Fn("ExpenseSearchStatus", "featureExpenses.fetch.getExpenseSearchStatus")),
    Q("fetch-integration", kExpenses, "Fetch integration info",
      Fn("FetchIntegration", "featureExpenses.fetch.getFetchIntegration")),

    // Teams & People
    Q("teams", kPeople, "List teams (REST)", Rest("Teams", "/rest/v1/teams")),
    Q("people", kPeople, "List employees (BFF)", Prod("People", "people.employeeTable.getEmployees")),
    QA("person", "<employee-id>", kPeople, "Employee details", "usage: kivo person <employee-id>",
       Fn("PersonDetails", "people.employeeTable.getRowData", InputOf(ArgMember("employeeId")))),
    Q("people-download", kPeople, "People download info",
      Fn("PeopleDownloadInfo", "people.downloadPeople.getPeopleDownloadInfo")),

    // Cards
    Q("cards", kCards, "List vendor cards",
      Fn("VendorCards", "vendorCards.vendorCardsList.getCardsList", kEmptyObject)),
    QA("card", "<card-id>", kCards, "Vendor card details", "usage: kivo card <card-id>",
       Fn("VendorCardDetails", "featureVendorCards.vendorCardDrawer.drawerDetails",
          InputOf(ArgMember("cardId")))),
    Q("cards-config", kCards, "Cards configuration",
      Fn("CardsConfig", "featureCards.useCompanyCardsConfig.getConfig")),
    Q("total-cards", kCards, "Total vendor card count",
      Fn("TotalVendorCards", "featureVendorCards.vendorCardDrawer.getTotalVendorCards")),
    Q("inactive-cards", kCards, "Inactive cards",
      Fn("InactiveCards", "featureSpendActivation.vendorCardActivation.getInactiveCards")),
    Q("recurring-vendors", kCards, "Recurring vendor list",
      Fn("RecurringVendors", "featureSpendActivation.vendorCardTemplateList.getRecurringVendorList")),
    QA("unlinked-cards", "<emp-id>", kCards, "Storebox unlinked cards",
       "usage: kivo unlinked-cards <employee-id>",
       Fn("UnlinkedCards", "featureIntegrations.storebox.getUnlinkedCards",
          InputOf(ArgMember("employeeId")))),
    Q("card-requests", kCards, "Vendor card requests",
      Fn("CardRequests", "featureRequests.vendorCardBanner.requestsDetails")),

    // Tags & Categories
    Q("tags", kTags, "Tag groups (REST)", Rest("TagGroups", "/rest/v1/tagGroups")),
    Q("categories", kTags, "Account categories (REST)",
      Rest("AccountCategories", "/rest/v1/companies/{companyID}/account-categories")),
    Q("tax-codes", kTags, "Tax codes (REST)",
      Rest("TaxCodes", "/rest/v1/companies/{companyID}/tax-codes")),

    // Accounting
    Q("accounts", kAccounting, "Chart of accounts (REST)",
      Rest("AccountingAccounts", "/rest/v1/companies/{companyID}/accounting/accounts")),
    Q("chart-of-accounts", kAccounting, "Chart of accounts (BFF)",
      Fn("ChartOfAccounts", "accounting.chartOfAccounts.getChartOfAccounts")),
    Q("accounting-status", kAccounting, "Accounting integration status",
      Rest("AccountingStatus", "/rest/v1/companies/{companyID}/accounting/status")),
    Q("accounting-categories", kAccounting, "Accounting categories (BFF)",
      Fn("AccountingCategories", "accountingSettings.categoryGroups.getCategories")),
    Q("accounting-tags", kAccounting, "Accounting tag groups (BFF)",
      Fn("AccountingTagGroups", "accountingSettings.accountingSetup.configurationSettings.getTagGroups")),
    Q("accounting-tax-codes", kAccounting, "Tax codes (BFF accounting settings)",
      Fn("AccountingTaxCodes", "accountingSettings.taxCodes.getTaxCodes")),
    Q("cashbooks", kAccounting, "Accounting cashbooks",
      Rest("AccountingCashbooks", "/rest/v1/companies/{companyID}/accounting/cashbooks")),
    Q("billy-check", kAccounting, "Billy accounting check",
      Rest("AccountingBillyCheck", "/rest/v1/companies/{companyID}/accounting/billy/check")),
    Q("vendor-tagging", kAccounting, "Vendor tagging enabled?",
      Fn("VendorTaggingEnabled",
         "accountingSettings.accountingSetup.externalSetup.getVendorTaggingEnablement")),
    Q("has-vendors", kAccounting, "Has vendors list?",
      Fn("HasVendorsList", "accountingSettings.accountingSetup.externalSetup.hasVendorsList")),
    Q("has-categories", kAccounting, "Has categories?",
      Fn("HasCategories", "accountingSettings.accountingSetup.configurationSettings.getHasCategories")),
    Q("accounting-error", kAccounting, "Accounting system error message",
      Fn("AccountingSystemError", "exportV2.accountingSystemStatus.getAccountingSystemErrorMessage")),
    Q("vat-status", kAccounting, "VAT automation status",
      Fn("VATAutomationStatus", "exportV2.splittableDetails.getVatAutomationStatus")),
    Q("vat-split", kAccounting, "VAT split automation details",
      Fn("VATSplitDetails", "featureAutomation.autoVatSplit.useExtendedExpenseAutomationsDetails")),

    // Wallet & Balance
    Q("balance", kWallet, "Wallet balance",
      Fn("WalletBalance", "featureFundsManagement.utils.getWalletBalance")),
    Q("spend-limits", kWallet, "Card spend limits",
      Fn("SpendLimits", "expenses.cardBalance.getSpendLimits")),
    Q("top-up", kWallet, "Top-up button strategy",
      Fn("TopUpStrategy", "featureFundsManagement.topUp.getTopUpButtonStrategy")),
    Q("user-access", kWallet, "Wallet/card access info",
      Prod("UserAccess", "expenses.balances.getUserAccess")),
    Q("card-access", kWallet, "Has card access?",
      Prod("CardAccess", "expenses.expenseView.getHasCardAccess")),

    // Cash Management
    Q("cash", kCash, "Cash management overview",
      Fn("CashManagementOverview", "cashManagement.overviewTab.getOverviewTab")),
    Q("cash-breakdown", kCash, "Main account breakdown",
      Fn("CashManagementBreakdown", "cashManagement.mainAccountBreakdown.getMainAccountBreakdown")),
    Q("cash-screen", kCash, "Cash management screen",
      Fn("CashManagementScreen", "cashManagement.cashManagementScreen.getCashManagementScreen")),
    Q("cash-nav", kCash, "Cash management navigation",
      Fn("CashManagementNavigation",
         "cashManagement.cashManagementNavigationPanel.getCashManagementNavigationPanel")),
    QA("sub-wallet", "<wallet-id>", kCash, "Sub-wallet details", "usage: kivo sub-wallet <wallet-id>",
       Fn("SubWalletDetails", "featureCashManagement.subWalletDetailsDrawer.getSubWalletContextDetails",
          InputOf(ArgMember("walletId")))),
    Q("bank-transfer", kCash, "Bank transfer info",
      Fn("BankTransferData", "featureCashManagement.bankTransferModal.getData")),
    Q("top-up-data", kCash, "Top-up data", Fn("TopUpData", "featureCashManagement.useHandleTopUp.getData")),

    // Export
    Q("export-queue", kExport, "Export queue stats", Fn("ExportQueue", "exportV2.exportQueueStats")),
    Q("export-table", kExport, "Export table data", Fn("ExportTable", "exportV2.exportTableData")),
    Q("export-status", kExport, "Async export status",
      Fn("ExportStatus", "exportV2.asyncExport.asyncExportStatus",
         InputOf({"shouldUseExportDispatcher", "false"}, {"shouldUseExportApiV3", "false"}))),
    Q("export-context", kExport, "Export context",
      Fn("ExportContext", "exportV2.asyncExport.asyncExportContext")),
    Q("export-validation", kExport, "Export validation results",
      Fn("ExportValidation", "exportV2.exportValidation.getExportValidationResult")),
    Q("export-reports", kExport, "Report table data", Fn("ExportReports", "exportV2.reportTableData")),
    Q("export-filters", kExport, "Employee filter list",
      Fn("ExportFilters", "exportV2.filters.employeeFilterList", InputOf({"limit", "100"}))),
    Q("export-categories-tax", kExport, "Categories & tax codes for export",
      Fn("ExportCategoriesAndTaxCodes", "exportV2.categoriesAndTaxCodesInfo")),
    Q("export-actions", kExport, "Export actions",
      Fn("ExportActions", "exportV2.exportActionsExpenses")),
    Q("export-customiser", kExport, "Table customiser data",
      Fn("ExportCustomiser", "exportV2.exportTableCustomiserData")),
    Q("export-filter-stats", kExport, "Filter statistics",
      Fn("ExportFilterStats", "exportV2.filterStats")),
    Q("latest-report", kExport, "Latest async report export",
      Fn("LatestReportExport", "exportV2.asyncReportExport.getLatestAsyncReportExportJob")),

    // Entitlements & Billing
    Q("entitlements", kBilling, "Company entitlements (REST)",
      Rest("Entitlements", "/rest/v1/entitlement/entitlements/{companyID}")),
    Q("entitlements-limits", kBilling, "Entitlement limits (BFF)",
      Fn("EntitlementsLimits", "entitlement.companyEntitlements.getEntitlementsLimits")),
    Q("subscription", kBilling, "Current subscription",
      Fn("Subscription", "paywall.subscriptions.getCompanySubscription")),
    Q("paywall", kBilling, "Paywall status", Fn("PaywallStatus", "paywall.paywallStatus.getData")),
    Q("plan-status", kBilling, "Company plan status",
      Fn("CompanyPlanStatus", "paywall.paywallStatus.getCompanyStatus")),
    Q("credit", kBilling, "Credit/reserve eligibility",
      Rest("CreditEligibility",
           "/rest/v1/credit-portfolio/companies/{companyID}/eligibility/product/kivo-reserve")),
    Q("overdraft", kBilling, "Overdraft information",
      Fn("OverdraftInfo", "paywall.overdraft.getOverdraftInformation")),
    Q("downgrade-eligible", kBilling, "Eligible for downgrade?",
      Fn("DowngradeEligible", "paywall.endTrial.getIsEligibleForDowngrade")),
    Q("user-count", kBilling, "Number of users", Fn("UserCount", "numberOfUsers.numberOfUsers.get")),

    // Reviews
    Q("reviews", kReviews, "Reviewer configuration",
      Fn("ReviewerConfig", "featureReviews.reviewerConfig.getReviewerConfig")),
    QA("review-block", "<expense-id>", kReviews, "Review block details",
       "usage: kivo review-block <expense-id>",
       Fn("ReviewBlockDetails", "featureReviews.reviewBlock.getReviewBlockDetails",
          InputOf(ArgMember("expenseId")))),
    QA("reviewer-options", "<exp-id>", kReviews, "Available reviewers for expense",
       "usage: kivo reviewer-options <expense-id>",
       Prod("ReviewerOptions", "featureReviews.reviewersList.getEmployeeOptions",
            InputOf(ArgMember("expenseId")))),

    // Status & Misc
    Q("todo", kStatus, "To-do list stats", Fn("TodoStats", "expenses.toDoList.getOnToDoListStats")),
    Q("stats", kStatus, "Employee expense stats",
      Fn("EmployeeStats", "featureExpenses.employeeStats.getEmployeeStats")),
    Q("kyc", kStatus, "KYC status", Prod("KYCStatus", "featureKyc.kycStatus.getKycStatus")),
    Q("odd-banner", kStatus, "ODD (ongoing due diligence) data",
      Fn("OddBannerData", "featureKyc.oddBanner.getOddBannerData")),
    Q("onboarding", kStatus, "Company onboarding status",
      Prod("OnboardingStatus", "featureOnboarding.companyOnboarding.getCompanyOnboardingStatus")),
    Q("storebox", kStatus, "Storebox info", Rest("Storebox", "/rest/v1/storage/storebox")),
    Q("reimbursements", kStatus, "Reimbursements enabled?",
      Fn("ReimbursementsEnabled",
         "featureReimbursements.reimbursementsEnablement.getIsReimbursementsEnabled")),
    Q("submission-rules", kStatus, "Submission requirements",
      Fn("SubmissionRequirements",
         "submissionRequirements.submissionRequirements.getSubmissionRequirements")),
    Q("admin-consent", kStatus, "Trusted beneficiaries consent",
      Prod("AdminConsent", "adminConsent.hasTrustedBeneficiariesConsent")),
    Q("status", kStatus, "Kivo platform status", {"KivoStatus", T::kStatus, "", kNoInput}),

    // Integrations
    Q("integrations", kIntegrations, "Integration provisioning status",
      Fn("IntegrationStatus", "settingsIntegrations.addProvisionedMember.getIntegrationStatus")),
    Q("saml", kIntegrations, "SAML/SSO configuration",
      Prod("SAMLConfig", "settingsIntegrations.samlConfig.getSamlConfig")),
    Q("saml-providers", kIntegrations, "Available SAML providers",
      Prod("SAMLProviders", "settingsIntegrations.samlConfig.getSamlProviders")),
    Q("sso-entitled", kIntegrations, "Entitled to SAML SSO?",
      Prod("SSOEntitled", "settingsIntegrations.samlConfig.isEntitledToSamlSso")),
    Q("social-login", kIntegrations, "Social login enabled?",
      Prod("SocialLoginEnabled", "settingsIntegrations.samlConfig.getIsSocialLoginEnabled")),
    Q("team-sync", kIntegrations, "Team sync installed app",
      Fn("TeamSyncApp", "settingsIntegrations.teamSyncUp.getInstalledApplication")),
    Q("installed-people-app", kIntegrations, "Installed people management app",
      Prod("InstalledPeopleApp",
           "settingsIntegrations.peopleManagement.getPeopleManagementInstalledApplication")),
    Q("travelperk", kIntegrations, "TravelPerk integration status",
      Rest("TravelPerkStatus", "/travelperk/checkStatus")),
    Q("people-apps", kIntegrations, "People management apps",
      Prod("PeopleManagementApps",
           "settingsIntegrations.peopleManagement.getPeopleManagementApplications")),

    // Settings (more)
    Q("admin-check", kSettingsMore, "Is limited admin?",
      Fn("IsLimitedAdmin", "settings.landing.getIsLimitedAdmin")),

    // Budgets
    Q("budgets", kBudgets, "Budget access check",
      Fn("BudgetAccess", "budgets.tagBudgetsAuth.getHasAccessToBudgets")),
    Q("budget-permissions", kBudgets, "Budget user permissions",
      Fn("BudgetPermissions", "budgets.tagBudgetDetails.getUserPermissions")),

    // Navigation
    Q("nav", kNavigation, "Navigation data (sections user has access to)",
      Fn("NavigationData", "navigation.getNavigationData", InputOf({"isPartnerPortal", "false"}))),

    // Generic
    QA("get", "<path>", kGeneric, "GET any REST API path", "usage: kivo get <path>",
       {"Get", T::kAnyGet, "", kNoInput}),
    Command{"bff", kGeneric, "<procedure> [json]", "Call any BFF tRPC procedure", ArgRule::kProcedure,
            "usage: kivo bff <procedure> [json-input]", nullptr, {"BFF", T::kAnyBff, "", kNoInput}},

    // Meta
    P("version", kMeta, "Show version", CmdVersion),
    P("update", kMeta, "Update to latest version", CmdUpdate),

    // Accepted but not listed.
    P("-h", "", "", CmdHelp),
    P("--help", "", "", CmdHelp),
    P("help", "", "", CmdHelp),
    P("-v", "", "", CmdVersion),
    P("--version", "", "", CmdVersion),
    Q("entity-name", "", "", Fn("EntityName", "navigation.getEntityName")),
};
// clang-format on

}  // namespace

std::span<const std::string_view> Sections() { return kSectionOrder; }

std::span<const Command> Commands() { return kCommands; }

const Command* FindCommand(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace kivo::cli
