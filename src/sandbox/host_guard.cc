// The Host check in front of every server of the sandbox. The servers
// listen on 127.0.0.1 only, but a web page in the user's own browser can
// still reach them under a name of its own that it points at 127.0.0.1
// (DNS rebinding) and then read what they answer. Such a request carries
// that foreign name in its Host header, so only the loopback names with the
// server's own port are answered.
#include <httplib.h>

#include <string>
#include <string_view>

#include "base/ascii.h"
#include "sandbox/routes.h"

namespace kivo::sandbox {
bool IsOwnHost(std::string_view host, int port) {
  std::string suffix = std::string(":").append(std::to_string(port));
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) {
    return false;
  }
  host.remove_suffix(suffix.size());
  return host == "127.0.0.1" || host == "[::1]" || ascii::EqualsIgnoreCase(host, "localhost");
}

void AddHostGuard(httplib::Server& server, int port) {
  server.set_pre_routing_handler([port](const httplib::Request& req, httplib::Response& res) {
    if (IsOwnHost(req.get_header_value("Host"), port)) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    std::string p = std::to_string(port);
    res.status = 403;
    res.set_content("this server answers only to Host 127.0.0.1:" + p + ", localhost:" + p +
                        " or [::1]:" + p + "\n",
                    "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
}

}  // namespace kivo::sandbox
