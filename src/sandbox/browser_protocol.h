// What the web app's pages and the auth server share with the page script
// that kivo's login runs in the browser: the session cookie's name, where
// the web app keeps the company ID, and the CORS answer that lets the page
// call the auth server (another origin) with its cookies. Used by the
// sandbox and by the tests' fake web app alike.
#pragma once

#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace kivo::sandbox {

inline constexpr std::string_view kSessionCookie = "kivo_session";
// The local-storage key of the company ID on the web app's origin.
inline constexpr std::string_view kCompanyIDKey = "@kivo/companyId";

// JavaScript that stores `companyID` under kCompanyIDKey.
std::string StoreCompanyIDScript(std::string_view companyID);

// Lets `webAppOrigin` read the reply with credentials, when the request
// comes from there ("Vary: Origin" always): a credentialed CORS answer
// must name one origin and must never echo an arbitrary one.
void AllowCredentials(const httplib::Request& req, httplib::Response& res,
                      std::string_view webAppOrigin);

// The answer to a CORS preflight (OPTIONS) for GET and POST.
void AnswerPreflight(const httplib::Request& req, httplib::Response& res,
                     std::string_view webAppOrigin);

}  // namespace kivo::sandbox
