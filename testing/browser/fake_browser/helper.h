// The one process the fake browser starts of its own, as Chrome starts its
// renderers and utilities: it stays in the browser's process group (POSIX)
// or job (Windows), so whatever ends the browser's group or job ends it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo::testing {

class Helper {
 public:
  Helper() = default;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // Starts `program` with `args`, inheriting this process's group or job,
  // error output and environment, without waiting for it. False when it
  // could not be started.
  bool Start(const std::string& program, const std::vector<std::string>& args);

  // Ends the helper, for when the browser itself ends in an orderly way
  // (the window closed, the test asked it to quit). Does nothing when none
  // runs.
  void Stop();

 private:
  intptr_t id_ = 0;  // process id (POSIX) or process handle (Windows); 0 for none
};

}  // namespace kivo::testing
