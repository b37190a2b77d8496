// The parts of the executable's replacement that are the same on every
// platform: the move-aside sequence, written once so that every platform's
// tests can show each of its failures.
#include "platform/executable.h"

#include <string>

#include "platform/executable_internal.h"

namespace kivo::platform {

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
