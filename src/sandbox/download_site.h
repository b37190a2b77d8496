// The download site kivo update reads: /version.txt and /releases/<file>.
// The sandbox publishes its one release there; the update tests serve the
// same routes in process and make them misbehave with DownloadFaults (a
// failing status, a missing signature, an odd version text, a slow reply)
// and watch what was asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace kivo::sandbox {

// What the download site publishes: the version and files by name (a
// release and its ".minisig").
struct Release {
  std::string version;
  std::map<std::string, std::string> files;
};

// A reply sent in pieces of `pieceBytes`, with a pause before each.
struct Pace {
  size_t pieceBytes;
  std::chrono::milliseconds pause;
};

// How the site departs from serving the release plainly. Paths are request
// paths ("/version.txt", "/releases/<file>").
struct DownloadFaults {
  // The exact text of /version.txt, instead of the version and a line feed.
  std::optional<std::string> versionText;
  // Another status than 200 for a path, its body unchanged.
  std::map<std::string, int> statuses;
  // Paths sent slowly, so that a run is still reading them a while.
  std::map<std::string, Pace> slow;
  // Note every requested path for Requests(). Off in kivo-sandbox, which
  // runs for as long as the user likes and must not grow with each request
  // (a web page can send any number of them to 127.0.0.1).
  bool recordRequests = false;
};

// The site's state, shared by its handlers and whoever changes it; every
// member may be called while the routes serve.
class DownloadSite {
 public:
  // Publishes `release` with `faults` from the next request on.
  void Set(Release release, DownloadFaults faults = {});
  // Edits what is published and how, in place, from the next request on.
  void Change(const std::function<void(Release&, DownloadFaults&)>& edit);
  // Paths requested so far, in order, each noted when its request arrives
  // while the faults say recordRequests; empty when they never did.
  std::vector<std::string> Requests() const;

  // Adds the site's routes to `server`: GET /version.txt (the version and a
  // line feed) and GET /releases/<file> (the file, or 404 "not found").
  // This object must outlive the server's serving.
  void AddRoutes(httplib::Server& server);

 private:
  struct Reply {
    int status;
    std::string body;
    std::optional<Pace> pace;
  };
  // What `path` gets now, or nothing when it names no file; notes the path
  // when asked to.
  std::optional<Reply> reply(const std::string& path, const std::string* fileName);

  mutable std::mutex mu_;
  Release release_;
  DownloadFaults faults_;
  std::vector<std::string> requests_;
};

}  // namespace kivo::sandbox
