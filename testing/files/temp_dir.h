// A scratch directory for one test, removed with everything in it when the
// object goes away.
#pragma once

#include <string>
#include <vector>

namespace kivo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names of what lies directly in the directory, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadAll(const std::string& path);
// The permission bits of `path` (0 when it cannot be read).
unsigned ModeOf(const std::string& path);
// Writes a whole file, replacing it; aborts the test program on failure.
void WriteAll(const std::string& path, const std::string& data);

}  // namespace kivo::testing
