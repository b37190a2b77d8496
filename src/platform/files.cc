// The parts of the file facilities that are the same on every platform.
#include "platform/files.h"

#include <chrono>
#include <thread>

#include "platform/files_internal.h"
#include "platform/random.h"

namespace kivo::platform {

std::string internal::RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  Result<std::string> bytes = RandomBytes(10);
  auto fallback =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (size_t i = 0; i < 10; ++i) {
    unsigned char b = bytes ? static_cast<unsigned char>((*bytes)[i])
                            : static_cast<unsigned char>((fallback >> (i % 4 * 8)) + i * 7);
    s.push_back(kChars[b % 36]);
  }
  return s;
}

Result<NewFile> NewFile::CreateUnique(const std::string& prefix, unsigned mode) {
  // 36^10 names: one taken by chance is not worth a second try, and one
  // taken on purpose could not have been guessed.
  return Create(prefix + internal::RandomSuffix(), mode, true);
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

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      keep_(std::exchange(other.keep_, true)),
      writeError_(std::move(other.writeError_)) {}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  // A program that just ended, or one still running in the tree (a browser
  // left open on its profile), may hold files open or add new ones while
  // the tree goes; try again for up to two seconds.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (internal::RemoveTreeOnce(path)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  Result<NewFile> file = NewFile::CreateUnique(path + ".tmp-", mode);
  if (!file) return std::unexpected(file.error());
  if (Result<void> written = file->Write(data); !written) return written;
  return file->PutInPlace(path);
}

}  // namespace kivo::platform
