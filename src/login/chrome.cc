// Chrome lookup, command line and port scanning. The usual install places
// of each platform come from the platform layer.
#include "login/chrome.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/chrome_locations.h"
#include "platform/files.h"
#include "platform/one_shot_event.h"

namespace kivo::login {
namespace {

constexpr std::string_view kPortMarker = "ws://127.0.0.1:";

std::vector<std::string> splitList(std::string_view list, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Whether `text` is a TCP port as a program prints it: 1 to 65535 in
// decimal, no sign, no leading zero.
bool isPortNumber(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.front() == '0') return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

// The port in one line of error output, if the line announces it.
std::optional<std::string> portInLine(std::string_view line) {
  size_t at = line.find(kPortMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kPortMarker.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos || !isPortNumber(rest.substr(0, slash))) return std::nullopt;
  return std::string(rest.substr(0, slash));
}

// What the scanner thread hands to the waiting caller; shared so a port
// found after the caller gave up lands here harmlessly.
struct PortSlot {
  platform::OneShotEvent found;
  std::mutex mu;
  std::string port;  // guarded by mu
};

void deliver(PortSlot& slot, std::string port) {
  {
    std::lock_guard<std::mutex> lock(slot.mu);
    slot.port = std::move(port);
  }
  slot.found.Notify();
}

// Scans `reader` for the port, then drains it to its end.
void scanAndDrain(ByteReader reader, std::shared_ptr<PortSlot> slot) {
  DebugPortScanner scanner;
  char chunk[4096];
  while (true) {
    auto n = reader(chunk, sizeof chunk);
    if (!n || *n == 0) break;
    if (auto port = scanner.Feed(std::string_view(chunk, *n))) deliver(*slot, std::move(*port));
  }
  if (auto port = scanner.Finish()) deliver(*slot, std::move(*port));
}

}  // namespace

std::vector<std::string> SplitChromeCandidates(std::string_view list) {
  return splitList(list, ';');
}

std::string FindChrome(const std::vector<std::string>& candidates, bool searchSystem) {
  for (const std::string& c : candidates) {
    if (!c.empty() && platform::IsExecutableFile(c)) return c;
  }
  if (!searchSystem) return "";
  for (const std::string& c : platform::ChromeLocations()) {
    if (platform::IsExecutableFile(c)) return c;
  }
  return "";
}

std::vector<std::string> ChromeArgs(std::string_view webAppOrigin, std::string_view userDataDir) {
  return {
      std::string(webAppOrigin),    "--user-data-dir=" + std::string(userDataDir),
      "--remote-debugging-port=0",  "--no-first-run",
      "--no-default-browser-check", "--restore-last-session",
  };
}

std::optional<std::string> DebugPortScanner::Feed(std::string_view piece) {
  while (!done_ && !piece.empty()) {
    size_t nl = piece.find('\n');
    size_t take = nl == std::string_view::npos ? piece.size() : nl;
    if (line_.size() + take + 1 > kMaxChromeLine) {
      done_ = true;  // an overlong line ends the scanning
      line_.clear();
      return std::nullopt;
    }
    line_.append(piece.substr(0, take));
    if (nl == std::string_view::npos) return std::nullopt;
    piece.remove_prefix(nl + 1);
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    std::optional<std::string> port = portInLine(line_);
    line_.clear();
    if (port) {
      done_ = true;
      return port;
    }
  }
  return std::nullopt;
}

std::optional<std::string> DebugPortScanner::Finish() {
  if (done_) return std::nullopt;
  done_ = true;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  std::optional<std::string> port = portInLine(line_);
  line_.clear();
  return port;
}

std::optional<std::string> FindDebugPort(std::string_view output) {
  DebugPortScanner scanner;
  if (auto port = scanner.Feed(output)) return port;
  return scanner.Finish();
}

Result<std::string> ParseDebugPort(ByteReader reader, std::chrono::milliseconds wait,
                                   const platform::OneShotEvent* cancel) {
  auto slot = std::make_shared<PortSlot>();
  auto deadline = platform::OneShotEvent::Clock::now() + wait;
  std::thread(scanAndDrain, std::move(reader), slot).detach();
  auto first = platform::WaitForFirst({cancel, &slot->found}, deadline);
  if (!first) return Fail("timed out waiting for Chrome debug port");
  if (*first == 0) return Fail("login cancelled");
  std::lock_guard<std::mutex> lock(slot->mu);
  return slot->port;
}

}  // namespace kivo::login
