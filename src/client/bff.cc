// BFF calls: build the one-call batch URL, send it with the client, and pick
// the procedure's outcome out of the reply.
//
// The reply is read in two shapes, strictest first. A reply that fits
// neither is not an error: it is handed on whole, so that the user still
// sees what the service said.
#include "client/bff.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/url.h"
#include "json/writer.h"

namespace kivo::client {
namespace {

// Whether every member of `object` named `key` is null or passes `fits`.
// Every occurrence counts: a duplicate of the wrong type spoils the shape
// even when a later one is fine.
template <class Fits>
bool membersFit(const json::Value& object, std::string_view key, Fits fits) {
  for (const auto& [name, value] : object.Members()) {
    if (name == key && !value.IsNull() && !fits(value)) return false;
  }
  return true;
}

// The member `key` of `object` when present and not null.
const json::Value* present(const json::Value& object, std::string_view key) {
  const json::Value* v = object.Find(key);
  return v != nullptr && !v->IsNull() ? v : nullptr;
}

bool isString(const json::Value& v) { return v.IsString(); }

// Replies are read only as deep as the shapes look (see decode): error.data
// stands at the cut, so its members are read from its own small text, a
// part of a reply already validated.
std::optional<json::Value> expand(const json::Value& v) {
  auto parsed = json::ParseShallow(v.Raw(), 1, json::Validated::kYes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool errorDataFits(const json::Value& v) {
  if (!v.IsObject()) return false;
  std::optional<json::Value> data = expand(v);
  return data && membersFit(*data, "code", isString);
}

bool errorFits(const json::Value& v) {
  return v.IsObject() && membersFit(v, "message", isString) && membersFit(v, "data", errorDataFits);
}

bool resultFits(const json::Value& v) { return v.IsObject(); }

// A batch entry: null, or an object whose known members have their types.
bool entryFits(const json::Value& entry) {
  if (entry.IsNull()) return true;
  return entry.IsObject() && membersFit(entry, "result", resultFits) &&
         membersFit(entry, "error", errorFits);
}

bool isBatch(const json::Value& reply) {
  if (!reply.IsArray()) return false;
  for (const json::Value& entry : reply.Items()) {
    if (!entryFits(entry)) return false;
  }
  return true;
}

// result.data of `holder` (an entry or a single reply), null included, or
// nullptr when there is none.
const json::Value* resultData(const json::Value& holder) {
  if (!holder.IsObject()) return nullptr;
  const json::Value* result = present(holder, "result");
  if (result == nullptr || !result->IsObject()) return nullptr;
  return result->Find("data");
}

}  // namespace

Result<BffOutcome> DecodeBffReply(std::string_view body, json::Validated validated) {
  // Replies can be large; values are built only as deep as the two shapes
  // look: a batch down to the members of each entry's result and error, a
  // single reply down to the members of its result. Deeper parts, the
  // procedure's data among them, are validated and kept as raw spans.
  size_t start = body.find_first_not_of(" \t\r\n");
  bool array = start != std::string_view::npos && body[start] == '[';
  auto parsed = json::ParseShallow(body, array ? 3 : 2, validated);
  if (!parsed) return BffOutcome{false, std::nullopt};
  const json::Value& reply = *parsed;

  if (isBatch(reply) && !reply.Items().empty()) {
    const json::Value& first = reply.Items().front();
    if (first.IsObject()) {
      if (const json::Value* error = present(first, "error")) {
        std::string code;
        if (const json::Value* data = present(*error, "data")) {
          if (std::optional<json::Value> expanded = expand(*data)) {
            if (const json::Value* c = present(*expanded, "code")) code = c->AsString();
          }
        }
        std::string message;
        if (const json::Value* m = present(*error, "message")) message = m->AsString();
        return Fail("BFF " + code + ": " + message);
      }
    }
    const json::Value* data = resultData(first);
    return BffOutcome{true, data != nullptr ? data->Raw() : std::string_view()};
  }

  // A single reply: one object whose result, when given, is an object.
  if (reply.IsObject() && membersFit(reply, "result", resultFits)) {
    if (const json::Value* data = resultData(reply)) return BffOutcome{true, data->Raw()};
  }
  return BffOutcome{true, std::nullopt};
}

namespace {

// Whether `v` holds a number that a double cannot carry (1e400): such text
// is treated like text that is not JSON at all.
bool hasNonFiniteNumber(const json::Value& v) {
  switch (v.type()) {
    case json::Type::kNumber: return !std::isfinite(v.AsDouble());
    case json::Type::kArray:
      for (const json::Value& item : v.Items()) {
        if (hasNonFiniteNumber(item)) return true;
      }
      return false;
    case json::Type::kObject:
      for (const auto& member : v.Members()) {
        if (hasNonFiniteNumber(member.second)) return true;
      }
      return false;
    default: return false;
  }
}

}  // namespace

std::string InputParam(const BffInput& input) {
  if (!input) return "{}";
  std::vector<json::Member> members;
  members.emplace_back("0", *input);
  return json::WriteCompact(json::Value::Object(std::move(members)));
}

Result<RawJson> CallBff(Client& client, std::string_view base, std::string_view procedure,
                        const BffInput& input) {
  std::string target = std::string(base) + "/" + std::string(procedure) +
                       "?batch=1&input=" + url::QueryEscape(InputParam(input));
  auto reply = client.GetURL(target);
  if (!reply) return std::unexpected(std::move(reply.error()));

  // A body the body checker found invalid is printed as it is; one it found
  // valid is not validated again.
  if (reply->textValid == false) return std::move(*reply);
  auto outcome =
      DecodeBffReply(reply->text, reply->textValid ? json::Validated::kYes : json::Validated::kNo);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (outcome->data) reply->text = *outcome->data;  // a span of the same body
  // Either way the text is now known: a result is a whole value of the
  // valid body, or empty when the reply has none.
  reply->textValid = outcome->valid && !reply->text.empty();
  return std::move(*reply);
}

Result<RawJson> CallFunctionBff(Client& client, std::string_view procedure, const BffInput& input) {
  return CallBff(client, client.endpoints().functionBffBase, procedure, input);
}

Result<RawJson> CallProductBff(Client& client, std::string_view procedure, const BffInput& input) {
  return CallBff(client, client.endpoints().productBffBase, procedure, input);
}

Result<RawJson> CallFunctionBffWithoutInput(Client& client, std::string_view procedure) {
  return CallFunctionBff(client, procedure, std::nullopt);
}

Result<RawJson> CallFunctionBffWithTypedInput(Client& client, std::string_view procedure,
                                              std::string_view rawInput) {
  BffInput input;
  if (auto parsed = json::Parse(rawInput);
      parsed && !parsed->IsNull() && !hasNonFiniteNumber(*parsed)) {
    input = std::move(*parsed);
  }
  return CallFunctionBff(client, procedure, input);
}

}  // namespace kivo::client
