/*
 * Notes each request and, when told to, answers it in place of the service. Answer records the
 * request, picks a scripted reply or the echo under mu_, and then waits and sends without the
 * lock, so a slow reply does not block other routes or the test. Both kinds of delay go through
 * sleepFor, which Release cuts short for good.
 */
#include "sandbox/service_faults.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "base/ascii.h"

namespace kivo::sandbox {
namespace {

// Entries the server library adds to the header map itself.
bool isServerNote(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// `s` as a JSON string literal with only the escapes JSON requires, so the
// echo holds the path exactly as it arrived.
std::string jsonQuoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(c));
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

RecordedRequest record(const httplib::Request& req) {
  RecordedRequest rec;
  rec.method = req.method;
  std::string_view target = req.target;
  size_t q = target.find('?');
  // Without a "?", q is npos and the whole target is the path. "/rest/v1/teams?limit=3" gives the
  // path "/rest/v1/teams" and the query "limit=3".
  rec.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) rec.query = std::string(target.substr(q + 1));
  for (const auto& [k, v] : req.params) rec.params.emplace(k, v);
  for (const auto& [k, v] : req.headers) {
    if (!isServerNote(k)) rec.headers.emplace_back(k, v);
  }
  rec.body = req.body;
  return rec;
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (ascii::EqualsIgnoreCase(n, name)) return v;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return ascii::EqualsIgnoreCase(h.first, name); });
}

std::string RecordedRequest::Param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

void ServiceFaults::SetReply(const std::string& path, ScriptedReply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  replies_[path] = std::move(reply);
}

std::vector<RecordedRequest> ServiceFaults::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

RecordedRequest ServiceFaults::LastRequest() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

void ServiceFaults::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

void ServiceFaults::Release() {
  {
    // The flag changes under the lock, so a thread about to wait in sleepFor cannot miss the
    // notification.
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
  }
  releasedCv_.notify_all();
}

bool ServiceFaults::sleepFor(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  // wait_for returns the value of released_, so the negation gives true only when the full time
  // has passed. After Release it returns at once.
  return !releasedCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return released_; });
}

bool ServiceFaults::Answer(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec = record(req);
  ScriptedReply reply;
  {
    // The reply is copied out, so a later SetReply cannot change it while it is being sent. The
    // block must end before sleepFor, which locks mu_ itself.
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(rec);
    auto it = replies_.find(rec.path);
    if (it != replies_.end()) {
      reply = it->second;
    } else if (echo_) {
      reply.body = "{\"path\":" + jsonQuoted(rec.path) + "}";
    } else {
      return false;
    }
  }

  // Once released, the request counts as answered although res is left untouched, so the route
  // does not go on to serve it.
  if (reply.headerDelayMs > 0 && !sleepFor(reply.headerDelayMs)) return true;
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k.c_str(), v);
  if (reply.body.empty()) return true;

  // The body goes out through a provider with its length known, which the
  // server library never compresses on its own and which lets a reply
  // stall part way.
  auto body = std::make_shared<std::string>(std::move(reply.body));
  size_t stallAt = std::min(reply.stallAfterBytes, body->size());
  int stallMs = reply.stallMs;
  // The library calls again with the offset reached so far. With 10 bytes and stallAt 4, the first
  // call writes 4, and the second starts at offset 4, waits and writes the other 6. Returning
  // false after Release breaks the transfer off.
  res.set_content_provider(
      body->size(), reply.contentType,
      [this, body, stallAt, stallMs](size_t offset, size_t, httplib::DataSink& sink) {
        if (stallMs > 0 && offset < stallAt) {
          return sink.write(body->data() + offset, stallAt - offset);
        }
        if (stallMs > 0 && offset == stallAt && !sleepFor(stallMs)) return false;
        return sink.write(body->data() + offset, body->size() - offset);
      });
  return true;
}

}  // namespace kivo::sandbox
