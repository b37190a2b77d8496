// The redirect decision. The first byte picks the status and how many
// redirects were followed; the rest is "method\nscheme\nnext host\nfirst
// host\nlocation\nscheme of the hop that answered". Properties: a redirect
// is followed only for the five redirect statuses with a location; each hop
// counts one; Authorization, once dropped, stays dropped, it goes to
// another host only while that host is the first host or below it, and
// never from https down to http; a POST turned into a GET carries no
// content.
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/url.h"
#include "client/redirect.h"
#include "fuzz/fuzz_util.h"

using kivo::fuzz::Check;

namespace {

std::vector<std::string_view> fields(std::string_view text, size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) break;
    out.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  out.push_back(text);
  out.resize(count);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const long kStatuses[] = {200, 204, 300, 301, 302, 303, 304,
                                   305, 306, 307, 308, 399, 404, 100};
  auto in = kivo::fuzz::SplitFirstByte(data, size);
  long status = kStatuses[in.param % (sizeof kStatuses / sizeof kStatuses[0])];
  auto f = fields(in.text, 6);
  std::string_view method = f[0], scheme = f[1], nextHost = f[2], firstHost = f[3], location = f[4];
  bool fromHTTPS = kivo::ascii::ToLower(f[5]) == "https";

  bool follow = kivo::client::IsRedirect(status, location);
  bool redirectStatus =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  Check(!follow || (redirectStatus && !location.empty()),
        "only redirects with a location are followed");
  if (!follow) return 0;

  kivo::client::RedirectState from;
  from.method = std::string(method.substr(0, 16));
  from.withContent = (in.param & 0x40) != 0;
  from.sendAuthorization = (in.param & 0x80) != 0;
  from.followed = (in.param >> 4) % 12;
  from.https = fromHTTPS;
  auto next = kivo::client::NextHop(from, status, scheme, nextHost, firstHost, 10);
  if (!next) return 0;
  Check(from.followed < 10, "no hop past the limit");
  Check(next->followed == from.followed + 1, "each hop counts one");
  if (!from.sendAuthorization) Check(!next->sendAuthorization, "Authorization stays dropped");
  if (next->sendAuthorization && !firstHost.empty()) {
    Check(kivo::url::HostIsOnDomain(nextHost, firstHost),
          "Authorization only to the first host and below");
  }
  Check(next->https == (kivo::ascii::ToLower(scheme) == "https"), "the next hop's scheme is kept");
  if (from.https && !next->https) Check(!next->sendAuthorization, "no Authorization down to http");
  if (next->method != from.method) {
    Check(next->method == "GET" && !next->withContent, "a changed method is a GET without content");
  }
  if (status == 307 || status == 308) {
    Check(next->method == from.method && next->withContent == from.withContent,
          "307 and 308 repeat method and content");
  }
  return 0;
}
