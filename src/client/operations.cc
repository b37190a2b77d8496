/*
 * Turns an Operation and the command's Arguments into one call on the client or a BFF helper and
 * hands back that call's result as it is. REST targets get their URL from RestURL, the two fixed
 * BFF targets get an input object built from the InputSpec, and the kAny targets take their path
 * or procedure from the command line.
 */
#include "client/operations.h"

#include <vector>

#include "base/url.h"
#include "client/bff.h"
#include "json/value.h"

namespace kivo::client {
namespace {

// The input object of a procedure call, with the argument filled in.
BffInput buildInput(const InputSpec& spec, const std::string& arg) {
  // No input and an empty object stay apart: kNoInput gives nullopt here, while kEmptyObject skips
  // the loop and gives {}.
  if (!spec.present) return std::nullopt;
  std::vector<json::Member> members;
  for (size_t i = 0; i < spec.count; ++i) {
    const InputMember& m = spec.members[i];
    json::Value v;
    if (m.constant.empty()) {
      v = json::Value::String(arg);
    } else if (m.constant == "false" || m.constant == "true") {
      v = json::Value::Bool(m.constant == "true");
    } else {
      v = json::Value::Number(std::string(m.constant));
    }
    members.emplace_back(std::string(m.key), std::move(v));
  }
  return json::Value::Object(std::move(members));
}

void replaceAll(std::string& s, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement that contains `what` is not
  // expanded again.
  for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size())) {
    s.replace(pos, what.size(), with);
  }
}

}  // namespace

std::string RestURL(const Client& client, std::string_view pathTemplate, std::string_view id) {
  std::string path(pathTemplate);
  replaceAll(path, "{companyID}", url::PathSegmentEscape(client.CompanyID()));
  // The id goes in last, so its text is not searched for {companyID}.
  replaceAll(path, "{id}", url::PathSegmentEscape(id));
  return client.endpoints().restBase + path;
}

Result<RawJson> Perform(Client& client, const Operation& op, const Arguments& args) {
  switch (op.target) {
    case Target::kRestGet: return client.GetURL(RestURL(client, op.where, args.arg));
    case Target::kRestPost: return client.Post(RestURL(client, op.where, args.arg), args.words);
    case Target::kStatus: return client.GetURL(client.endpoints().statusSummaryUrl);
    case Target::kProductBff:
      return CallProductBff(client, op.where, buildInput(op.input, args.arg));
    case Target::kFunctionBff:
      return CallFunctionBff(client, op.where, buildInput(op.input, args.arg));
    case Target::kAnyGet: return client.Get(args.arg);
    case Target::kAnyBff:
      // An empty string of words still counts as given and takes the typed call.
      if (!args.words) return CallFunctionBffWithoutInput(client, args.arg);
      return CallFunctionBffWithTypedInput(client, args.arg, *args.words);
  }
  return Fail("unknown operation");
}

}  // namespace kivo::client
