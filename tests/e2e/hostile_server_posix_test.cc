// The built executable against a server that misbehaves on purpose: each
// reply must end in no crash, bounded memory, the right error text and
// status 0 or 1. The peak resident size of each run is printed, and held
// under the bound of its case, counted above the peak of a trivial run
// (`kivo version`) started the same way.
#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/files/temp_dir.h"
#include "testing/process/run_process.h"
#include "testing/servers/raw_server.h"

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

// Packs deflate data with fixed Huffman codes: enough to write long runs of
// one byte in a few bits each.
class FixedDeflate {
 public:
  explicit FixedDeflate(std::string& out) : out_(out) {}
  // A block header: final or not, fixed Huffman codes.
  void Begin(bool final) {
    bits(final ? 1 : 0, 1);
    bits(1, 2);
  }
  // One byte as itself (bytes below 0x90, whose codes are 8 bits long).
  void Literal(unsigned char c) { code(0x30 + c, 8); }
  // The byte before, 258 times more: length 258 at distance 1.
  void Repeat258() {
    code(0xC5, 8);
    code(0, 5);
  }
  // The end of the block, padded to a whole byte.
  void End() {
    code(0, 7);
    if (count_ > 0) bits(0, 8 - count_);
  }

 private:
  void bits(uint32_t value, int n) {  // least significant bit first
    pending_ |= static_cast<uint64_t>(value) << count_;
    count_ += n;
    while (count_ >= 8) {
      out_.push_back(static_cast<char>(pending_ & 0xff));
      pending_ >>= 8;
      count_ -= 8;
    }
  }
  void code(uint32_t value, int n) {  // Huffman codes: most significant bit first
    for (int i = n - 1; i >= 0; --i) bits((value >> i) & 1, 1);
  }

  std::string& out_;
  uint64_t pending_ = 0;
  int count_ = 0;
};

constexpr std::string_view kGzipStart("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);

// A gzip stream that inflates to about 2 GiB of zero bytes from 13 MiB: one
// fixed-Huffman deflate block of a literal zero followed by back-references
// of 258 bytes at distance 1. It has no end: the reader must stop first.
std::string gzipBomb() {
  std::string out(kGzipStart);
  FixedDeflate deflate(out);
  deflate.Begin(true);
  deflate.Literal(0);
  for (uint64_t made = 1; made < (uint64_t{2} << 30); made += 258) deflate.Repeat258();
  return out;
}

// A whole gzip member of `runs` (each a byte below 0x90 and how many times
// it stands), exactly `size` bytes long: a comment in its header pads it.
// Returns the stream and the text it inflates to.
std::pair<std::string, std::string> gzipOfSize(const std::vector<std::pair<char, size_t>>& runs,
                                               size_t size) {
  std::string text, deflated;
  FixedDeflate deflate(deflated);
  deflate.Begin(true);
  for (auto [c, n] : runs) {
    text.append(n, c);
    deflate.Literal(static_cast<unsigned char>(c));
    for (n -= 1; n >= 258; n -= 258) deflate.Repeat258();
    for (; n > 0; --n) deflate.Literal(static_cast<unsigned char>(c));
  }
  deflate.End();
  uint32_t crc = 0xffffffff;
  for (unsigned char c : text) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  crc = ~crc;
  std::string out(kGzipStart);
  out[3] = 0x10;  // FCOMMENT: a zero-ended comment follows the header
  out.append(size - out.size() - 1 - deflated.size() - 8, 'c');
  out.push_back('\0');
  out += deflated;
  for (uint32_t word : {crc, static_cast<uint32_t>(text.size())}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
  }
  return {out, text};
}

class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.File(".config/kivo"));
    kivo::testing::WriteAll(home_.File(".config/kivo/auth.json"),
                            R"({"access_token":"secret-token","company_id":"c","user_id":"u",)"
                            R"("expires_at":"2999-01-01T00:00:00Z"})");
  }

  // Runs `binary` with `args` and an environment of HOME and `env`.
  ProcessResult kivo(const std::string& binary, const std::vector<std::string>& args,
                     std::map<std::string, std::string> env = {}) {
    ProcessLimits limits;
    limits.keepStdout = 4096;
    env["HOME"] = home_.Path();
    return RunProcess(binary, args, env, std::nullopt, {}, limits);
  }

  TempDir home_;
};

TEST_F(HostileServer, EveryReplyEndsCleanlyInBoundedMemory) {
  const std::string bomb = gzipBomb();
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const size_t bigStringSize = (size_t{100} << 20) + 2;
  const std::string ok = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  // A valid text of exactly the announced length, then more that makes the
  // whole invalid ("}{"): a check of the announced bytes alone would pass
  // it. Chunked, the announced length means nothing.
  const std::string announced = "{\"a\":\"" + std::string(300000 - 8, 'x') + "\"}";
  const std::string beyond = "{\"b\":\"" + std::string(8192, 'y') + "\"}";
  const std::string chunked = announced + beyond;
  // Encoded, then "identity": the body is still decoded. The stream is as
  // long as a valid prefix of what it inflates to (18 decoded pieces of
  // 16 KiB), which is followed by more.
  const auto [gzipped, inflated] = gzipOfSize({{'{', 1},
                                               {'"', 1},
                                               {'a', 1},
                                               {'"', 1},
                                               {':', 1},
                                               {'"', 1},
                                               {'a', 18 * 16384 - 8},
                                               {'"', 1},
                                               {'}', 1},
                                               {'{', 1},
                                               {'}', 1}},
                                              18 * 16384);
  std::map<std::string, std::function<void(RawConnection&)>> replies = {
      {"/endless",
       [&](RawConnection& c) {
         if (c.Send(ok + "\r\n")) sendForever(c, std::string(1 << 16, 'x'));
       }},
      {"/endless-past-length",
       [&](RawConnection& c) {
         if (c.Send(ok + "Content-Length: 1000\r\n\r\n")) sendForever(c, std::string(1 << 16, 'x'));
       }},
      {"/huge-length",
       [&](RawConnection& c) {
         if (c.Send(ok + "Content-Length: 100000000000\r\n\r\n")) {
           sendForever(c, std::string(1 << 16, 'x'));
         }
       }},
      {"/gzip-bomb",
       [&](RawConnection& c) {
         if (c.Send(ok + "Content-Encoding: gzip\r\n\r\n")) c.Send(bomb);
       }},
      {"/chunked-past-length",
       [&](RawConnection& c) {
         char size[32];
         if (!c.Send(ok + "Content-Length: 300000\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
         std::snprintf(size, sizeof size, "%zx\r\n", announced.size());
         if (!c.Send(size + announced + "\r\n") || !c.Pause(200)) return;
         std::snprintf(size, sizeof size, "%zx\r\n", beyond.size());
         c.Send(size + beyond + "\r\n0\r\n\r\n");
       }},
      {"/gzip-then-identity",
       [&](RawConnection& c) {
         std::string head = ok + "Content-Encoding: gzip\r\nContent-Encoding: identity\r\n" +
                            "Content-Length: " + std::to_string(gzipped.size()) + "\r\n\r\n";
         // The deflate data comes in one piece after a pause, so that the
         // decoded pieces are whole.
         size_t data = gzipped.size() - 4096;
         if (c.Send(head + gzipped.substr(0, data)) && c.Pause(200)) c.Send(gzipped.substr(data));
       }},
      {"/many-headers",
       [&](RawConnection& c) {
         std::string head = ok;
         for (int i = 0; i < 100000; ++i) head += "X-Header-" + std::to_string(i) + ": v\r\n";
         c.Send(head + "Content-Length: 2\r\n\r\n{}");
       }},
      {"/long-header",
       [&](RawConnection& c) {
         std::string chunk(1 << 20, 'h');
         if (!c.Send(ok + "X-Long: ")) return;
         for (int i = 0; i < 100 && c.Send(chunk); ++i) {
         }
         c.Send("\r\nContent-Length: 2\r\n\r\n{}");
       }},
      {"/stall",
       [&](RawConnection& c) {
         if (c.Send(ok + "Content-Length: 100\r\n\r\n0123456789")) c.Pause(60000);
       }},
      {"/loop",
       [&](RawConnection& c) {
         // This server closes every connection after one reply, so it says
         // so: a silently closed connection that libcurl tries to reuse
         // counts against its retries, and the loop would end in
         // "Connection died" instead of at the redirect limit.
         c.Send(
             "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n"
             "Connection: close\r\n\r\n");
       }},
      {"/empty-location",
       [&](RawConnection& c) {
         c.Send("HTTP/1.1 302 Found\r\nLocation: \r\nContent-Length: 4\r\n\r\ngone");
       }},
      {"/landed",
       [&](RawConnection& c) { c.Send(ok + "Content-Length: 11\r\n\r\n{\"ok\":true}"); }},
      {"/deep",
       [&](RawConnection& c) {
         c.Send(ok + "Content-Length: " + std::to_string(deep.size()) + "\r\n\r\n" + deep);
       }},
      {"/big-string",
       [&](RawConnection& c) {
         if (!c.Send(ok + "Content-Length: " + std::to_string(bigStringSize) + "\r\n\r\n\""))
           return;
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
    std::string err;  // standard error, exactly; or its start when `errPrefix`
    bool errPrefix;
    std::string out;  // standard output's first bytes
    size_t outBytes;  // all of standard output
    long maxRssKiB;
    // clang-format off
  } cases[] = {
      {"/endless", kivoBinary, 1, tooLarge, false, "", 0, kCapBound},
      {"/endless-past-length", kivoBinary, 0, "", false, std::string(1000, 'x') + "\n", 1001,
       kSmallBound},
      {"/huge-length", kivoBinary, 1, tooLarge, false, "", 0, kSmallBound},
      {"/gzip-bomb", kivoBinary, 1, tooLarge, false, "", 0, kCapBound},
      {"/chunked-past-length", kivoBinary, 0, "", false, chunked.substr(0, 4096),
       chunked.size() + 1, kSmallBound},
      {"/gzip-then-identity", kivoBinary, 0, "", false, inflated.substr(0, 4096),
       inflated.size() + 1, kSmallBound},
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
  // clang-format on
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

// The address of this machine that is not loopback, inside the namespace
// of inNetworkNamespace.
constexpr const char* kNetworkAddress = "192.0.2.10";

// Runs `body` on a thread of its own inside a new network namespace that
// has loopback up and kNetworkAddress on an interface of its own (on
// loopback where the kernel has no dummy interfaces); sockets that `body`
// opens and processes it starts are in that namespace, the rest of this
// program is not. Returns why the namespace could not be made, or "" once
// `body` has run.
std::string inNetworkNamespace(const std::function<void()>& body) {
  std::string failure;
  std::thread thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      failure = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
      return;
    }
    const std::string setUp =
        std::string("{ ip link set lo up && { { ip link add kivo0 type dummy && ") +
        "ip link set kivo0 up && ip addr add " + kNetworkAddress + "/24 dev kivo0; } || " +
        "ip addr add " + kNetworkAddress + "/24 dev lo; }; } >/dev/null 2>&1";
    if (std::system(setUp.c_str()) != 0) {
      failure = std::string("ip could not give the namespace ") + kNetworkAddress;
      return;
    }
    body();
  });
  thread.join();
  return failure;
}

const std::string kRefusal = ": refusing to send the session token over plain http — use https\n";

TEST_F(HostileServer, TheTokenDoesNotGoOverPlainHttpToAnotherMachine) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  std::vector<std::string> seen;
  std::string unavailable = inNetworkNamespace([&] {
    RawServer server([&](RawConnection& c) { c.Send(ok); }, kNetworkAddress);
    const std::string url = server.Origin() + "/rest/v1/user";
    ProcessResult r = kivo(kivo::testing::KivoBinary(), {"get", url});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: request failed: GET " + url + kRefusal);
    EXPECT_EQ(r.out, "");
    seen = server.Requests();
  });
  if (!unavailable.empty()) {
    GTEST_SKIP() << "no network namespace with a non-loopback address: " << unavailable;
  }
  for (const std::string& head : seen) ADD_FAILURE() << "the server saw:\n" << head;
}

TEST_F(HostileServer, APlainHttpProxySeesNoToken) {
  RawServer proxy([](RawConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  });
  struct Case {
    std::string variable, url;
  } cases[] = {
      {"HTTP_PROXY", "http://api.kivo.test/rest/v1/user"},
      {"http_proxy", std::string("http://") + kNetworkAddress + ":8080/rest/v1/user"},
  };
  for (const Case& c : cases) {
    ProcessResult r =
        kivo(kivo::testing::KivoBinary(), {"get", c.url}, {{c.variable, proxy.Origin()}});
    EXPECT_EQ(r.status, 1) << c.variable;
    EXPECT_EQ(r.err, "error: request failed: GET " + c.url + kRefusal) << c.variable;
  }
  for (const std::string& head : proxy.Requests()) ADD_FAILURE() << "the proxy saw:\n" << head;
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
