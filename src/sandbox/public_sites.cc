// The servers that need no sign-in (the root domain's home page, the status
// page summary and the download site), and the catch-all routing of the APIs.
#include <httplib.h>

#include "sandbox/routes.h"

namespace kivo::sandbox {

void ServeEveryPath(httplib::Server& server, const Context& context, Handler handle) {
  auto handler = [context, handle](const httplib::Request& req, httplib::Response& res) {
    handle(context, req, res);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
}

void AddSite(httplib::Server& server, const Context& context) {
  std::string webApp = context.endpoints.webAppOrigin;
  server.Get("/", [webApp](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!doctype html>\n<title>Kivo sandbox</title>\n<p>Kivo sandbox. "
        "<a href=\"" +
            webApp + "/\">Sign in</a></p>\n",
        "text/html; charset=utf-8");
  });
}

void AddStatusPage(httplib::Server& server, const Context& context) {
  const DemoData* data = context.data;
  server.Get("/api/v1/summary", [data](const httplib::Request&, httplib::Response& res) {
    res.set_content(data->StatusSummary(), "application/json");
  });
}

void AddDownloadSite(httplib::Server& server, const Context& context) {
  context.downloads->AddRoutes(server);
}

}  // namespace kivo::sandbox
