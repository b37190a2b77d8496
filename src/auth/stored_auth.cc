/*
 * Turns the session record into JSON text and back, and keeps that text in one file under the home
 * directory. Each file operation first asks AuthFilePath for the path, so a home directory that
 * could not be found stops it before the disk is touched. SaveAuth encodes and then writes;
 * LoadAuth reads and then decodes; ResolveAuth adds the expiry test on top of LoadAuth. No state
 * is held between calls.
 */
#include "auth/stored_auth.h"

#include <utility>

#include "json/value.h"
#include "json/writer.h"
#include "platform/files.h"
#include "platform/new_file.h"

namespace kivo::auth {
namespace {

constexpr char kNotLoggedIn[] = "not logged in — run: kivo login";
constexpr char kExpired[] = "session expired — run: kivo login";
// A session ends this long before its real expiry, so a token handed out still has at least a
// minute to run.
constexpr int64_t kExpiryMarginSeconds = 60;

const char* typeName(json::Type t) {
  switch (t) {
    case json::Type::kNull: return "null";
    case json::Type::kBool: return "bool";
    case json::Type::kNumber: return "number";
    case json::Type::kString: return "string";
    case json::Type::kArray: return "array";
    case json::Type::kObject: return "object";
  }
  // Reached only when t holds none of the named types.
  return "value";
}

// For {"email": true} the text is "cannot unmarshal bool into field email of type string".
Error wrongType(const json::Value& v, const char* key, const char* want) {
  return Error(std::string("cannot unmarshal ") + typeName(v.type()) + " into field " + key +
               " of type " + want);
}

}  // namespace

// The comparison is strict: with an expiry of 12:01:00, a session is still good at 12:00:00 and
// expired just after. An unset expiry lies in year 1 and so counts as expired today.
bool StoredAuth::IsExpired(const Time& now) const {
  return expiresAt.Plus(-kExpiryMarginSeconds) < now;
}

Result<std::string> AuthFilePath(const Result<std::string>& home) {
  if (!home) return Fail("get home dir", home.error());
  std::string dir = platform::JoinPath(platform::JoinPath(*home, ".config"), "kivo");
  return platform::JoinPath(dir, "auth.json");
}

Result<std::string> EncodeAuth(const StoredAuth& auth) {
  // Done first because it is the one step that can fail. The table below points at this string and
  // into `auth`, so both must outlive the loop.
  Result<std::string> expires = FormatRfc3339(auth.expiresAt);
  if (!expires) return std::unexpected(expires.error());
  // clang-format off
  const std::pair<const char*, const std::string*> fields[] = {
      {"access_token", &auth.accessToken}, {"company_id", &auth.companyID},
      {"user_id", &auth.userID},           {"email", &auth.email},
      {"cookie", &auth.cookie},            {"expires_at", &*expires},
  };
  // clang-format on
  std::string out = "{\n";
  for (size_t i = 0; i < std::size(fields); ++i) {
    out += "  \"";
    out += fields[i].first;
    out += "\": ";
    json::AppendString(out, *fields[i].second);
    // JSON allows no comma after the last member, so the sixth line ends with a bare line feed.
    out += i + 1 < std::size(fields) ? ",\n" : "\n";
  }
  out += "}";
  return out;
}

Result<StoredAuth> DecodeAuth(std::string_view content) {
  Result<json::Value> parsed = json::Parse(content);
  if (!parsed) return std::unexpected(parsed.error());
  StoredAuth auth;
  // A file holding just null gives an empty record, not an error; its unset expiry then makes
  // ResolveAuth report it as expired.
  if (parsed->IsNull()) return auth;
  if (!parsed->IsObject()) return std::unexpected(wrongType(*parsed, "(top level)", "object"));

  // clang-format off
  const std::pair<const char*, std::string*> texts[] = {
      {"access_token", &auth.accessToken}, {"company_id", &auth.companyID},
      {"user_id", &auth.userID},           {"email", &auth.email},
      {"cookie", &auth.cookie},
  };
  // clang-format on
  for (const auto& [key, field] : texts) {
    const json::Value* v = parsed->Find(key);
    if (v == nullptr || v->IsNull()) continue;
    // Leaving here drops the fields filled so far, so a caller never sees half a record.
    if (!v->IsString()) return std::unexpected(wrongType(*v, key, "string"));
    *field = v->AsString();
  }
  if (const json::Value* v = parsed->Find("expires_at"); v != nullptr && !v->IsNull()) {
    if (!v->IsString()) return std::unexpected(wrongType(*v, "expires_at", "time"));
    Result<Time> t = ParseRfc3339(v->AsString());
    if (!t) return std::unexpected(t.error());
    auth.expiresAt = *t;
  }
  return auth;
}

Result<void> SaveAuth(const Result<std::string>& home, const StoredAuth& auth) {
  Result<std::string> path = AuthFilePath(home);
  if (!path) return std::unexpected(path.error());
  // The mode is for directories made here; one that already exists keeps its bits.
  if (Result<void> made = platform::MakeDirs(platform::DirName(*path), 0700); !made) {
    return Fail("create config dir", made.error());
  }
  // Encoding comes before the write, so a record that cannot be encoded leaves the old file as it
  // was.
  Result<std::string> content = EncodeAuth(auth);
  if (!content) return Fail("marshal auth", content.error());
  return platform::WriteFileAtomic(*path, *content, 0600);
}

Result<StoredAuth> LoadAuth(const Result<std::string>& home) {
  Result<std::string> path = AuthFilePath(home);
  if (!path) return std::unexpected(path.error());
  Result<std::optional<std::string>> content = platform::ReadFile(*path);
  if (!content) return Fail("read auth file", content.error());
  // ReadFile has three outcomes: an error, no file (an empty optional) and content. An empty file
  // is content, and fails in DecodeAuth instead.
  if (!content->has_value()) return Fail(kNotLoggedIn);
  Result<StoredAuth> auth = DecodeAuth(**content);
  if (!auth) return Fail("parse auth file", auth.error());
  return auth;
}

Result<void> DeleteAuth(const Result<std::string>& home) {
  Result<std::string> path = AuthFilePath(home);
  if (!path) return std::unexpected(path.error());
  if (Result<void> removed = platform::RemoveFile(*path); !removed) {
    return Fail("remove auth file", removed.error());
  }
  return {};
}

Result<StoredAuth> ResolveAuth(const Result<std::string>& home, const Time& now) {
  Result<StoredAuth> auth = LoadAuth(home);
  if (!auth) return auth;
  // Only the expiry is tested; a record with an empty token is still returned.
  if (auth->IsExpired(now)) return Fail(kExpired);
  return auth;
}

}  // namespace kivo::auth
