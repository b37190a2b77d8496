// `kivo update`: compares this build's version with the one the download
// site publishes and, when they differ, replaces the executable with the
// published build for this platform, but only once the download is proven
// to be signed by the release key.
//
// The download site serves, under the update base:
//   /version.txt                      the published version (white space around it ignored)
//   /releases/kivo-<os>-<arch>[.exe]  the current build for a platform (".exe" on windows)
//   /releases/<asset>.minisig         its minisign signature
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/output.h"
#include "platform/one_shot_event.h"

namespace kivo::update {

// The largest release that is downloaded: many times any real build, small
// enough that a hostile site cannot fill the disk.
inline constexpr uint64_t kMaxReleaseBytes = 512ull * 1024 * 1024;

struct UpdateConfig {
  std::string updateBase;      // download site origin
  std::string version;         // this build's version
  std::string os, arch;        // platform words ("linux", "amd64")
  std::string publicKey;       // base64 minisign public key line; empty: refuse to install
  std::string executablePath;  // empty: the running executable; else the file there now
  uint64_t maxReleaseBytes = kMaxReleaseBytes;  // tests lower it
  // The caller's cancellation, looked at often while the update runs
  // (several times a second while it waits); once it is set the update
  // stops as soon as it can, before the executable is replaced. Optional;
  // must outlive the call.
  const platform::OneShotEvent* cancel = nullptr;
};

// The release file name for a platform: "kivo-linux-amd64",
// "kivo-windows-amd64.exe".
std::string AssetName(const std::string& os, const std::string& arch);

// Runs the update, writing the progress lines to `out`:
//   "Current version: %s\n", "Checking for updates...\n", then either
//   "Already up to date.\n" (published version equal byte for byte), or
//   "New version available: %s\n", "Downloading...\n", "Updated to %s\n".
// Any other published text, older or empty, counts as new.
//
// First of all the update finds the executable it replaces
// (platform::RunningExecutable: the running program, or `executablePath`)
// and the file there; once the lock is held, and again just before the
// rename, the name must still lead to that file, else the update fails
// with "find executable: ..." and changes nothing.
//
// Before the download, the update takes the lock file executable + ".lock"
// (see platform::FileLock): a second update of the same executable waits
// there until the first has ended, then runs as usual. Holding it, it
// removes what killed runs may have left (executable + ".tmp-*", and the
// ".tmp" of older builds) and, on Windows, what earlier updates moved aside.
// The release is written to a new file of its own, executable + ".tmp-" and
// a random suffix, created exclusively and never through a link; read back
// from that open file and checked against its signature, whose trusted
// comment must name this platform's asset and the published version (see
// CheckReleaseComment); made executable (0755) through the open file; and
// only then renamed over the executable (platform's ReplaceExecutable). The
// running process keeps its old code. On every failure or cancellation
// before the rename, the temporary file and the lock file are removed and
// the executable is left as it was.
//
// Failures: "check for updates: %w", "check for updates: HTTP %d" (version
// reply outside 2xx), "read version: %w", "update: no release key in this
// build" (before anything is downloaded), "update: malformed release key in
// this build", "find executable: %w" (first of all, and when the name no
// longer leads to the executable found), "lock update: %w", "create temp
// file: %w", "download binary: %w", "download failed: HTTP %d (no binary for
// %s/%s?)", "download binary: release larger than <maxReleaseBytes>" (as
// "512 MiB"), "write binary: %w", "verify binary: %w", "chmod: %w", "replace
// binary: %w"; and "update cancelled" once `cancel` is set.
Result<void> Run(const UpdateConfig& config, Output& out);

}  // namespace kivo::update
