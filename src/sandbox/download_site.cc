/*
 * Serves a version text and release files over HTTP, with faults that tests can switch on. Each
 * request builds its whole reply under the mutex, as a copy, and sends it after the lock is gone,
 * so a slow download does not block a change of release. Faults are looked up by request path and
 * can replace the status or slow the sending.
 */
#include "sandbox/download_site.h"

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

namespace kivo::sandbox {
namespace {

void send(httplib::Response& res, int status, std::string body, const std::optional<Pace>& pace,
          const char* contentType) {
  res.status = status;
  if (!pace) {
    res.set_content(std::move(body), contentType);
    return;
  }
  // The provider runs after this function has returned, so it shares ownership of the body.
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(
      shared->size(), contentType,
      [shared, p = *pace](size_t offset, size_t length, httplib::DataSink& sink) {
        std::this_thread::sleep_for(p.pause);
        // Called again with a new offset until all is sent: 10 bytes with pieceBytes 4 go out as
        // 4, 4 and 2, each after a pause.
        return sink.write(shared->data() + offset, std::min(length, p.pieceBytes));
      });
}

}  // namespace

void DownloadSite::Set(Release release, DownloadFaults faults) {
  std::lock_guard<std::mutex> lock(mu_);
  release_ = std::move(release);
  faults_ = std::move(faults);
}

void DownloadSite::Change(const std::function<void(Release&, DownloadFaults&)>& edit) {
  std::lock_guard<std::mutex> lock(mu_);
  // The edit runs with the mutex held, so it must not call back into this object.
  edit(release_, faults_);
}

std::vector<std::string> DownloadSite::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::optional<DownloadSite::Reply> DownloadSite::reply(const std::string& path,
                                                       const std::string* fileName) {
  std::lock_guard<std::mutex> lock(mu_);
  // Recorded before the file lookup, so requests that end in 404 are listed too.
  if (faults_.recordRequests) requests_.push_back(path);
  Reply r{200, "", std::nullopt};
  if (fileName == nullptr) {
    r.body = faults_.versionText.value_or(release_.version + "\n");
  } else {
    auto it = release_.files.find(*fileName);
    if (it == release_.files.end()) return std::nullopt;
    // A copy: the release may change while this reply is being sent.
    r.body = it->second;
  }
  // Only the status changes; the body stays that of the normal reply.
  if (auto status = faults_.statuses.find(path); status != faults_.statuses.end()) {
    r.status = status->second;
  }
  if (auto pace = faults_.slow.find(path); pace != faults_.slow.end()) r.pace = pace->second;
  return r;
}

void DownloadSite::AddRoutes(httplib::Server& server) {
  server.Get("/version.txt", [this](const httplib::Request& req, httplib::Response& res) {
    // Without a file name, reply() has no empty result, so it is used unchecked. The handlers hold
    // `this`, so the site must outlive the server.
    auto r = reply(req.path, nullptr);
    send(res, r->status, std::move(r->body), r->pace, "text/plain");
  });
  server.Get("/releases/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1].str();
    auto r = reply(req.path, &name);
    if (!r) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    send(res, r->status, std::move(r->body), r->pace, "application/octet-stream");
  });
}

}  // namespace kivo::sandbox
