/*
 * Lays out a folder with a copy of the built program and its scenario, then learns about the run
 * only from the files that program writes there. Nothing here launches it or holds its process id.
 * Each query rereads its file, so answers change as the run goes on, and a recorded port is dialed
 * to tell whether its process lives; the waits and the destructor rest on that probe.
 */
#include "testing/browser/fake_browser.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/tcp.h"
#include "testing/browser/login_environment.h"
#include "testing/servers/fake_webapp.h"

namespace kivo::testing {
namespace {

bool portTakesConnections(const std::string& port) {
  if (port.empty()) return false;
  auto conn = platform::TcpConn::Dial("127.0.0.1:" + port, std::chrono::milliseconds(2000));
  return conn.has_value();
}

}  // namespace

FakeBrowser::FakeBrowser(const BrowserScenario& scenario, const std::string& relativePath)
    : helper_(scenario.helper) {
  std::filesystem::path built = std::filesystem::u8path(KIVO_FAKE_BROWSER_PATH);
  path_ = root_.File(relativePath) + built.extension().string();
  std::filesystem::path target = std::filesystem::u8path(path_);
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(built, target);
  // file() takes its folder from path_, so this must follow both the assignment and the creation
  // of the folder.
  WriteAll(file(kScenarioFile), EncodeScenario(scenario));
}

FakeBrowser::~FakeBrowser() {
  std::string port = ReadAll(file(kPortFile));
  if (!portTakesConnections(port)) return;
  auto conn = platform::TcpConn::Dial("127.0.0.1:" + port, std::chrono::milliseconds(2000));
  if (!conn) return;
  (void)conn->Write("GET /fake/quit HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Bounds the wait for the reply, so a hung program cannot block the test's teardown.
  conn->SetReadDeadline(platform::TcpConn::Clock::now() + std::chrono::seconds(5));
  (void)conn->ReadLine();
  // The copy can be removed only once the program has ended (Windows).
  for (int i = 0; i < 100 && portTakesConnections(port); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string FakeBrowser::file(const char* name) const {
  return platform::JoinPath(platform::DirName(path_), name);
}

std::vector<std::string> FakeBrowser::Args() const {
  return RecordedArgs(ReadAll(file(kArgsFile)));
}

std::string FakeBrowser::UserDataDir() const { return UserDataDirOf(Args()); }

int FakeBrowser::TokenFetches() const {
  std::string text = ReadAll(file(kTokenFetchesFile));
  return text.empty() ? 0 : std::stoi(text);
}

bool FakeBrowser::IsRunning() const { return portTakesConnections(ReadAll(file(kPortFile))); }

bool FakeBrowser::HelperIsRunning() const {
  return portTakesConnections(ReadAll(file(kHelperPortFile)));
}

bool FakeBrowser::WaitUntilRunning() const {
  // The 100 pauses of 100 ms make up the 10 seconds; time spent dialing comes on top.
  for (int i = 0; i < 100; ++i) {
    if (IsRunning() && (!helper_ || HelperIsRunning())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool FakeBrowser::EndsSoon() const {
  for (int i = 0; i < 50; ++i) {
    // Needs no check of helper_: without a helper its port text is empty, which counts as not
    // running.
    if (!IsRunning() && !HelperIsRunning()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace kivo::testing
