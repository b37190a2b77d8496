#include "update/update.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <utility>

#include "client/http.h"
#include "platform/files.h"
#include "platform/sys_error.h"
#include "update/minisign.h"
#include "update/release_comment.h"

namespace kivo::update {
namespace {

// The version file is a few bytes; anything past this is ignored.
constexpr size_t kVersionBodyLimit = 1024;
// A signature file is four short lines; a bigger reply is not one.
constexpr size_t kSignatureBodyLimit = 64 * 1024;

// The version request is small: 30 seconds in all.
client::HttpOptions versionOptions() {
  client::HttpOptions options;
  options.totalTimeoutMs = 30000;
  return options;
}

// Downloads may be slow but must keep moving: connect within 30 seconds,
// give up below 1 KiB/s for a minute, no overall limit.
client::HttpOptions downloadOptions() {
  client::HttpOptions options;
  options.totalTimeoutMs = 0;
  options.connectTimeoutMs = 30000;
  options.lowSpeedBytes = 1024;
  options.lowSpeedSeconds = 60;
  return options;
}

// Length in bytes of the Unicode white-space character encoded in UTF-8 at
// the start of `s`, or 0. Covers the ASCII spaces and the Unicode ones
// (NEL, no-break space, ogham space, U+2000..U+200A, line and paragraph
// separators, narrow no-break, medium mathematical and ideographic space).
size_t spaceAtFront(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c0 = static_cast<unsigned char>(s[0]);
  if (c0 == ' ' || (c0 >= '\t' && c0 <= '\r')) return 1;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (c0 == 0xC2 && s.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  unsigned char c1 = byte(1), c2 = byte(2);
  if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
  if (c0 == 0xE2 && c1 == 0x80 &&
      (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
  if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  return 0;
}

// The same at the end of `s`: tries each possible encoded length.
size_t spaceAtBack(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (spaceAtFront(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view trimSpace(std::string_view s) {
  while (size_t n = spaceAtFront(s)) s.remove_prefix(n);
  while (size_t n = spaceAtBack(s)) s.remove_suffix(n);
  return s;
}

// GETs `url` keeping at most `limit` bytes of the body.
client::HttpResult<std::pair<long, std::string>> getSmall(client::HttpClient& http,
                                                          const std::string& url,
                                                          size_t limit) {
  std::string body;
  client::HttpRequest request;
  request.url = url;
  client::HttpResult<long> status =
      http.DoStreaming(request, [&](std::string_view piece) {
        body.append(piece.substr(0, limit - body.size()));
        return body.size() < limit;
      });
  if (!status) return std::unexpected(status.error());
  return std::pair<long, std::string>(*status, std::move(body));
}

// Fetches the published version; fails with the version-check errors.
Result<std::string> fetchLatest(const std::string& updateBase) {
  client::HttpClient http(versionOptions());
  auto reply = getSmall(http, updateBase + "/version.txt", kVersionBodyLimit);
  if (!reply) {
    if (reply.error().stage == client::HttpFailure::kReadBody) {
      return Fail("read version", reply.error().cause);
    }
    return Fail("check for updates", reply.error().cause);
  }
  if (reply->first < 200 || reply->first > 299) {
    return Fail("check for updates: HTTP " + std::to_string(reply->first));
  }
  return std::string(trimSpace(reply->second));
}

// Fetches and reads the signature published beside the release.
Result<Signature> fetchSignature(const std::string& url) {
  client::HttpClient http(downloadOptions());
  auto reply = getSmall(http, url, kSignatureBodyLimit + 1);
  if (!reply) return std::unexpected(reply.error().cause);
  if (reply->first != 200) {
    return Fail("signature not found (HTTP " + std::to_string(reply->first) + ")");
  }
  if (reply->second.size() > kSignatureBodyLimit) return Fail("malformed signature");
  return ParseSignature(reply->second);
}

// "512 MiB" for whole mebibytes, else the number of bytes.
std::string sizeText(uint64_t bytes) {
  constexpr uint64_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Checks the downloaded file against the release key (a prehashed
// signature against the digest taken while downloading, a legacy one
// against the file as written), then that the signed comment names this
// asset and `version`.
Result<void> verifyRelease(const PublicKey& key, const std::string& signatureURL,
                           const Digest& digest, const std::string& path,
                           const std::string& asset, const std::string& version) {
  Result<Signature> signature = fetchSignature(signatureURL);
  if (!signature) return std::unexpected(signature.error());
  if (signature->prehashed) {
    if (auto v = VerifyDigest(key, *signature, digest); !v) return v;
  } else {
    Result<std::optional<std::string>> content = platform::ReadFile(path);
    if (!content) return std::unexpected(content.error());
    if (!*content) return Fail("read " + path + ": file vanished");
    if (auto v = Verify(key, *signature, **content); !v) return v;
  }
  return CheckReleaseComment(signature->trustedComment, asset, version);
}

}  // namespace

std::string AssetName(const std::string& os, const std::string& arch) {
  std::string name = "kivo-" + os + "-" + arch;
  if (os == "windows") name += ".exe";
  return name;
}

Result<void> CmdUpdate(const UpdateConfig& config, Output& out) {
  out.Write("Current version: " + config.version + "\n");
  out.Write("Checking for updates...\n");
  out.Flush();

  Result<std::string> latest = fetchLatest(config.updateBase);
  if (!latest) return std::unexpected(latest.error());
  if (*latest == config.version) {
    out.Write("Already up to date.\n");
    return {};
  }
  out.Write("New version available: " + *latest + "\n");

  // Nothing is downloaded that could not be checked.
  if (config.publicKey.empty()) return Fail("update: no release key in this build");
  Result<PublicKey> key = ParsePublicKey(config.publicKey);
  if (!key) return Fail("update: malformed release key in this build");

  out.Write("Downloading...\n");
  out.Flush();

  // The executable and the temporary file come first so that the release
  // can go straight to disk as it arrives.
  std::string exe = config.executablePath;
  if (exe.empty()) {
    Result<std::string> found = platform::ExecutablePath();
    if (!found) return Fail("find executable", found.error());
    exe = *found;
  }
  // What an earlier update moved aside (on Windows) goes first.
  platform::RemoveReplacedExecutable(exe);
  // Not executable until verified.
  Result<platform::NewFile> tmp = platform::NewFile::Create(exe + ".tmp", 0644, false);
  if (!tmp) return Fail("create temp file", tmp.error());

  std::string asset = AssetName(config.os, config.arch);
  std::string releaseURL = config.updateBase + "/releases/" + asset;
  Blake2b512 hasher;
  {
    client::HttpClient http(downloadOptions());
    client::HttpRequest request;
    request.url = releaseURL;
    uint64_t received = 0;
    bool tooLarge = false;
    client::HttpResult<long> status = http.DoStreaming(request, [&](std::string_view piece) {
      received += piece.size();
      if (received > config.maxReleaseBytes) {
        tooLarge = true;
        return false;
      }
      hasher.Update(piece);
      return tmp->Write(piece).has_value();
    });
    if (tooLarge) {
      return Fail("download binary: release larger than " + sizeText(config.maxReleaseBytes));
    }
    if (!status) {
      if (status.error().stage == client::HttpFailure::kReadBody) {
        return Fail("write binary", status.error().cause);
      }
      return Fail("download binary", status.error().cause);
    }
    if (*status != 200) {
      return Fail("download failed: HTTP " + std::to_string(*status) + " (no binary for " +
                  config.os + "/" + config.arch + "?)");
    }
  }
  Result<void> closed = tmp->Finish();
  if (!closed) return Fail("write binary", closed.error());

  Result<void> verified = verifyRelease(*key, releaseURL + ".minisig", hasher.Final(), tmp->Path(),
                                       asset, *latest);
  if (!verified) return Fail("verify binary", verified.error());

  Result<void> chmodded = platform::Chmod(tmp->Path(), 0755);
  if (!chmodded) return Fail("chmod", chmodded.error());
  Result<void> renamed = platform::ReplaceExecutable(tmp->Path(), exe);
  if (!renamed) return Fail("replace binary", renamed.error());
  tmp->Keep();  // it is the executable now

  out.Write("Updated to " + *latest + "\n");
  return {};
}

}  // namespace kivo::update
