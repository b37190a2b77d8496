// The REST API and the BFFs watched and made to misbehave, for tests of
// kivo's client (served in process by testing/servers/fake_service): every
// request is noted as it arrives, and a path given a scripted reply gets
// that instead of the service's answer (a failure status, a body of the
// test's choosing, a redirect, a reply that starts late or stalls part
// way). With echo on, a path without a scripted reply is answered
// 200 {"path":"<path as sent>"} before the token is looked at, which shows
// a test exactly what reached the service, whatever it asked for.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace kivo::sandbox {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as it arrived.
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

// A reply that replaces the service's answer for a path.
struct ScriptedReply {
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

// Shared by the routes' threads and the test; every member may be called
// while the routes serve.
class ServiceFaults {
 public:
  explicit ServiceFaults(bool echo) : echo_(echo) {}

  // Answers every method on `path` (exact match, no query) with `reply`.
  void SetReply(const std::string& path, ScriptedReply reply);

  // All requests so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  // The last request; an empty record when there was none.
  RecordedRequest LastRequest() const;
  void ClearRequests();

  // Ends every wait of a reply now and skips later ones, so that the
  // servers can stop without waiting out a test's delays.
  void Release();

  // For the routes: notes `req`, then answers it when a scripted reply or
  // echo says so. False when the route is to answer as the service does.
  bool Answer(const httplib::Request& req, httplib::Response& res);

 private:
  // Sleeps up to `ms`, or until Release; false once released.
  bool sleepFor(int ms);

  const bool echo_;
  mutable std::mutex mu_;
  std::condition_variable releasedCv_;
  bool released_ = false;                         // guarded by mu_
  std::map<std::string, ScriptedReply> replies_;  // guarded by mu_
  std::vector<RecordedRequest> requests_;         // guarded by mu_
};

}  // namespace kivo::sandbox
