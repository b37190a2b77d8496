#include "testing/servers/fake_service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "testing/servers/loopback_server.h"

namespace kivo::testing {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Entries the server library adds to the header map itself.
bool isServerNote(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// `s` as a JSON string literal (enough for paths).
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

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (sameName(n, name)) return v;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return sameName(h.first, name); });
}

std::string RecordedRequest::Param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_timeout(1);
  // Headers and body go out in separate writes; without this, Nagle's
  // algorithm and delayed ACKs hold each reply back by tens of milliseconds.
  server_->set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  port_ = StartLoopbackOrAbort(*server_, thread_, "fake service");
}

FakeService::~FakeService() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeService::Origin() const { return OriginAs("127.0.0.1"); }

std::string FakeService::OriginAs(std::string_view host) const {
  return "http://" + std::string(host) + ":" + std::to_string(port_);
}

Endpoints FakeService::LoopbackEndpoints() const {
  std::string origin = Origin();
  return Endpoints{
      .restBase = origin,
      .webAppOrigin = origin + "/app-origin",
      .authOrigin = origin + "/auth",
      .siteOrigin = origin + "/site",
      .siteDomain = "127.0.0.1",
      .productBffBase = origin + "/product",
      .functionBffBase = origin + "/fn",
      .statusSummaryUrl = origin + "/status/api/v1/summary",
      .updateBase = origin + "/dl",
  };
}

void FakeService::SetReply(const std::string& path, FakeReply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  replies_[path] = std::move(reply);
}

void FakeService::SetRedirect(const std::string& path, int status, const std::string& location) {
  FakeReply reply;
  reply.status = status;
  reply.headers = {{"Location", location}};
  SetReply(path, std::move(reply));
}

std::vector<RecordedRequest> FakeService::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

RecordedRequest FakeService::LastRequest() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

void FakeService::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

bool FakeService::sleepFor(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void FakeService::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec;
  rec.method = req.method;
  std::string_view target = req.target;
  size_t q = target.find('?');
  rec.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) rec.query = std::string(target.substr(q + 1));
  for (const auto& [k, v] : req.params) rec.params.emplace(k, v);
  for (const auto& [k, v] : req.headers) {
    if (!isServerNote(k)) rec.headers.emplace_back(k, v);
  }
  rec.body = req.body;

  FakeReply reply;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(rec);
    auto it = replies_.find(rec.path);
    if (it != replies_.end()) {
      reply = it->second;
    } else {
      reply.body = "{\"path\":" + jsonQuoted(rec.path) + "}";
    }
  }

  if (reply.headerDelayMs > 0 && !sleepFor(reply.headerDelayMs)) return;
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k.c_str(), v);
  if (reply.body.empty()) return;

  // The body goes out through a provider with its length known, which the
  // server library never compresses on its own and which lets a reply
  // stall part way.
  auto body = std::make_shared<std::string>(std::move(reply.body));
  size_t stallAt = std::min(reply.stallAfterBytes, body->size());
  int stallMs = reply.stallMs;
  res.set_content_provider(
      body->size(), reply.contentType,
      [this, body, stallAt, stallMs](size_t offset, size_t, httplib::DataSink& sink) {
        if (stallMs > 0 && offset < stallAt) {
          return sink.write(body->data() + offset, stallAt - offset);
        }
        if (stallMs > 0 && offset == stallAt && !sleepFor(stallMs)) return false;
        return sink.write(body->data() + offset, body->size() - offset);
      });
}

}  // namespace kivo::testing
