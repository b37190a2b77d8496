// The parts of the executable's replacement that are the same on every
// platform: the move-aside sequence, written once so that every platform's
// tests can show each of its failures.
#include "platform/executable.h"

#include <string>

#include "platform/executable_internal.h"

namespace kivo::platform {

Error internal::NotTheRunningProgram(const std::string& path) {
  return Error(path + ": no longer the running program (replaced or moved meanwhile)");
}

Result<RunningExecutable> RunningExecutable::Find() {
  Result<internal::RunningFile> running = internal::FindRunningFile();
  if (!running) return std::unexpected(running.error());
  RunningExecutable exe(std::move(running->path), running->identity);
  if (Result<void> same = exe.Check(); !same) return std::unexpected(same.error());
  return exe;
}

Result<RunningExecutable> RunningExecutable::At(std::string path) {
  Result<FileIdentity> identity = internal::IdentityAt(path);
  if (!identity) return std::unexpected(identity.error());
  return RunningExecutable(std::move(path), *identity);
}

Result<void> RunningExecutable::Check() const {
  // Whatever stands in the way (nothing there, another file, a link) means
  // the same: the name no longer leads to this program.
  Result<FileIdentity> now = internal::IdentityAt(path_);
  if (!now || *now != identity_) return std::unexpected(internal::NotTheRunningProgram(path_));
  return {};
}

Result<void> internal::ReplaceByMovingAside(const std::string& newFile, const std::string& exe,
                                            const std::string& aside, const RenameFn& rename,
                                            bool& keepNew) {
  keepNew = false;
  if (Result<void> moved = rename(exe, aside); !moved) return moved;
  Result<void> placed = rename(newFile, exe);
  if (placed) return {};
  if (rename(aside, exe)) return placed;
  // Neither file is where it belongs: keep both and say where they are, so
  // that the user can finish by hand.
  keepNew = true;
  return Fail(placed.error().Message() + "; the old executable is " + aside + ", the new one " +
              newFile);
}

}  // namespace kivo::platform
