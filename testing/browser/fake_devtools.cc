// One accept loop hands each connection to a thread of its own. A
// connection's thread reads with short deadlines while it waits for the
// start of a request or a frame, so that it sees the fake stopping within a
// moment even when the peer keeps the connection open and says nothing;
// once a request or a frame has begun, the rest gets a generous deadline.
#include "testing/browser/fake_devtools.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "testing/browser/ws_frames.h"

namespace kivo::testing {
namespace {

using Clock = platform::TcpConn::Clock;
using std::chrono::milliseconds;

// How often a waiting thread looks whether the fake stops.
constexpr milliseconds kPoll{50};
// The longest the rest of a request or a frame may take once it began.
constexpr std::chrono::seconds kStall{10};
// A read that found nothing before its deadline (platform/tcp.h).
constexpr char kReadTimedOut[] = "read tcp: i/o timeout";

std::string reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

void respond(platform::TcpConn& conn, const FakeDevTools::Reply& reply) {
  (void)conn.Write("HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) +
                   "\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                   std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                   reply.body);
}

// The path of a request line "GET /path HTTP/1.1".
std::string pathOf(const std::string& requestLine) {
  size_t sp = requestLine.find(' ');
  if (sp == std::string::npos) return "";
  size_t sp2 = requestLine.find(' ', sp + 1);
  return requestLine.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1);
}

}  // namespace

FakeDevTools::FakeDevTools(const std::string& pageUrl, Answer answer) : answer_(std::move(answer)) {
  auto listener = platform::TcpListener::ListenLoopback();
  if (!listener) {
    std::fprintf(stderr, "fake DevTools: %s\n", listener.error().Message().c_str());
    std::fflush(stderr);
    std::_Exit(2);
  }
  listener_ = std::move(*listener);
  ServeList(200, R"([{"type":"page","url":")" + pageUrl + R"(","webSocketDebuggerUrl":")" +
                     PageAddress() + R"("}])");
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

FakeDevTools::~FakeDevTools() {
  stop_ = true;
  acceptThread_.join();
  for (Worker& worker : workers_) worker.thread.join();
}

void FakeDevTools::ServeList(int status, std::string body) {
  ServeList([reply = Reply{status, std::move(body)}] { return reply; });
}

void FakeDevTools::ServeList(List list) {
  std::lock_guard<std::mutex> lock(mu_);
  list_ = std::move(list);
}

void FakeDevTools::ServeOther(Other other) {
  std::lock_guard<std::mutex> lock(mu_);
  other_ = std::move(other);
}

std::string FakeDevTools::PageAddress() const {
  return "ws://127.0.0.1:" + Port() + "/devtools/page/" + kPageID;
}

std::vector<std::pair<int, std::string>> FakeDevTools::Requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FakeDevTools::acceptLoop() {
  while (!stop_) {
    // Finished connections are joined as we go, so a long-lived fake polled
    // many times holds no more threads than it has open connections.
    workers_.remove_if([](Worker& worker) {
      if (!worker.done) return false;
      worker.thread.join();
      return true;
    });
    auto conn = listener_.Accept(kPoll);
    if (!conn) continue;
    Worker& worker = workers_.emplace_back();
    worker.thread = std::thread([this, &worker, c = std::move(*conn)]() mutable {
      serve(c);
      c.Close();
      worker.done = true;
    });
  }
}

std::optional<char> FakeDevTools::nextByte(platform::TcpConn& conn) {
  while (!stop_) {
    conn.SetReadDeadline(Clock::now() + kPoll);
    char byte;
    auto read = conn.ReadFull(&byte, 1);
    if (read) {
      conn.SetReadDeadline(Clock::now() + kStall);
      return byte;
    }
    // Nothing came in time: look again; anything else ended the stream.
    if (read.error().Message() != kReadTimedOut) return std::nullopt;
  }
  return std::nullopt;
}

// One HTTP request (the list, or another path), or the opening of the
// page's WebSocket followed by its DevTools session.
void FakeDevTools::serve(platform::TcpConn& conn) {
  auto first = nextByte(conn);
  if (!first) return;
  auto rest = conn.ReadLine(8192);
  if (!rest) return;
  std::string path = pathOf(*first + *rest);
  bool upgrade = false;
  while (true) {
    auto line = conn.ReadLine(8192);
    if (!line) return;
    if (*line == "\r\n") break;
    if (line->find("websocket") != std::string::npos) upgrade = true;
  }
  if (upgrade && path == std::string("/devtools/page/") + kPageID) {
    (void)conn.Write(kWsAccept);
    webSocket(conn);
    return;
  }
  std::optional<Reply> reply;
  if (path == "/json" || path == "/json/list") {
    List list;
    {
      std::lock_guard<std::mutex> lock(mu_);
      list = list_;
    }
    reply = list();
  } else {
    Other other;
    {
      std::lock_guard<std::mutex> lock(mu_);
      other = other_;
    }
    if (other) reply = other(path);
  }
  respond(conn, reply ? *reply : Reply{404, ""});
}

void FakeDevTools::webSocket(platform::TcpConn& conn) {
  int connection;
  Answer answer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    connection = ++webSockets_;
    answer = answer_;
  }
  while (true) {
    auto first = nextByte(conn);
    if (!first) return;
    ClientFrame frame = ReadClientFrame(conn, static_cast<uint8_t>(*first));
    if (!frame.complete || (frame.first & 0x0F) == 0x8) return;  // gone, or a close
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.emplace_back(connection, frame.payload);
    }
    auto request = json::Parse(frame.payload);
    if (!request || !answer) continue;
    std::string bytes = answer(connection, *request);
    if (!bytes.empty() && !conn.Write(bytes)) return;
  }
}

}  // namespace kivo::testing
