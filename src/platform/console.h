// The process's command line and standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/output.h"

namespace kivo::platform {

enum class StdStream { kOut, kErr };

// Writes straight to standard output or error, unbuffered, retrying short
// writes. The bytes reach a pipe or file unchanged (no line-ending
// translation). On Windows a stream that is a console window gets the text
// as UTF-16, so non-ASCII text shows correctly there. A failed write (a
// closed pipe, a full disk) ends the attempt silently.
class StdOutput : public Output {
 public:
  explicit StdOutput(StdStream stream) : stream_(stream) {}
  void Write(std::string_view text) override;

 private:
  StdStream stream_;
  bool broken_ = false;
  // A UTF-8 sequence cut by the end of a write to a console, kept for the
  // next write.
  std::string pending_;
};

// Prepares the standard streams for StdOutput: a write to a closed pipe
// then just fails (and the failure is ignored) instead of ending the
// process, and nothing translates line endings.
void PrepareStdStreams();

// The program's arguments after its name, in UTF-8. On Windows they are
// taken from the UTF-16 command line, so non-ASCII text arrives intact
// whatever the code page; elsewhere they are `argv` as given.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace kivo::platform
