#include "sandbox/browser_protocol.h"

#include <httplib.h>

#include "json/writer.h"

namespace kivo::sandbox {

std::string StoreCompanyIDScript(std::string_view companyID) {
  // A JSON string is a JavaScript string; AppendString also escapes < and
  // >, so the value cannot end the <script> element around it.
  std::string key, value;
  json::AppendString(key, kCompanyIDKey);
  json::AppendString(value, companyID);
  return "localStorage.setItem(" + key + ", " + value + ");";
}

void AllowCredentials(const httplib::Request& req, httplib::Response& res,
                      std::string_view webAppOrigin) {
  res.set_header("Vary", "Origin");
  if (req.get_header_value("Origin") != webAppOrigin) return;
  res.set_header("Access-Control-Allow-Origin", std::string(webAppOrigin));
  res.set_header("Access-Control-Allow-Credentials", "true");
}

void AnswerPreflight(const httplib::Request& req, httplib::Response& res,
                     std::string_view webAppOrigin) {
  AllowCredentials(req, res, webAppOrigin);
  res.set_header("Access-Control-Allow-Methods", "GET, POST");
  res.status = 204;
}

}  // namespace kivo::sandbox
