// Google Chrome as the browser login uses it: where to find it, how it is
// started, and how its DevTools port is learnt from its error output.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/one_shot_event.h"

namespace kivo::login {

// Splits a ';'-separated list of executable paths (the build's extra Chrome
// candidates), dropping empty entries.
std::vector<std::string> SplitChromeCandidates(std::string_view list);

// The path of the first executable regular file among `candidates`, tried
// in order, then (when `searchSystem`) among the usual places of this
// platform: on Linux google-chrome-stable, google-chrome, chromium and
// chromium-browser in the absolute directories on PATH (a relative entry
// such as "." would run whatever lies in the current directory, so it is
// skipped), then their standard install paths; on macOS the
// Chrome and Chromium app bundles; on Windows Program Files and the local
// application data. Empty text when none is found.
std::string FindChrome(const std::vector<std::string>& candidates, bool searchSystem);

// The six arguments Chrome is started with, in order: the page to open,
// "--user-data-dir=" + `userDataDir`, "--remote-debugging-port=0" (a free
// port that Chrome picks and prints), "--no-first-run",
// "--no-default-browser-check", "--restore-last-session".
std::vector<std::string> ChromeArgs(std::string_view webAppOrigin, std::string_view userDataDir);

// A source of bytes such as the read end of a pipe: fills up to `size`
// bytes of `out` and returns how many, 0 at the end of the stream.
using ByteReader = std::function<Result<size_t>(char* out, size_t size)>;

// The longest line of error output that is scanned, line feed included.
inline constexpr size_t kMaxChromeLine = 65536;

// Reads Chrome's error output line by line and reports the DevTools port
// once a line announces it. A line ends at a line feed; a carriage return
// before it is dropped; a line longer than kMaxChromeLine (line feed
// included) ends the scanning. The port is the text after the first
// "ws://127.0.0.1:" of a line up to the next "/", when that text is a port
// number: decimal digits without a leading zero, 1 to 65535 (a line naming
// anything else is passed over, since the port goes into the URLs kivo
// connects to). Pieces may be cut anywhere.
class DebugPortScanner {
 public:
  // Takes the next piece of output. Returns the port as soon as a complete
  // line holds it; nullopt otherwise, and for every piece after the port or
  // after an overlong line.
  std::optional<std::string> Feed(std::string_view piece);
  // The output has ended: a last line without line feed counts. Returns its
  // port, if any.
  std::optional<std::string> Finish();
  // True once the port was found or scanning ended on an overlong line.
  bool Done() const { return done_; }

 private:
  std::string line_;
  bool done_ = false;
};

// The port in a whole text of error output, found as DebugPortScanner finds
// it; nullopt when there is none.
std::optional<std::string> FindDebugPort(std::string_view output);

// Learns Chrome's DevTools port from its error output. A thread of its own
// reads `reader` through a DebugPortScanner. Returns the port as soon as it
// is found, or fails with
// "timed out waiting for Chrome debug port" once `wait` has passed, also
// when the output ended or a line longer than kMaxChromeLine came first.
// When `cancel` is set first, fails with "login cancelled" at once.
//
// The thread owns `reader` and outlives this call: after the port (or the
// end of scanning) it keeps reading and dropping the rest of the output
// until the stream ends, so the writer never blocks on a full pipe.
Result<std::string> ParseDebugPort(ByteReader reader, std::chrono::milliseconds wait,
                                   const platform::OneShotEvent* cancel = nullptr);

}  // namespace kivo::login
