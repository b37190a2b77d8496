// An in-process fake of the Kivo service for tests: plain HTTP on 127.0.0.1
// at a free port, served from a thread of its own and stopped when the
// object goes away.
//
// Every request is recorded (method, path, query, decoded parameters,
// headers, body) so a test can check exactly what went out. Each path
// answers with the reply set for it, or by default 200 with the JSON
// object {"path":"<path>"}. Replies can be delayed (before the headers, or
// part way through the body) and can redirect, for the transport's tests.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/endpoints.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kivo::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;                                // as sent, before any "?", still percent-encoded
  std::string query;                               // as sent, after the "?"; empty when none
  std::multimap<std::string, std::string> params;  // the query, decoded
  HeaderList headers;                              // as received
  std::string body;

  // The first value of header `name` (any case), or "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The first value of query parameter `name`, decoded, or "".
  std::string Param(const std::string& name) const;
};

struct FakeReply {
  int status = 200;
  std::string body;
  // Sent when the body is not empty.
  std::string contentType = "application/json";
  HeaderList headers;  // extra headers, e.g. Location or Content-Encoding
  // Wait this long before answering at all.
  int headerDelayMs = 0;
  // After the headers and the first `stallAfterBytes` bytes of the body,
  // wait `stallMs` before the rest. The body's full Content-Length is
  // announced up front.
  size_t stallAfterBytes = 0;
  int stallMs = 0;
};

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string Origin() const;
  // "http://<host>:<port>", for tests that need other names of the same
  // server ("localhost", "sub.localhost").
  std::string OriginAs(std::string_view host) const;

  // Every service endpoint pointed at this server: REST base the origin;
  // product BFF "/product", function BFF "/fn", status summary
  // "/status/api/v1/summary", update base "/dl", web-app origin
  // "/app-origin" (also the auth and site origins, "/auth", "/site"), site
  // domain "127.0.0.1".
  Endpoints LoopbackEndpoints() const;

  // Answers every method on `path` (exact match, no query) with `reply`.
  void SetReply(const std::string& path, FakeReply reply);
  // Answers `path` with `status` and "Location: <location>".
  void SetRedirect(const std::string& path, int status, const std::string& location);

  // All requests so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  // The last request; an empty record when there was none.
  RecordedRequest LastRequest() const;
  void ClearRequests();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  // Sleeps up to `ms`, or until the server stops; false when stopping.
  bool sleepFor(int ms);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::map<std::string, FakeReply> replies_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace kivo::testing
