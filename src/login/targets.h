// The browser's DevTools target list (tabs, workers, ...) and the two
// questions the login asks of it: which service page to drive, and whether
// the user has signed in to the web app yet. All of it is best-effort:
// every failure reads as an empty list.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::login {

// One entry of the target list. A field that is missing, null or not text
// in the browser's JSON stays empty.
struct CdpTarget {
  std::string webSocketDebuggerUrl;  // the target's DevTools WebSocket address
  std::string url;                   // the address the target shows
  std::string type;                  // "page" for a tab
};

// Path fragments whose presence in a web-app page's URL means that the
// user is signed in, in the order they are tried.
inline constexpr std::string_view kLoggedInPaths[] = {
    "/expenses", "/people",       "/settings", "/wallet",   "/cash-management", "/cards",
    "/export",   "/vendor-cards", "/budgets",  "/invoices", "/get-started",     "/reimbursements",
};

// How long the browser is given to answer for its target list: it answers
// on loopback at once or not at all.
inline constexpr std::chrono::milliseconds kTargetListWait{2000};

// Decodes a target-list body: the first JSON value of `body`, when it is an
// array; anything else gives an empty list. Entries that are not objects
// give targets with empty fields.
std::vector<CdpTarget> ParseTargets(std::string_view body);

// GETs http://127.0.0.1:<debugPort>/json with no headers of our own and
// decodes it, whatever the status. Gives up after `wait`, so a hung
// endpoint reads as an empty list; so do a refused connection and a body
// that is not a target array.
std::vector<CdpTarget> GetKivoTargets(std::string_view debugPort,
                                      std::chrono::milliseconds wait = kTargetListWait);

// The WebSocket address of the first target, in list order, of type "page"
// with a non-empty address whose URL's host is `siteDomain` or one of its
// subdomains; empty when none. The page chosen runs the token script, so a
// page that merely mentions the domain somewhere in its URL never counts.
// The list is fetched with GetKivoTargets and `wait`.
std::string FindKivoTarget(std::string_view debugPort, std::string_view siteDomain,
                           std::chrono::milliseconds wait = kTargetListWait);

// True when a target of type "page" has a URL that contains the authority of
// `webAppOrigin` followed by "/" and also contains one of kLoggedInPaths
// (plain case-sensitive substring tests on the whole URL).
// The list is fetched with GetKivoTargets and `wait`.
bool IsKivoLoggedIn(std::string_view debugPort, std::string_view webAppOrigin,
                    std::chrono::milliseconds wait = kTargetListWait);

}  // namespace kivo::login
