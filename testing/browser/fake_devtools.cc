#include "testing/browser/fake_devtools.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>

#include "testing/browser/ws_frames.h"
#include "testing/servers/loopback_server.h"

namespace kivo::testing {

FakeDevTools::FakeDevTools(const std::string& pageUrl, Answer answer)
    : answer_(std::move(answer)), http_(std::make_unique<httplib::Server>()) {
  auto listener = platform::TcpListener::ListenLoopback();
  EXPECT_TRUE(listener) << "fake DevTools WebSocket: " << listener.error().Message();
  if (listener) ws_ = std::move(*listener);
  list_ = R"([{"type":"page","url":")" + pageUrl + R"(","webSocketDebuggerUrl":"ws://127.0.0.1:)" +
          std::to_string(ws_.Port()) + R"(/devtools/page/P"}])";
  http_->Get("/json", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu_);
    res.status = listStatus_;
    res.set_content(list_, "application/json");
  });
  httpPort_ = StartLoopbackOrAbort(*http_, httpThread_, "fake DevTools list");
  wsThread_ = std::thread([this] { serve(); });
}

FakeDevTools::~FakeDevTools() {
  stop_ = true;
  wsThread_.join();
  http_->stop();
  httpThread_.join();
}

void FakeDevTools::ServeList(int status, std::string body) {
  std::lock_guard<std::mutex> lock(mu_);
  listStatus_ = status;
  list_ = std::move(body);
}

std::vector<std::pair<int, std::string>> FakeDevTools::Requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FakeDevTools::serve() {
  for (int n = 0; !stop_;) {
    auto conn = ws_.Accept(std::chrono::milliseconds(50));
    if (!conn) continue;
    ++n;
    while (true) {
      auto line = conn->ReadLine();
      if (!line) break;
      if (*line == "\r\n") {
        (void)conn->Write(kWsAccept);
        break;
      }
    }
    while (true) {
      auto frame = ReadClientFrame(*conn);
      if (!frame.complete) break;
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.emplace_back(n, frame.payload);
      }
      auto request = json::Parse(frame.payload);
      if (request && answer_) (void)conn->Write(answer_(n, *request));
    }
  }
}

}  // namespace kivo::testing
