// A stand-in for Chrome in the login tests, on Linux and Windows alike. It
// takes Chrome's arguments, writes into the profile folder as Chrome does,
// announces its DevTools address on its error output, serves the target
// list over HTTP and the page's DevTools WebSocket (through the tests' one
// fake of a browser's DevTools side, fake_devtools.h), and answers the calls
// the login makes (Network.enable, Network.getCookies, Runtime.evaluate of
// the token script and of the status read-back) with Chrome's reply shapes
// and the values of the test's scenario. It evaluates no JavaScript: it
// recognises the token script and the status expression by their text.
//
// Beside its executable it reads "scenario" and writes what the test checks
// (see scenario.h). Started with --fake-helper it is the browser's helper
// process instead: it listens on a port (so a test can see whether it still
// lives) and sleeps.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/new_file.h"
#include "platform/tcp.h"
#include "testing/browser/fake_browser/helper.h"
#include "testing/browser/fake_browser/scenario.h"
#include "testing/browser/fake_devtools.h"
#include "testing/browser/ws_frames.h"

namespace kivo::testing {
namespace {

using json::Value;
using std::chrono::milliseconds;

constexpr char kBrowserId[] = "5e0b2a41-7f3c-4c2e-9d0b-1a2b3c4d5e6f";
constexpr char kWorkerId[] = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";

void writeFile(const std::string& path, const std::string& text) {
  (void)platform::WriteFileAtomic(path, text, 0600);
}

std::string readFile(const std::string& path) {
  auto text = platform::ReadFile(path);
  return text && *text ? **text : std::string();
}

// The origin of `url` (scheme and authority), without a trailing path.
std::string originOf(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  size_t slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? url : url.substr(0, slash);
}

class Browser {
 public:
  Browser(BrowserScenario scenario, std::string dir, std::string startUrl)
      : scenario_(std::move(scenario)), dir_(std::move(dir)), startUrl_(std::move(startUrl)) {}

  // The scenario's answers to the login's DevTools calls.
  std::string Answer(const Value& request) {
    if (!request.IsObject()) return "";
    const Value* id = request.Find("id");
    std::string idText = id != nullptr ? std::string(id->Raw()) : "0";
    std::string method = request.StringMember("method");
    const Value* params = request.Find("params");
    std::string events, reply;
    if (method == "Network.enable") {
      reply = "{}";
    } else if (method == "Network.getCookies") {
      // Chrome sends the events of an enabled domain between replies.
      events = ServerFrame(
          R"({"method":"Network.loadingFinished","params":{"requestId":"1000.1","timestamp":1.5,"encodedDataLength":0}})");
      reply = cookies(params);
    } else if (method == "Runtime.evaluate" && params != nullptr && params->IsObject()) {
      reply = evaluate(params->StringMember("expression"));
    } else {
      return ServerFrame("{\"id\":" + idText + ",\"error\":{\"code\":-32601,\"message\":\"'" +
                         method + "' wasn't found\"}}");
    }
    return events + ServerFrame("{\"id\":" + idText + ",\"result\":" + reply + "}");
  }

  // Puts the scenario's target list and the test's quit on `devtools`.
  void Serve(FakeDevTools& devtools) {
    devtools.ServeList([this, &devtools] { return targetList(devtools); });
    devtools.ServeOther([this](const std::string& path) -> std::optional<FakeDevTools::Reply> {
      if (path != "/fake/quit") return std::nullopt;
      quit();
      return FakeDevTools::Reply{200, "{}"};
    });
  }

  // Waits for the test's quit, or until the scenario's time is up.
  void WaitForQuit() {
    int limit = scenario_.exitAfterMs > 0 ? scenario_.exitAfterMs : scenario_.lifetimeMs;
    std::unique_lock<std::mutex> lock(mu_);
    quitCv_.wait_for(lock, milliseconds(limit), [&] { return quitting_; });
  }

 private:
  void quit() {
    std::lock_guard<std::mutex> lock(mu_);
    quitting_ = true;
    quitCv_.notify_all();
  }

  // A service worker first, then the one tab: its URL is the start page
  // until the scenario's sign-in, then the web app's expenses page.
  FakeDevTools::Reply targetList(const FakeDevTools& devtools) {
    std::string pageUrl;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++lists_;
      bool signedIn = scenario_.signInAfterLists >= 0 && lists_ > scenario_.signInAfterLists;
      pageUrl = signedIn ? originOf(startUrl_) + "/expenses" : startUrl_;
    }
    std::string ws = "127.0.0.1:" + devtools.Port();
    auto target = [&](const char* id, const char* type, const std::string& title,
                      const std::string& url) {
      return Value::Object({
          {"description", Value::String("")},
          {"devtoolsFrontendUrl", Value::String(std::string("/devtools/inspector.html?ws=") + ws +
                                                "/devtools/page/" + id)},
          {"id", Value::String(id)},
          {"title", Value::String(title)},
          {"type", Value::String(type)},
          {"url", Value::String(url)},
          {"webSocketDebuggerUrl", Value::String("ws://" + ws + "/devtools/page/" + id)},
      });
    };
    return {
        200,
        json::WriteCompact(Value::Array({
            target(kWorkerId, "service_worker", "Service Worker " + originOf(startUrl_) + "/sw.js",
                   originOf(startUrl_) + "/sw.js"),
            target(FakeDevTools::kPageID, "page", "Kivo", pageUrl),
        }))};
  }

  // The scenario's cookies, on the host of the first URL asked for.
  std::string cookies(const Value* params) {
    std::string domain = "127.0.0.1";
    if (params != nullptr && params->IsObject()) {
      const Value* urls = params->Find("urls");
      if (urls != nullptr && urls->IsArray() && !urls->Items().empty() &&
          urls->Items()[0].IsString()) {
        std::string origin = urls->Items()[0].AsString();
        size_t at = origin.find("://");
        domain = at == std::string::npos ? origin : origin.substr(at + 3);
      }
    }
    std::vector<Value> list;
    std::string_view rest = scenario_.cookies;
    while (!rest.empty()) {
      size_t end = rest.find("; ");
      std::string_view pair = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      std::string name(pair.substr(0, eq)), value(pair.substr(eq + 1));
      list.push_back(Value::Object({
          {"domain", Value::String(domain)},
          {"expires", Value::Int(-1)},
          {"httpOnly", Value::Bool(true)},
          {"name", Value::String(name)},
          {"path", Value::String("/")},
          {"secure", Value::Bool(false)},
          {"session", Value::Bool(true)},
          {"size", Value::Int(static_cast<int64_t>(name.size() + value.size()))},
          {"value", Value::String(value)},
      }));
    }
    return json::WriteCompact(Value::Object({{"cookies", Value::Array(std::move(list))}}));
  }

  // Runtime.evaluate by value: the token script sets the page's status at
  // once (its requests are not made), the status expression reads it back.
  std::string evaluate(const std::string& expression) {
    auto stringResult = [](const std::string& text) {
      return json::WriteCompact(Value::Object({{"result", Value::Object({
                                                              {"type", Value::String("string")},
                                                              {"value", Value::String(text)},
                                                          })}}));
    };
    std::lock_guard<std::mutex> lock(mu_);
    if (expression.find("window.__kivoCLI = {status: 'fetching'}") != std::string::npos &&
        expression.find("/sca/session") != std::string::npos) {
      ++tokenFetches_;
      writeFile(platform::JoinPath(dir_, kTokenFetchesFile), std::to_string(tokenFetches_));
      bool empty = tokenFetches_ <= scenario_.emptyTokenFetches;
      pageStatus_ = json::WriteCompact(Value::Object({
          {"status", Value::String("done")},
          {"accessToken", Value::String(empty ? "" : scenario_.token)},
          {"companyId", Value::String(scenario_.companyId)},
      }));
      return stringResult("started");
    }
    if (expression.find("JSON.stringify(window.__kivoCLI") != std::string::npos) {
      return stringResult(pageStatus_.empty() ? R"({"status":"missing"})" : pageStatus_);
    }
    return R"({"result":{"type":"undefined"}})";
  }

  BrowserScenario scenario_;
  std::string dir_;
  std::string startUrl_;
  std::mutex mu_;
  std::condition_variable quitCv_;
  bool quitting_ = false;   // guarded by mu_
  int lists_ = 0;           // guarded by mu_
  int tokenFetches_ = 0;    // guarded by mu_
  std::string pageStatus_;  // window.__kivoCLI as JSON text; guarded by mu_
};

// The helper process: a listener the test can probe, for the scenario's
// lifetime. It takes each connection and closes it, so that probes never
// fill its backlog (a full backlog refuses connections as a dead process
// would).
int runHelper(const std::string& dir, const BrowserScenario& scenario) {
  auto listener = platform::TcpListener::ListenLoopback();
  if (!listener) return 2;
  writeFile(platform::JoinPath(dir, kHelperPortFile), std::to_string(listener->Port()));
  auto end = std::chrono::steady_clock::now() + milliseconds(scenario.lifetimeMs);
  while (std::chrono::steady_clock::now() < end) {
    (void)listener->Accept(milliseconds(200));
  }
  return 0;
}

int run(int argc, char** argv) {
  auto exe = platform::ExecutablePath();
  if (!exe) return 2;
  std::string dir = platform::DirName(*exe);
  BrowserScenario scenario = DecodeScenario(readFile(platform::JoinPath(dir, kScenarioFile)));
  if (argc > 1 && std::string(argv[1]) == kHelperFlag) return runHelper(dir, scenario);

  std::string args, profile, startUrl;
  const std::string profileFlag = "--user-data-dir=";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    args += a + "\n";
    if (a.rfind(profileFlag, 0) == 0) profile = a.substr(profileFlag.size());
    if (!a.starts_with("--") && startUrl.empty()) startUrl = a;
  }
  writeFile(platform::JoinPath(dir, kArgsFile), args);

  // The helper runs before the browser goes on, so a test that sees the
  // browser can see the helper too.
  Helper helper;
  if (scenario.helper) {
    if (!helper.Start(*exe, {kHelperFlag})) return 2;
    for (int i = 0; i < 200 && readFile(platform::JoinPath(dir, kHelperPortFile)).empty(); ++i) {
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  // Its DevTools side takes connections from here on, with the scenario's
  // list and answers already in place.
  Browser browser(scenario, dir, startUrl);
  std::optional<FakeDevTools> devtools;
  devtools.emplace("", [&browser](int, const Value& request) { return browser.Answer(request); });
  browser.Serve(*devtools);
  std::string port = devtools->Port();
  writeFile(platform::JoinPath(dir, kPortFile), port);

  // What Chrome leaves in a fresh profile that matters here: its DevTools
  // address, and the first-run marker and settings that make the folder
  // more than empty.
  std::string browserPath = std::string("/devtools/browser/") + kBrowserId;
  if (!profile.empty()) {
    (void)platform::MakeDirs(platform::JoinPath(profile, "Default"), 0700);
    writeFile(platform::JoinPath(profile, "First Run"), "");
    writeFile(platform::JoinPath(profile, "Local State"),
              R"({"browser":{"enabled_labs_experiments":[]}})");
    writeFile(platform::JoinPath(platform::JoinPath(profile, "Default"), "Preferences"), "{}");
    if (scenario.announce)
      writeFile(platform::JoinPath(profile, "DevToolsActivePort"), port + "\n" + browserPath);
  }
  if (scenario.announce) {
    std::fprintf(stderr, "\nDevTools listening on ws://127.0.0.1:%s%s\n", port.c_str(),
                 browserPath.c_str());
    std::fflush(stderr);
  }

  browser.WaitForQuit();
  devtools.reset();  // no connection taken or served from here on
  helper.Stop();
  std::fflush(nullptr);
  return 0;
}

}  // namespace
}  // namespace kivo::testing

int main(int argc, char** argv) { return kivo::testing::run(argc, argv); }
