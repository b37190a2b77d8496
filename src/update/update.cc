#include "update/update.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "base/release_comment.h"
#include "client/http.h"
#include "platform/executable.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/new_file.h"
#include "platform/sys_error.h"
#include "update/minisign.h"

namespace kivo::update {
namespace {

// The version file is a few bytes; anything past this is ignored.
constexpr size_t kVersionBodyLimit = 1024;
// A signature file is four short lines; a bigger reply is not one.
constexpr size_t kSignatureBodyLimit = 64 * 1024;

bool isCancelled(const UpdateConfig& config) {
  return config.cancel != nullptr && config.cancel->IsSet();
}

// What a step returned, or "update cancelled" once the caller has asked to
// stop: a step cut short by the cancellation fails for that reason, not by
// what it met on the way out.
template <class T>
Result<T> unlessCancelled(const UpdateConfig& config, Result<T> step) {
  if (isCancelled(config)) return Fail("update cancelled");
  return step;
}

// The question a transfer asks to know whether to stop; empty (never
// asked) without a cancellation.
std::function<bool()> stopRequest(const UpdateConfig& config) {
  if (config.cancel == nullptr) return {};
  return [cancel = config.cancel] { return cancel->IsSet(); };
}

// The version request is small: 30 seconds in all.
client::HttpOptions versionOptions(const UpdateConfig& config) {
  client::HttpOptions options;
  options.totalTimeoutMs = 30000;
  options.stopRequested = stopRequest(config);
  return options;
}

// Downloads may be slow but must keep moving: connect within 30 seconds,
// give up below 1 KiB/s for a minute, no overall limit.
client::HttpOptions downloadOptions(const UpdateConfig& config) {
  client::HttpOptions options;
  options.stopRequested = stopRequest(config);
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
  if (c0 == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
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
                                                          const std::string& url, size_t limit) {
  std::string body;
  client::HttpRequest request;
  request.url = url;
  client::HttpResult<long> status = http.DoStreaming(request, [&](std::string_view piece) {
    body.append(piece.substr(0, limit - body.size()));
    return body.size() < limit;
  });
  if (!status) return std::unexpected(status.error());
  return std::pair<long, std::string>(*status, std::move(body));
}

// Fetches the published version; fails with the version-check errors.
Result<std::string> fetchLatest(const UpdateConfig& config) {
  client::HttpClient http(versionOptions(config));
  auto reply = getSmall(http, config.updateBase + "/version.txt", kVersionBodyLimit);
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
Result<Signature> fetchSignature(const UpdateConfig& config, const std::string& url) {
  client::HttpClient http(downloadOptions(config));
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

// The executable the update replaces (see Run), found before anything
// else while its name is most likely still its own.
Result<platform::RunningExecutable> findExecutable(const UpdateConfig& config) {
  Result<platform::RunningExecutable> running =
      config.executablePath.empty() ? platform::RunningExecutable::Find()
                                    : platform::RunningExecutable::At(config.executablePath);
  if (!running) return Fail("find executable", running.error());
  return running;
}

// Says which version runs, asks the site for the published one and says
// what it found. The published version when it differs from this build's;
// nullopt when this build is it.
Result<std::optional<std::string>> checkVersion(const UpdateConfig& config, Output& out) {
  out.Write("Current version: " + config.version + "\n");
  out.Write("Checking for updates...\n");
  out.Flush();
  Result<std::string> latest = unlessCancelled(config, fetchLatest(config));
  if (!latest) return std::unexpected(latest.error());
  if (*latest == config.version) {
    out.Write("Already up to date.\n");
    return std::nullopt;
  }
  out.Write("New version available: " + *latest + "\n");
  return std::optional<std::string>(std::move(*latest));
}

// The build's release key: nothing is downloaded that could not be checked.
Result<PublicKey> releaseKey(const UpdateConfig& config) {
  if (config.publicKey.empty()) return Fail("update: no release key in this build");
  Result<PublicKey> key = ParsePublicKey(config.publicKey);
  if (!key) return Fail("update: malformed release key in this build");
  return key;
}

// Where the release goes: the update's lock, and the new file beside the
// executable. Declared in this order so that the file goes before the lock
// on every way out.
struct Target {
  platform::FileLock lock;
  platform::NewFile file;
};

// One update of this executable at a time: waits for another update's lock
// until it is free or the caller cancels.
Result<platform::FileLock> lockUpdate(const UpdateConfig& config, const std::string& exe) {
  Result<platform::FileLock> lock =
      platform::FileLock::Acquire(exe + ".lock", [&] { return isCancelled(config); });
  if (!lock) return Fail("lock update", lock.error());
  return lock;
}

// Takes the lock, makes sure the name still leads to the executable found,
// clears what earlier runs left and creates the file the release is
// written to. The lock and the file come first so that the release can go
// straight to disk as it arrives.
Result<Target> prepareTarget(const UpdateConfig& config,
                             const platform::RunningExecutable& running) {
  const std::string& exe = running.Path();
  Result<platform::FileLock> lock = unlessCancelled(config, lockUpdate(config, exe));
  if (!lock) return std::unexpected(lock.error());
  // Another update that ended while this one checked the version, a
  // package upgrade or a move has put another file at the name: installing
  // there would undo what that did, and this program's old name is not its
  // own any more.
  if (Result<void> same = running.Check(); !same) return Fail("find executable", same.error());
  // Nobody else is updating now: whatever temporary file is there was left
  // by a run that was killed. What an earlier update moved aside (on
  // Windows) goes too.
  platform::RemoveFilesStartingWith(exe + ".tmp-");
  (void)platform::RemoveFile(exe + ".tmp");  // the one name older builds used
  platform::RemoveReplacedExecutable(exe);
  // Not executable until verified.
  Result<platform::NewFile> file = platform::NewFile::CreateUnique(exe + ".tmp-", 0644);
  if (!file) return Fail("create temp file", file.error());
  return Target{std::move(*lock), std::move(*file)};
}

// Downloads the release at `url` into `file`, refusing more than
// maxReleaseBytes.
Result<void> download(const UpdateConfig& config, const std::string& url, platform::NewFile& file) {
  client::HttpClient http(downloadOptions(config));
  client::HttpRequest request;
  request.url = url;
  uint64_t received = 0;
  bool tooLarge = false;
  client::HttpResult<long> status = http.DoStreaming(request, [&](std::string_view piece) {
    received += piece.size();
    if (received > config.maxReleaseBytes) {
      tooLarge = true;
      return false;
    }
    return file.Write(piece).has_value();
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
  // A write that failed stopped the download; say so.
  if (Result<void> written = file.Write(""); !written) return Fail("write binary", written.error());
  return {};
}

// Checks the release as it lies in `file`, read back through the open file,
// against the release key (a prehashed signature against its BLAKE2b-512, a
// legacy one against its bytes), then that the signed comment names this
// asset and `version`.
Result<void> checkRelease(const UpdateConfig& config, const PublicKey& key,
                          const std::string& signatureURL, const platform::NewFile& file,
                          const std::string& asset, const std::string& version) {
  Result<Signature> signature = fetchSignature(config, signatureURL);
  if (!signature) return std::unexpected(signature.error());
  Blake2b512 hasher;
  std::string content;
  Result<void> read = file.ReadBack([&](std::string_view piece) {
    if (signature->prehashed) {
      hasher.Update(piece);
    } else {
      content.append(piece);
    }
  });
  if (!read) return read;
  Result<void> matches = signature->prehashed ? VerifyDigest(key, *signature, hasher.Final())
                                              : Verify(key, *signature, content);
  if (!matches) return matches;
  return CheckReleaseComment(signature->trustedComment, asset, version);
}

// checkRelease, failing with "verify binary: %w".
Result<void> verifyRelease(const UpdateConfig& config, const PublicKey& key,
                           const std::string& signatureURL, const platform::NewFile& file,
                           const std::string& asset, const std::string& version) {
  Result<void> checked = checkRelease(config, key, signatureURL, file, asset, version);
  if (!checked) return Fail("verify binary", checked.error());
  return {};
}

// Makes the verified release executable and renames it over the
// executable, unless the caller cancelled or the name no longer leads to
// the executable found.
Result<void> install(const UpdateConfig& config, const platform::RunningExecutable& running,
                     platform::NewFile& file) {
  Result<void> chmodded = file.SetMode(0755);
  if (!chmodded) return Fail("chmod", chmodded.error());
  // The last moment to stop: after the rename the new build is in place.
  if (Result<void> wanted = unlessCancelled(config, Result<void>{}); !wanted) return wanted;
  // The download took a while: the name must still be this program's.
  if (Result<void> same = running.Check(); !same) return Fail("find executable", same.error());
  Result<void> renamed = platform::ReplaceExecutable(file, running.Path());
  if (!renamed) return Fail("replace binary", renamed.error());
  // On Windows the old executable was moved aside; it goes now if nothing
  // runs it any more (this process does), else at a later start.
  platform::RemoveReplacedExecutable(running.Path());
  return {};
}

}  // namespace

std::string AssetName(const std::string& os, const std::string& arch) {
  std::string name = "kivo-" + os + "-" + arch;
  if (os == "windows") name += ".exe";
  return name;
}

Result<void> Run(const UpdateConfig& config, Output& out) {
  Result<platform::RunningExecutable> running = findExecutable(config);
  if (!running) return std::unexpected(running.error());
  Result<std::optional<std::string>> latest = checkVersion(config, out);
  if (!latest) return std::unexpected(latest.error());
  if (!*latest) return {};
  const std::string& version = **latest;
  Result<PublicKey> key = releaseKey(config);
  if (!key) return std::unexpected(key.error());

  out.Write("Downloading...\n");
  out.Flush();
  Result<Target> target = prepareTarget(config, *running);
  if (!target) return std::unexpected(target.error());
  std::string asset = AssetName(config.os, config.arch);
  std::string releaseURL = config.updateBase + "/releases/" + asset;
  Result<void> downloaded = unlessCancelled(config, download(config, releaseURL, target->file));
  if (!downloaded) return downloaded;
  Result<void> verified = unlessCancelled(
      config, verifyRelease(config, *key, releaseURL + ".minisig", target->file, asset, version));
  if (!verified) return verified;
  if (Result<void> installed = install(config, *running, target->file); !installed) {
    return installed;
  }
  out.Write("Updated to " + version + "\n");
  return {};
}

}  // namespace kivo::update
