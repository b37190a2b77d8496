#include "sandbox/download_site.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/servers/loopback_server.h"

namespace kivo::sandbox {
namespace {

// The site as kivo-sandbox publishes it keeps no record of what was asked,
// however many requests come; a test that asks for the record gets every
// path in order.
TEST(DownloadSite, RecordsRequestsOnlyWhenAsked) {
  const std::string longPath = "/releases/" + std::string(1000, 'x');
  for (bool record : {false, true}) {
    DownloadSite site;
    DownloadFaults faults;
    faults.recordRequests = record;
    site.Set(Release{"1.0.1", {{"kivo", "bytes"}}}, faults);
    httplib::Server server;
    site.AddRoutes(server);
    std::thread thread;
    int port = kivo::testing::StartLoopbackOrAbort(server, thread, "download site");
    httplib::Client client("127.0.0.1", port);
    std::vector<std::string> asked;
    for (int i = 0; i < 50; ++i) {
      for (const std::string& path : {std::string("/version.txt"), longPath}) {
        auto reply = client.Get(path);
        if (!reply) {
          ADD_FAILURE() << "no reply to " << path.substr(0, 40) << ": "
                        << httplib::to_string(reply.error());
          continue;
        }
        EXPECT_EQ(reply->status, path == longPath ? 404 : 200);
        asked.push_back(path);
      }
    }
    server.stop();
    thread.join();
    // Compared whole, not printed: the long paths would flood the output.
    std::vector<std::string> recorded = site.Requests();
    EXPECT_EQ(recorded.size(), record ? asked.size() : 0u) << record;
    EXPECT_TRUE(recorded == (record ? asked : std::vector<std::string>{})) << record;
  }
}

}  // namespace
}  // namespace kivo::sandbox
