// The web app and the auth server, as far as a browser sign-in needs them.
// The sign-in page shows the demo user's e-mail and password (this is a
// sandbox: there is nothing to protect) and posts them to /sign-in, which
// opens a session, sets the session cookie (HttpOnly, SameSite=Lax) and
// moves on to /expenses. A signed-in page stores the company ID in local
// storage, where the web app keeps it. The auth server lives on another
// origin of the same host, so the page reaches it with CORS: only the web
// app's own origin is allowed to send credentials.
#include <httplib.h>

#include "sandbox/routes.h"

namespace kivo::sandbox {
namespace {

// Replaces the characters that could end a text or a quoted attribute value, so the result fits
// both places the sign-in page puts it: between tags and inside value="...". For example, a"b
// becomes a&quot;b. Other bytes, UTF-8 sequences among them, pass through unchanged.
std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Both arguments go in as they are, since the body is markup; callers must escape the values they
// put into it.
std::string page(std::string_view title, std::string_view body) {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
         std::string(title) +
         "</title><style>body{font-family:sans-serif;max-width:36em;margin:3em auto;}"
         "code{background:#eee;padding:0 .3em}</style></head><body>\n" +
         std::string(body) + "\n</body></html>\n";
}

// A missing cookie comes back as "", which is not the ID of an open session, so it needs no check
// of its own.
bool signedIn(const Context& context, const httplib::Request& req) {
  return context.sessions->IsOpen(CookieValue(req.get_header_value("Cookie"), kSessionCookie));
}

void signInPage(const Context& context, const httplib::Request&, httplib::Response& res) {
  const DemoUser& user = context.data->User();
  std::string body =
      "<h1>Kivo sandbox: sign in</h1>\n"
      "<p>Demo user: <code>" +
      htmlEscape(user.email) + "</code>, password <code>" + htmlEscape(user.password) +
      "</code></p>\n"
      "<form method=\"post\" action=\"/sign-in\">\n"
      "<p><label>E-mail <input name=\"email\" type=\"email\" value=\"" +
      htmlEscape(user.email) +
      "\"></label></p>\n"
      "<p><label>Password <input name=\"password\" type=\"password\" value=\"" +
      htmlEscape(user.password) +
      "\"></label></p>\n"
      "<p><button type=\"submit\">Sign in</button></p>\n</form>";
  // The script has to follow the form: it runs as soon as it is read, and document.forms[0] must
  // exist by then. It submits the values already filled in above.
  if (context.autoSignIn) body += "\n<script>document.forms[0].submit();</script>";
  res.set_content(page("Kivo sandbox: sign in", body), "text/html; charset=utf-8");
}

void signIn(const Context& context, const httplib::Request& req, httplib::Response& res) {
  const DemoUser& user = context.data->User();
  // A field the form did not send reads as "" and is compared like a wrong one.
  if (req.get_param_value("email") != user.email ||
      req.get_param_value("password") != user.password) {
    res.status = 401;
    res.set_content(page("Kivo sandbox: sign in",
                         "<p>Wrong e-mail or password. <a href=\"/\">Try again</a></p>"),
                    "text/html; charset=utf-8");
    return;
  }
  auto session = context.sessions->Open();
  if (!session) {
    res.status = 500;
    res.set_content(page("Kivo sandbox", "<p>" + htmlEscape(session.error().Message()) + "</p>"),
                    "text/html; charset=utf-8");
    return;
  }
  // With no expiry the cookie lasts as long as the browser session. Cookies are not kept apart by
  // port, so one set here also reaches the auth server on the same host.
  res.set_header("Set-Cookie",
                 std::string(kSessionCookie) + "=" + *session + "; Path=/; HttpOnly; SameSite=Lax");
  // 303 makes the browser fetch the next page with GET, so reloading it does not post the password
  // again.
  res.set_redirect("/expenses", 303);
}

void signedInPage(const Context& context, const httplib::Request& req, httplib::Response& res) {
  // The "/" handler makes the same check in the opposite sense, so the two redirects do not send a
  // browser round in circles while its session stays as it is.
  if (!signedIn(context, req)) {
    res.set_redirect("/", 303);
    return;
  }
  const DemoUser& user = context.data->User();
  // The company ID is escaped for the visible text but handed to StoreCompanyIDScript as it is,
  // because browsers do not decode character references inside a script element.
  std::string body = "<h1>Expenses</h1>\n<p>Signed in as " + htmlEscape(user.email) + " at " +
                     htmlEscape(context.data->CompanyID()) +
                     ". You can go back to the terminal.</p>\n"
                     "<script>" +
                     StoreCompanyIDScript(context.data->CompanyID()) + "</script>";
  res.set_content(page("Kivo sandbox: expenses", body), "text/html; charset=utf-8");
}

void sendJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

}  // namespace

// Each handler captures its own copy of the context, so it does not depend on the caller's object
// after registration.
void AddWebApp(httplib::Server& server, const Context& context) {
  server.Get("/", [context](const httplib::Request& req, httplib::Response& res) {
    if (signedIn(context, req)) return res.set_redirect("/expenses", 303);
    signInPage(context, req, res);
  });
  server.Post("/sign-in", [context](const httplib::Request& req, httplib::Response& res) {
    signIn(context, req, res);
  });
  server.Get("/expenses", [context](const httplib::Request& req, httplib::Response& res) {
    signedInPage(context, req, res);
  });
}

void AddAuthServer(httplib::Server& server, const Context& context) {
  // The pattern matches every path, so a preflight request is answered whichever endpoint it asks
  // about.
  server.Options(".*", [context](const httplib::Request& req, httplib::Response& res) {
    AnswerPreflight(req, res, context.endpoints.webAppOrigin);
  });
  server.Post("/session/refresh", [context](const httplib::Request& req, httplib::Response& res) {
    // Comes before the session check so that the 401 reply goes through it too: a browser hides a
    // cross-origin reply from the page when the CORS headers are missing.
    AllowCredentials(req, res, context.endpoints.webAppOrigin);
    if (!signedIn(context, req)) return sendJson(res, 401, R"({"message":"not signed in"})");
    sendJson(res, 200, R"({"refreshed":true})");
  });
  server.Get("/sca/session", [context](const httplib::Request& req, httplib::Response& res) {
    AllowCredentials(req, res, context.endpoints.webAppOrigin);
    // A null webLoginFaults withholds nothing. The faults are asked before the session check, so a
    // request that ends in 401 has consulted them as well.
    bool withheld = context.webLoginFaults != nullptr && context.webLoginFaults->WithholdToken();
    if (!signedIn(context, req)) return sendJson(res, 401, R"({"message":"not signed in"})");
    // The session is good but the token is left out, which the page sees as a 200 without
    // accessToken, not as the 401 above.
    if (withheld) return sendJson(res, 200, "{}");
    const DemoUser& user = context.data->User();
    // Read once, so that the two times in the token lie exactly kTokenSeconds apart.
    int64_t now = context.now();
    std::string token = context.signer->Sign(
        {user.userID, user.email, context.data->CompanyID(), now, now + kTokenSeconds});
    sendJson(res, 200, "{\"accessToken\":\"" + token + "\"}");
  });
}

}  // namespace kivo::sandbox
