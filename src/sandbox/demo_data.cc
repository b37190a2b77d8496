/*
 * Loads the demo files into memory and turns route replies into JSON text. Load parses each file,
 * keeps its text alive beside the values that point into it, and splits the company file into
 * user, company ID and named collections. A route then fetches its reply by path template or
 * procedure name and hands it to Resolve, which returns plain values as written and looks
 * references up in the collections. Nothing is re-serialised: answers are made of spans of the
 * source text.
 */
#include "sandbox/demo_data.h"

#include "platform/files.h"

namespace kivo::sandbox {
namespace {

// A reference object's target, or nullopt for a plain value.
struct Reference {
  bool whole = false;  // $collection
  std::string collection;
  std::string by;
  std::string member;
};

std::optional<Reference> referenceOf(const json::Value& reply) {
  if (!reply.IsObject()) return std::nullopt;
  // Tested first, so an object holding both keys is taken as a whole collection.
  if (const json::Value* c = reply.Find("$collection"); c != nullptr && c->IsString()) {
    return Reference{true, c->AsString(), "", ""};
  }
  if (const json::Value* c = reply.Find("$item"); c != nullptr && c->IsString()) {
    return Reference{false, c->AsString(), reply.StringMember("by"), reply.StringMember("member")};
  }
  return std::nullopt;
}

// The text of an ID given as a JSON string or integer.
std::string idText(const json::Value& v) {
  if (v.IsString()) return v.AsString();
  // The source text of a number is preferred, so an input of 42 becomes "42" and can match an
  // element whose "id" is the string "42".
  if (v.IsNumber()) return std::string(v.Raw().empty() ? v.AsString() : v.Raw());
  return "";
}

}  // namespace

Result<DemoData> DemoData::Load(const std::string& dir) {
  DemoData data;
  auto load = [&](const char* name, json::Value& into) -> Result<void> {
    std::string path = dir + "/" + name;
    auto text = platform::ReadFile(path);
    if (!text) return Fail(std::string("read ") + name, text.error());
    if (!*text) return Fail(std::string("read ") + name + ": no such file in " + dir);
    // Parsed values point into this text. Holding it by shared pointer keeps its address fixed
    // when `texts_` grows or the DemoData is moved; a short string held directly could move its
    // characters.
    auto shared = std::make_shared<const std::string>(std::move(**text));
    auto parsed = json::Parse(*shared);
    if (!parsed) return Fail(std::string("read ") + name, parsed.error());
    if (!parsed->IsObject()) return Fail(std::string("read ") + name + ": not a JSON object");
    // The text must be stored before the lambda returns, or the value moved out below would point
    // into freed memory.
    data.texts_.push_back(shared);
    into = std::move(*parsed);
    return {};
  };
  json::Value status;
  for (auto [name, into] : {std::pair<const char*, json::Value*>{"company.json", &data.company_},
                            {"rest.json", &data.rest_},
                            {"bff.json", &data.bff_},
                            {"status.json", &status}}) {
    if (auto r = load(name, *into); !r) return std::unexpected(r.error());
  }
  // `status` is local, so its text is copied out; the status page needs no lookups.
  data.status_ = std::string(status.Raw());

  const json::Value* company = data.company_.Find("company");
  const json::Value* user = data.company_.Find("demoUser");
  const json::Value* collections = data.company_.Find("collections");
  if (company == nullptr || user == nullptr || collections == nullptr || !collections->IsObject()) {
    return Fail("read company.json: company, demoUser and collections are required");
  }
  data.companyID_ = company->StringMember("id");
  data.user_ = DemoUser{user->StringMember("userId"),    user->StringMember("employeeId"),
                        user->StringMember("email"),     user->StringMember("password"),
                        user->StringMember("firstName"), user->StringMember("lastName")};
  for (const auto& [name, items] : collections->Members()) {
    if (!items.IsArray()) return Fail("read company.json: collection " + name + " is not an array");
    data.collections_[name] = items.Items();
  }
  return data;
}

const json::Value* DemoData::RestRoute(std::string_view pathTemplate) const {
  return rest_.Find(pathTemplate);
}

std::vector<std::string> DemoData::RestTemplates() const {
  std::vector<std::string> out;
  for (const auto& [path, reply] : rest_.Members()) out.push_back(path);
  return out;
}

const json::Value* DemoData::Procedure(std::string_view procedure) const {
  return bff_.Find(procedure);
}

const std::vector<json::Value>& DemoData::Collection(std::string_view name) const {
  // A static empty vector gives unknown names something that a returned reference can safely
  // outlast the call with.
  static const std::vector<json::Value> kNone;
  auto it = collections_.find(name);
  return it == collections_.end() ? kNone : it->second;
}

Lookup DemoData::Resolve(const json::Value& reply, std::string_view id,
                         const json::Value* input) const {
  auto ref = referenceOf(reply);
  if (!ref) return {Lookup::Outcome::kFound, std::string(reply.Raw())};
  const auto& items = Collection(ref->collection);
  if (ref->whole) {
    // Joins the elements' own texts: items {"id":"a"} and {"id":"b"} give [{"id":"a"},{"id":"b"}],
    // and an empty or unknown collection gives [].
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ",";
      out += items[i].Raw();
    }
    return {Lookup::Outcome::kFound, out + "]"};
  }
  std::string wanted(id);
  // With "by" set, the `id` argument is ignored. A missing member, an input that is not an object,
  // or an ID that is neither string nor number leaves `wanted` empty, reported as kMissingID.
  if (!ref->by.empty()) {
    const json::Value* v = input != nullptr && input->IsObject() ? input->Find(ref->by) : nullptr;
    wanted = v != nullptr ? idText(*v) : "";
  }
  if (wanted.empty()) return {Lookup::Outcome::kMissingID, ""};
  for (const json::Value& item : items) {
    // The first match wins if two elements share an ID.
    if (item.StringMember("id") != wanted) continue;
    if (ref->member.empty()) return {Lookup::Outcome::kFound, std::string(item.Raw())};
    const json::Value* part = item.Find(ref->member);
    // An element that lacks the member is still found and answers "null", so kNoSuchItem is kept
    // for an unknown ID.
    return {Lookup::Outcome::kFound, part != nullptr ? std::string(part->Raw()) : "null"};
  }
  return {Lookup::Outcome::kNoSuchItem, ""};
}

}  // namespace kivo::sandbox
