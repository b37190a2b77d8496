// The payload is the second "."-separated piece. JWTs drop base64 padding,
// so it is added back before decoding; a piece of 4n+1 characters cannot be
// repaired and decodes to nothing. Every type rule is checked before either
// value is taken, so one wrong member empties both.
#include "auth/claims.h"

#include "base/base64.h"
#include "json/value.h"

namespace kivo::auth {
namespace {

// A member that must be an object (or null / absent). Returns false for a
// wrong type; sets `out` to the object or nullptr.
bool objectMember(const json::Value& parent, std::string_view key, const json::Value*& out) {
  out = nullptr;
  const json::Value* v = parent.Find(key);
  if (v == nullptr || v->IsNull()) return true;
  if (!v->IsObject()) return false;
  out = v;
  return true;
}

// A member that must be a string (or null / absent).
bool stringMember(const json::Value& parent, std::string_view key, std::string& out) {
  const json::Value* v = parent.Find(key);
  if (v == nullptr || v->IsNull()) return true;
  if (!v->IsString()) return false;
  out = v->AsString();
  return true;
}

}  // namespace

Claims ParseJWTClaims(std::string_view token) {
  size_t dot = token.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view rest = token.substr(dot + 1);
  std::string payload(rest.substr(0, rest.find('.')));
  while (payload.size() % 4 != 0) payload.push_back('=');
  auto bytes = base64::DecodeUrl(payload);
  if (!bytes) return {};
  auto parsed = json::Parse(*bytes);
  if (!parsed || !parsed->IsObject()) return {};

  if (const json::Value* exp = parsed->Find("exp"); exp != nullptr && !exp->IsNull()) {
    if (!exp->IsNumber() || !exp->AsInt64()) return {};
  }
  const json::Value* data = nullptr;
  const json::Value* user = nullptr;
  if (!objectMember(*parsed, "data", data)) return {};
  if (data != nullptr && !objectMember(*data, "user", user)) return {};
  Claims claims;
  if (user != nullptr &&
      (!stringMember(*user, "id", claims.userID) || !stringMember(*user, "email", claims.email))) {
    return {};
  }
  return claims;
}

}  // namespace kivo::auth
