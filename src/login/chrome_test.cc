#include "login/chrome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "testing/files/temp_dir.h"

namespace kivo::login {
namespace {

using std::chrono::milliseconds;

// Hands out `text` in pieces of `piece` bytes, then the end of the stream.
ByteReader stringReader(std::string text, size_t piece = 7) {
  auto rest = std::make_shared<std::string>(std::move(text));
  auto mu = std::make_shared<std::mutex>();
  return [rest, mu, piece](char* out, size_t size) -> Result<size_t> {
    std::lock_guard<std::mutex> lock(*mu);
    size_t n = std::min({size, piece, rest->size()});
    rest->copy(out, n);
    rest->erase(0, n);
    return n;
  };
}

TEST(Chrome, ScansErrorOutputForTheDebugPort) {
  const std::string overlong(kMaxChromeLine, 'x');
  struct Case {
    std::string output;
    std::string port;  // empty: the scan gives up
    // clang-format off
  } cases[] = {
      {"DevTools listening on ws://127.0.0.1:9222/devtools/browser/ab\n", "9222"},
      {"noise\r\nws://127.0.0.1:9222 no slash\nws://127.0.0.1:/x\nws://127.0.0.1:41000/\n", "41000"},
      {"ws://127.0.0.1:1234/a\r\n", "1234"},
      {"last line ws://127.0.0.1:5555/x", "5555"},  // no line feed
      // The port must be a number 1..65535; a line that names anything
      // else does not count, and a later line still may.
      {"ws://127.0.0.1:abc/x\n", ""},
      {"ws://127.0.0.1:0/x\n", ""},
      {"ws://127.0.0.1:65536/x\n", ""},
      {"ws://127.0.0.1:99999999999999999999/x\n", ""},
      {"ws://127.0.0.1:+80/x\n", ""},
      {"ws://127.0.0.1:080/x\n", ""},
      {"ws://127.0.0.1:80@evil:1/x\n", ""},
      {"ws://127.0.0.1: 80/x\n", ""},
      {"ws://127.0.0.1:65535/x\n", "65535"},
      {"ws://127.0.0.1:9x/x\nws://127.0.0.1:9/x\n", "9"},
      {"ws://127.0.0.1:1/ and ws://127.0.0.1:2/\n", "1"},
      {"ws://localhost:9222/x\nws://127.0.0.2:9/x\n", ""},
      {"", ""},
      // A line that does not fit ends the scanning, even if the port follows.
      {overlong + "\nws://127.0.0.1:7/x\n", ""},
      // The longest line that fits, line feed included, is still scanned;
      // one byte more and it is not.
      {std::string(kMaxChromeLine - 1 - 18, 'y') + "ws://127.0.0.1:8/x\n", "8"},
      {std::string(kMaxChromeLine - 18, 'y') + "ws://127.0.0.1:8/x\n", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto port = ParseDebugPort(stringReader(c.output), milliseconds(c.port.empty() ? 50 : 10000));
    std::string shown = c.output.substr(0, 80);
    if (c.port.empty()) {
      ASSERT_FALSE(port) << shown;
      EXPECT_EQ(port.error().Message(), "timed out waiting for Chrome debug port") << shown;
    } else {
      ASSERT_TRUE(port) << shown << ": " << port.error().Message();
      EXPECT_EQ(*port, c.port) << shown;
    }
    // The same scan on text in memory, whole and byte by byte.
    EXPECT_EQ(FindDebugPort(c.output).value_or(""), c.port) << shown;
    DebugPortScanner scanner;
    std::optional<std::string> found;
    for (char ch : c.output) {
      if (auto p = scanner.Feed(std::string_view(&ch, 1))) found = p;
    }
    if (auto p = scanner.Finish()) found = p;
    EXPECT_EQ(found.value_or(""), c.port) << shown;
  }
}

TEST(Chrome, CancellingTheWaitForThePortEndsItAtOnce) {
  platform::OneShotEvent cancel;
  cancel.Notify();
  // A reader that never delivers anything until the test ends.
  auto release = std::make_shared<platform::OneShotEvent>();
  ByteReader silent = [release](char*, size_t) -> Result<size_t> {
    release->Wait();
    return size_t{0};
  };
  auto started = std::chrono::steady_clock::now();
  auto port = ParseDebugPort(silent, milliseconds(60000), &cancel);
  release->Notify();
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().Message(), "login cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(Chrome, KeepsDrainingAfterThePort) {
  // A writer that would block on a full pipe must see its output consumed.
  auto chunks = std::make_shared<std::atomic<int>>(0);
  ByteReader reader = [chunks](char* out, size_t size) -> Result<size_t> {
    int n = (*chunks)++;
    if (n > 100) return size_t{0};
    std::string text = n == 0 ? "ws://127.0.0.1:99/x\n" : std::string(size, 'z');
    text.resize(std::min(text.size(), size));
    text.copy(out, text.size());
    return text.size();
  };
  auto port = ParseDebugPort(reader, milliseconds(10000));
  ASSERT_TRUE(port);
  EXPECT_EQ(*port, "99");
  for (int i = 0; i < 1000 && chunks->load() <= 101; ++i) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_GT(chunks->load(), 101);
}

TEST(Chrome, CommandLine) {
  EXPECT_EQ(
      ChromeArgs("https://app.example.com", "/tmp/kivo-login-x"),
      (std::vector<std::string>{"https://app.example.com", "--user-data-dir=/tmp/kivo-login-x",
                                "--remote-debugging-port=0", "--no-first-run",
                                "--no-default-browser-check", "--restore-last-session"}));
}

}  // namespace
}  // namespace kivo::login
