// The REST API. Every request needs a valid bearer token first; then the
// path is matched segment by segment against the data's path templates,
// where "{companyID}" matches only the demo company's ID and "{id}" any one
// segment, which becomes the ID the reply is looked up by.
#include <httplib.h>

#include <vector>

#include "json/writer.h"
#include "sandbox/routes.h"

namespace kivo::sandbox {
namespace {

constexpr std::string_view kExpensesTemplate = "/rest/v1/companies/{companyID}/expenses";

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    out.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// Whether `path` fits `pathTemplate`; sets `id` to the "{id}" segment.
bool matches(std::string_view pathTemplate, std::string_view path, std::string_view companyID,
             std::string& id) {
  auto want = segments(pathTemplate);
  auto got = segments(path);
  if (want.size() != got.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "{companyID}") {
      if (got[i] != companyID) return false;
    } else if (want[i] == "{id}") {
      if (got[i].empty()) return false;
      id = std::string(got[i]);
    } else if (want[i] != got[i]) {
      return false;
    }
  }
  return true;
}

void sendError(httplib::Response& res, int status, std::string_view code,
               std::string_view message) {
  std::string body = "{\"code\":";
  json::AppendString(body, code);
  body += ",\"message\":";
  json::AppendString(body, message);
  res.status = status;
  res.set_content(body + "}", "application/json");
}

// POST of the expense list: the expenses that match every filter given in
// the JSON body (status, employeeId, teamId, cardId), at most "limit".
void searchExpenses(const Context& context, const httplib::Request& req, httplib::Response& res) {
  auto filters =
      json::Parse(req.body.empty() ? std::string_view("{}") : std::string_view(req.body));
  if (!filters || !filters->IsObject()) {
    sendError(res, 400, "bad_request", "the search filters must be a JSON object");
    return;
  }
  int64_t limit = -1;
  if (const json::Value* l = filters->Find("limit"); l != nullptr && l->IsNumber()) {
    limit = l->AsInt64().value_or(-1);
  }
  std::string out = "[";
  int64_t count = 0;
  for (const json::Value& e : context.data->Collection("expenses")) {
    if (limit >= 0 && count >= limit) break;
    bool keep = true;
    for (std::string_view key : {"status", "employeeId", "teamId", "cardId"}) {
      std::string wanted = filters->StringMember(key);
      if (!wanted.empty() && e.StringMember(key) != wanted) keep = false;
    }
    if (!keep) continue;
    if (count++ > 0) out += ",";
    out += e.Raw();
  }
  res.set_content(out + "]", "application/json");
}

void handle(const Context& context, const httplib::Request& req, httplib::Response& res) {
  if (context.serviceFaults != nullptr && context.serviceFaults->Answer(req, res)) return;
  auto who = CheckBearer(*context.signer, req.get_header_value("Authorization"), context.now());
  if (!who) {
    sendError(res, 401, "unauthorized",
              "invalid or expired access token: " + who.error().Message());
    return;
  }
  for (const std::string& pathTemplate : context.data->RestTemplates()) {
    std::string id;
    if (!matches(pathTemplate, req.path, context.data->CompanyID(), id)) continue;
    if (req.method == "POST") {
      if (pathTemplate == kExpensesTemplate) return searchExpenses(context, req, res);
      return sendError(res, 405, "method_not_allowed", "POST is not allowed on " + req.path);
    }
    Lookup found = context.data->Resolve(*context.data->RestRoute(pathTemplate), id, nullptr);
    if (found.outcome != Lookup::Outcome::kFound) {
      return sendError(res, 404, "not_found", "no such item: " + id);
    }
    res.set_content(found.json, "application/json");
    return;
  }
  sendError(res, 404, "not_found", "no route for " + req.method + " " + req.path);
}

}  // namespace

void AddRestApi(httplib::Server& server, const Context& context) {
  ServeEveryPath(server, context, handle);
}

}  // namespace kivo::sandbox
