// The parts of the new files that are the same on every platform.
#include "platform/new_file.h"

#include <string>
#include <utility>

#include "platform/files_internal.h"

namespace kivo::platform {

Result<NewFile> NewFile::CreateUnique(const std::string& prefix, unsigned mode) {
  // 36^10 names: one taken by chance is not worth a second try, and one
  // taken on purpose could not have been guessed.
  Result<std::string> suffix = internal::RandomSuffix();
  if (!suffix) return std::unexpected(suffix.error());
  return Create(prefix + *suffix, mode, true);
}

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      keep_(std::exchange(other.keep_, true)),
      writeError_(std::move(other.writeError_)) {}

Result<void> WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  Result<NewFile> file = NewFile::CreateUnique(path + ".tmp-", mode);
  if (!file) return std::unexpected(file.error());
  if (Result<void> written = file->Write(data); !written) return written;
  return file->PutInPlace(path);
}

}  // namespace kivo::platform
