// The built executable against a server that misbehaves on purpose: each
// reply must end in no crash, bounded memory, the right error text and
// status 0 or 1. The peak resident size of each run is printed, and held
// under the bound of its case, counted above the peak of a trivial run
// (`kivo version`) started the same way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>

#include "testing/raw_server.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"

namespace kivo::cli {
namespace {

using kivo::testing::ProcessLimits;
using kivo::testing::ProcessResult;
using kivo::testing::RawConnection;
using kivo::testing::RawServer;
using kivo::testing::RunProcess;
using kivo::testing::TempDir;

constexpr long kMiB = 1024;  // in KiB, as getrusage counts
// Above a trivial run: a body at the 1 GiB cap, and what the program needs
// besides; or no big body at all.
constexpr long kCapBound = 1024 * kMiB + 192 * kMiB;
constexpr long kSmallBound = 64 * kMiB;

// Sends `piece` again and again until the client goes away.
void sendForever(RawConnection& conn, std::string_view piece) {
  while (conn.Send(piece)) {
  }
}

// A gzip stream that inflates to about 2 GiB of zero bytes from 13 MiB: one
// fixed-Huffman deflate block of a literal zero followed by back-references
// of 258 bytes at distance 1. It has no end: the reader must stop first.
std::string gzipBomb() {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int n) {  // LSB-first, as deflate packs
    bits |= static_cast<uint64_t>(value) << count;
    count += n;
    while (count >= 8) {
      out.push_back(static_cast<char>(bits & 0xff));
      bits >>= 8;
      count -= 8;
    }
  };
  // Huffman codes go most significant bit first.
  auto code = [&](uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) put((value >> i) & 1, 1);
  };
  put(1, 1);         // final block
  put(1, 2);         // fixed Huffman codes
  code(0x30, 8);     // literal 0
  for (uint64_t made = 1; made < (uint64_t{2} << 30); made += 258) {
    code(0xC5, 8);   // length 258
    code(0, 5);      // distance 1
  }
  return out;
}

class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.File(".config/kivo"));
    kivo::testing::WriteAll(home_.File(".config/kivo/auth.json"),
                            R"({"access_token":"secret-token","company_id":"c","user_id":"u",)"
                            R"("expires_at":"2999-01-01T00:00:00Z"})");
  }

  ProcessResult kivo(const std::string& binary, const std::vector<std::string>& args) {
    ProcessLimits limits;
    limits.keepStdout = 4096;
    return RunProcess(binary, args, {{"HOME", home_.Path()}}, std::nullopt, {}, limits);
  }

  TempDir home_;
};

TEST_F(HostileServer, EveryReplyEndsCleanlyInBoundedMemory) {
  const std::string bomb = gzipBomb();
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const size_t bigStringSize = (size_t{100} << 20) + 2;
  const std::string ok = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  std::map<std::string, std::function<void(RawConnection&)>> replies = {
      {"/endless", [&](RawConnection& c) {
         if (c.Send(ok + "\r\n")) sendForever(c, std::string(1 << 16, 'x'));
       }},
      {"/endless-past-length", [&](RawConnection& c) {
         if (c.Send(ok + "Content-Length: 1000\r\n\r\n")) sendForever(c, std::string(1 << 16, 'x'));
       }},
      {"/huge-length", [&](RawConnection& c) {
         if (c.Send(ok + "Content-Length: 100000000000\r\n\r\n")) {
           sendForever(c, std::string(1 << 16, 'x'));
         }
       }},
      {"/gzip-bomb", [&](RawConnection& c) {
         if (c.Send(ok + "Content-Encoding: gzip\r\n\r\n")) c.Send(bomb);
       }},
      {"/many-headers", [&](RawConnection& c) {
         std::string head = ok;
         for (int i = 0; i < 100000; ++i) head += "X-Header-" + std::to_string(i) + ": v\r\n";
         c.Send(head + "Content-Length: 2\r\n\r\n{}");
       }},
      {"/long-header", [&](RawConnection& c) {
         std::string chunk(1 << 20, 'h');
         if (!c.Send(ok + "X-Long: ")) return;
         for (int i = 0; i < 100 && c.Send(chunk); ++i) {
         }
         c.Send("\r\nContent-Length: 2\r\n\r\n{}");
       }},
      {"/stall", [&](RawConnection& c) {
         if (c.Send(ok + "Content-Length: 100\r\n\r\n0123456789")) c.Pause(60000);
       }},
      {"/loop", [&](RawConnection& c) {
         c.Send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
       }},
      {"/empty-location", [&](RawConnection& c) {
         c.Send("HTTP/1.1 302 Found\r\nLocation: \r\nContent-Length: 4\r\n\r\ngone");
       }},
      {"/landed", [&](RawConnection& c) {
         c.Send(ok + "Content-Length: 11\r\n\r\n{\"ok\":true}");
       }},
      {"/deep", [&](RawConnection& c) {
         c.Send(ok + "Content-Length: " + std::to_string(deep.size()) + "\r\n\r\n" + deep);
       }},
      {"/big-string", [&](RawConnection& c) {
         if (!c.Send(ok + "Content-Length: " + std::to_string(bigStringSize) + "\r\n\r\n\"")) return;
         std::string chunk(1 << 20, 'a');
         for (int i = 0; i < 100; ++i) {
           if (!c.Send(chunk)) return;
         }
         c.Send("\"");
       }},
  };
  std::string crossTarget;
  RawServer server([&](RawConnection& c) {
    std::string target = c.Target();
    if (target == "/cross") {
      c.Send("HTTP/1.1 302 Found\r\nLocation: " + crossTarget + "\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    auto it = replies.find(target);
    if (it != replies.end()) it->second(c);
  });
  const std::string origin = server.Origin();
  crossTarget = "http://localhost:" + std::to_string(server.Port()) + "/landed";

  const std::string kivoBinary = kivo::testing::KivoBinary();
  const std::string shortLimit = kivo::testing::KivoShortLimitBinary();
  const std::string tooLarge = "error: read response: body larger than 1 GiB\n";
  const std::string headersTooLarge = "error: read response: headers too large\n";
  struct Case {
    std::string path;
    std::string binary;
    int status;
    std::string err;      // standard error, exactly; or its start when `errPrefix`
    bool errPrefix;
    std::string out;      // standard output's first bytes
    size_t outBytes;      // all of standard output
    long maxRssKiB;
  } cases[] = {
      {"/endless", kivoBinary, 1, tooLarge, false, "", 0, kCapBound},
      {"/endless-past-length", kivoBinary, 0, "", false, std::string(1000, 'x') + "\n", 1001,
       kSmallBound},
      {"/huge-length", kivoBinary, 1, tooLarge, false, "", 0, kSmallBound},
      {"/gzip-bomb", kivoBinary, 1, tooLarge, false, "", 0, kCapBound},
      {"/many-headers", kivoBinary, 1, headersTooLarge, false, "", 0, kSmallBound},
      {"/long-header", kivoBinary, 1, headersTooLarge, false, "", 0, kSmallBound},
      {"/stall", shortLimit, 1, "error: read response: Operation timed out after ", true, "", 0,
       kSmallBound},
      {"/loop", kivoBinary, 1,
       "error: request failed: GET " + origin + "/loop: stopped after 10 redirects\n", false, "", 0,
       kSmallBound},
      {"/empty-location", kivoBinary, 1, "error: HTTP 302: gone\n", false, "", 0, kSmallBound},
      {"/cross", kivoBinary, 0, "", false, "{\n  \"ok\": true\n}\n", 17, kSmallBound},
      {"/deep", kivoBinary, 0, "", false, deep.substr(0, 4096), deep.size() + 1, kSmallBound},
      {"/big-string", kivoBinary, 0, "", false, "\"" + std::string(4095, 'a'), bigStringSize + 1,
       256 * kMiB},
  };
  const long baseline = kivo(kivoBinary, {"version"}).maxRssKiB;
  std::cout << "  trivial run: peak RSS " << baseline / 1024 << " MiB\n";
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    ProcessResult r = kivo(c.binary, {"get", origin + c.path});
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "  " << c.path << ": status " << r.status << ", peak RSS " << r.maxRssKiB / 1024
              << " MiB, " << seconds << " s, " << r.cpuSeconds << " s of CPU\n";
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.err;
    if (c.errPrefix) {
      EXPECT_TRUE(r.err.starts_with(c.err)) << c.path << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << c.path;
    }
    EXPECT_EQ(r.out, c.out.substr(0, 4096)) << c.path;
    EXPECT_EQ(r.outBytes, c.outBytes) << c.path;
    EXPECT_LT(r.maxRssKiB, baseline + c.maxRssKiB) << c.path;
  }

  // The token went to the first host only, not to the one it redirected to.
  bool sawCross = false, sawLanded = false;
  for (const std::string& head : server.Requests()) {
    if (head.starts_with("GET /cross ")) {
      sawCross = true;
      EXPECT_NE(head.find("Authorization: Bearer secret-token\r\n"), std::string::npos) << head;
    }
    if (head.starts_with("GET /landed ")) {
      sawLanded = true;
      EXPECT_EQ(head.find("secret-token"), std::string::npos) << head;
    }
  }
  EXPECT_TRUE(sawCross && sawLanded);
}

TEST_F(HostileServer, AFailedAllocationIsAnErrorLineNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer needs more address space than this test allows";
#endif
  // 600 MB of address space and a reply that announces 900 MB: the room
  // for the body cannot be had.
  RawServer server([](RawConnection& c) {
    if (c.Send("HTTP/1.1 200 OK\r\nContent-Length: 900000000\r\n\r\n")) {
      sendForever(c, std::string(1 << 16, 'x'));
    }
  });
  ProcessLimits limits;
  limits.addressSpace = size_t{600} << 20;
  ProcessResult r = RunProcess(kivo::testing::KivoBinary(), {"get", server.Origin() + "/x"},
                               {{"HOME", home_.Path()}}, std::nullopt, {}, limits);
  EXPECT_EQ(r.err, "error: out of memory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace kivo::cli
