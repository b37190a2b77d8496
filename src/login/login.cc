// The orchestration. Four threads take part:
//  - the caller's, which runs everything below;
//  - the port scanner (ParseDebugPort), which after the port keeps draining
//    Chrome's error output, detached, until the output ends;
//  - the browser-exit watcher, detached: it waits for Chrome to end and sets
//    `exited`; after a release it simply waits on with the program;
//  - the sign-in poller, which checks the target list every pollPeriod and
//    sets `signedIn`; it is joined before the caller goes on, as every way
//    out of the wait makes it stop (sign-in, exit, cancellation, or Chrome
//    killed after a time-out).
// The detached threads hold only shared_ptr-owned state (the process, the
// pipe and the events), so nothing they touch can dangle. On the paths that
// kill Chrome the caller waits for `exited` instead of waiting on the
// process a second time.
#include "login/login.h"

#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "login/chrome.h"
#include "login/devtools.h"
#include "login/targets.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

namespace kivo::login {
namespace {

// Removes the temporary profile on every way out of the login.
class ProfileDir {
 public:
  ProfileDir() {
    auto made = platform::MakeTempDir("kivo-login-");
    // Without a directory Chrome gets an empty --user-data-dir= and there is
    // nothing to remove.
    if (made) path_ = std::move(*made);
  }
  ~ProfileDir() {
    if (!path_.empty()) platform::RemoveTree(path_);
  }
  ProfileDir(const ProfileDir&) = delete;
  ProfileDir& operator=(const ProfileDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Checks for sign-in every `period` (first check one period after the
// start) until signed in, Chrome exits or the caller cancels. A slow check
// does not cause catch-up checks.
void pollSignIn(std::string debugPort, std::string webAppOrigin, std::chrono::milliseconds period,
                std::chrono::milliseconds listWait,
                std::shared_ptr<platform::OneShotEvent> signedIn,
                std::shared_ptr<platform::OneShotEvent> exited,
                const platform::OneShotEvent* cancel) {
  auto next = platform::OneShotEvent::Clock::now() + period;
  while (true) {
    if (platform::WaitForFirst({cancel, exited.get()}, next)) return;
    if (IsKivoLoggedIn(debugPort, webAppOrigin, listWait)) {
      signedIn->Notify();
      return;
    }
    auto now = platform::OneShotEvent::Clock::now();
    while (next <= now) next += period;
  }
}

// Chrome as the login runs it: the process, shared with the thread that
// waits for its end, and the event that thread sets once it has ended.
struct Chrome {
  std::shared_ptr<platform::Process> process;
  std::shared_ptr<platform::OneShotEvent> exited = std::make_shared<platform::OneShotEvent>();
};

// Starts Chrome on the profile at `profilePath` and reads the DevTools port
// from its error output. Chrome is killed when the port does not come.
Result<std::pair<Chrome, std::string>> startChrome(const LoginConfig& config,
                                                   const std::string& chromePath,
                                                   const std::string& profilePath) {
  auto pipe = platform::Pipe::Make();
  if (!pipe) return std::unexpected(pipe.error());
  auto started = platform::Process::Start(
      chromePath, ChromeArgs(config.endpoints.webAppOrigin, profilePath), *pipe);
  if (!started) return Fail("launch Chrome", started.error());
  Chrome chrome{.process = std::make_shared<platform::Process>(std::move(*started))};

  auto errorOutput = std::make_shared<platform::Pipe>(std::move(*pipe));
  auto port =
      ParseDebugPort([errorOutput](char* out, size_t size) { return errorOutput->Read(out, size); },
                     config.portWait, config.cancel);
  if (!port) {
    chrome.process->Kill();
    chrome.process->Wait();
    return std::unexpected(port.error());
  }
  return std::pair(std::move(chrome), std::move(*port));
}

// Kills Chrome once its exit watcher runs, and waits for its end.
void endChrome(const Chrome& chrome) {
  chrome.process->Kill();
  chrome.exited->Wait();
}

// Starts the exit watcher and the sign-in poller and waits for the first
// of sign-in, Chrome's end, the caller's cancellation or the time limit.
// Succeeds once signed in; a cancellation or the time limit kills Chrome.
Result<void> waitForSignIn(const LoginConfig& config, const Chrome& chrome,
                           const std::string& debugPort) {
  auto signedIn = std::make_shared<platform::OneShotEvent>();
  std::thread([process = chrome.process, exited = chrome.exited] {
    process->Wait();
    exited->Notify();
  }).detach();
  std::thread poller(pollSignIn, debugPort, config.endpoints.webAppOrigin, config.pollPeriod,
                     config.targetListWait, signedIn, chrome.exited, config.cancel);

  enum { kCancelled, kExited, kSignedIn };
  auto first = platform::WaitForFirst({config.cancel, chrome.exited.get(), signedIn.get()},
                                      platform::OneShotEvent::Clock::now() + config.signInWait);
  if (!first || *first == kCancelled) {
    endChrome(chrome);
    poller.join();
    return Fail(first ? "login cancelled" : "login timed out after 5 minutes");
  }
  poller.join();
  if (*first == kExited) return Fail("browser was closed before login completed");
  return {};
}

// After sign-in: reads the cookies, then tries for a token up to
// tokenTries times, tokenPause apart. A cancellation now still ends the
// login the same way, at the next step: the user asked to stop, so nothing
// is stored and the window goes. Otherwise the user keeps the signed-in
// window, token or not.
Result<auth::StoredAuth> takeSession(const LoginConfig& config, const Chrome& chrome,
                                     const std::string& debugPort) {
  auto cancelled = [&](platform::OneShotEvent::Clock::time_point until) {
    if (config.cancel != nullptr) return config.cancel->WaitUntil(until);
    std::this_thread::sleep_until(until);
    return false;
  };
  auto abandon = [&]() -> Result<auth::StoredAuth> {
    endChrome(chrome);
    return Fail("login cancelled");
  };
  DevToolsLimits limits{.replyWait = config.cdpReplyWait,
                        .scriptWait = config.scriptWait,
                        .targetListWait = config.targetListWait,
                        .ws = config.ws,
                        .now = config.now};
  std::string cookies = ExtractCookies(debugPort, config.endpoints, limits);
  std::optional<auth::StoredAuth> record;
  for (int attempt = 0; attempt < config.tokenTries && !record; ++attempt) {
    auto pause = attempt > 0 ? config.tokenPause : std::chrono::milliseconds(0);
    if (cancelled(platform::OneShotEvent::Clock::now() + pause)) return abandon();
    record = TryFetchJWT(debugPort, cookies, config.endpoints, limits);
  }
  if (cancelled(platform::OneShotEvent::Clock::now())) return abandon();
  chrome.process->Release();
  if (!record) return Fail("could not extract access token — try logging in again");
  return std::move(*record);
}

Result<auth::StoredAuth> loginWithChrome(const LoginConfig& config, Output& progress,
                                         const std::string& chromePath) {
  ProfileDir profile;  // removed last, once Chrome is done with it
  auto started = startChrome(config, chromePath, profile.Path());
  if (!started) return std::unexpected(started.error());
  const auto& [chrome, debugPort] = *started;

  progress.Write("Waiting for Kivo login...\n");
  progress.Flush();
  if (Result<void> signedIn = waitForSignIn(config, chrome, debugPort); !signedIn) {
    return std::unexpected(signedIn.error());
  }

  progress.Write("Extracting token...\n");
  progress.Flush();
  return takeSession(config, chrome, debugPort);
}

}  // namespace

Result<auth::StoredAuth> LoginWithBrowser(const LoginConfig& config, Output& progress) {
  std::string chromePath = FindChrome(config.chromeCandidates, config.searchSystemChrome);
  if (chromePath.empty()) return Fail("Chrome not found — install Google Chrome");
  return loginWithChrome(config, progress, chromePath);
}

}  // namespace kivo::login
