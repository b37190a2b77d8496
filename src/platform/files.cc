// The parts of the file facilities that are the same on every platform.
#include "platform/files.h"

#include <chrono>
#include <thread>

#include "platform/files_internal.h"
#include "platform/random.h"

namespace kivo::platform {
namespace {

// Ten random letters and digits for a temporary name.
std::string randomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  Result<std::string> bytes = RandomBytes(10);
  for (size_t i = 0; i < 10; ++i) {
    unsigned char b = bytes ? static_cast<unsigned char>((*bytes)[i]) : static_cast<unsigned char>(i * 7);
    s.push_back(kChars[b % 36]);
  }
  return s;
}

}  // namespace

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
  Result<NewFile> file = NewFile::Create(path + ".tmp-" + randomSuffix(), mode, true);
  if (!file) return std::unexpected(file.error());
  if (Result<void> written = file->Write(data); !written) return written;
  return file->PutInPlace(path);
}

}  // namespace kivo::platform
