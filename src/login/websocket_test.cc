/*
 * Runs the WebSocket client against a scripted peer on loopback and checks the bytes it sends, the
 * frames it returns and its error texts. In most tests a Peer callback plays the server while the
 * test body calls DialWS and then reads or writes frames. Both sides run at the same time, so what
 * a callback records is looked at only after Join. A callback that waits for the client needs a
 * frame or a hang-up from it before Join can return. Address parsing and frame decoding are also
 * tested without a connection.
 */
#include "login/websocket.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/base64.h"
#include "platform/tcp.h"
#include "testing/browser/ws_peer.h"

namespace kivo::login {
namespace {

using platform::TcpConn;
using std::chrono::milliseconds;

using testing::ClientFrame;
using testing::kWsAccept;
using testing::ReadClientFrame;
using Peer = testing::WsPeer;

// Parsing only splits text, so host "h" and an http scheme pass here although DialWS would refuse
// them afterwards.
TEST(WebSocket, AddressesLeadWhereTheUrlSays) {
  struct Case {
    const char* url;
    // In "[::1]" the last ':' is at index 2 and ']' at index 4, so the colon lies inside the
    // brackets, no port is seen and ":80" is added.
    const char* dial;
    const char* host;
    // The fragment is cut off, percent escapes stay as written, and a target that starts with '?'
    // gets a '/' in front.
    const char* target;
    // clang-format off
  } cases[] = {
      {"ws://127.0.0.1:9222/devtools/page/AB", "127.0.0.1:9222", "127.0.0.1:9222", "/devtools/page/AB"},
      {"ws://127.0.0.1/x", "127.0.0.1:80", "127.0.0.1", "/x"},
      {"ws://127.0.0.1:9222", "127.0.0.1:9222", "127.0.0.1:9222", "/"},
      {"ws://h:1/p%20q?a=1&b=2#frag", "h:1", "h:1", "/p%20q?a=1&b=2"},
      {"ws://h:1?a=1", "h:1", "h:1", "/?a=1"},
      {"ws://[::1]/x", "[::1]:80", "[::1]", "/x"},
      {"http://127.0.0.1:5/x", "127.0.0.1:5", "127.0.0.1:5", "/x"},  // scheme not examined
  };
  // clang-format on
  for (const Case& c : cases) {
    auto a = ParseWsAddress(c.url);
    ASSERT_TRUE(a) << c.url << ": " << a.error().Message();
    EXPECT_EQ(a->dialAddress, c.dial) << c.url;
    EXPECT_EQ(a->hostHeader, c.host) << c.url;
    EXPECT_EQ(a->requestTarget, c.target) << c.url;
  }
  for (const char* bad : {"127.0.0.1:9222/x", "ws:///x", ""}) {
    auto a = ParseWsAddress(bad);
    EXPECT_FALSE(a) << bad;
    if (!a) {
      // rfind with position 0 can match only at the start, so 0 means the message begins with this
      // prefix. The reason after it is left open.
      EXPECT_EQ(a.error().Message().rfind("parse \"" + std::string(bad) + "\": ", 0), 0u)
          << a.error().Message();
    }
    EXPECT_FALSE(DialWS(bad)) << bad;
  }
}

TEST(WebSocket, HandshakeRequestAndFrameBytesThatFollowIt) {
  std::string request;
  Peer peer([&](TcpConn& conn, const std::string& req) {
    request = req;
    // The blank line is spaces; a frame rides in the same packet.
    (void)conn.Write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n  \r\n"
        "\x81\x05hello");
    ReadClientFrame(conn);  // hold the connection until the client is done
  });
  std::string url = peer.Url("/devtools/page/A?x=1");
  auto ws = DialWS(url);
  ASSERT_TRUE(ws) << ws.error().Message();
  // DialWS stops reading at the blank line. The frame behind it may already sit in the
  // connection's buffer, which has to move into WsConn with the connection or "hello" would be
  // lost.
  auto frame = ws->ReadFrame();
  ASSERT_TRUE(frame) << frame.error().Message();
  EXPECT_EQ(*frame, "hello");
  // Also releases the peer, whose callback waits for one client frame; without it Join would keep
  // waiting.
  ASSERT_TRUE(ws->WriteFrame("bye"));
  peer.Join();

  std::string host = url.substr(5, url.find('/', 5) - 5);
  const std::string keyLine = "Sec-WebSocket-Key: ";
  size_t at = request.find(keyLine);
  ASSERT_NE(at, std::string::npos) << request;
  // 16 bytes encode to 24 base64 characters, padding included. The key is random, so it is cut out
  // of the request and put back into the expected text; its decoded size is checked separately.
  std::string key = request.substr(at + keyLine.size(), 24);
  EXPECT_EQ(request, "GET /devtools/page/A?x=1 HTTP/1.1\r\nHost: " + host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                         key + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
  auto raw = base64::Decode(key);
  ASSERT_TRUE(raw) << key;
  EXPECT_EQ(raw->size(), 16u);
}

TEST(WebSocket, HandshakeReplyStatusIsNotCheckedButItsEndIs) {
  struct Case {
    const char* reply;
    const char* error;  // empty: DialWS succeeds
    // clang-format off
  } cases[] = {
      {"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", ""},
      {"HTTP/1.1 101 Switching Protocols\n\n", ""},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n", "websocket handshake: end of stream"},
      {"", "websocket handshake: end of stream"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The callback returns right after writing and the connection ends. The two rows without a
    // blank line rely on this to get "end of stream" instead of a timeout.
    Peer peer([&](TcpConn& conn, const std::string&) { (void)conn.Write(c.reply); });
    auto ws = DialWS(peer.Url());
    peer.Join();
    if (*c.error == '\0') {
      EXPECT_TRUE(ws) << c.reply << ": " << ws.error().Message();
    } else {
      ASSERT_FALSE(ws) << c.reply;
      EXPECT_EQ(ws.error().Message(), c.error) << c.reply;
    }
  }
}

// A header line of `size` bytes, line ending included.
std::string headerLine(size_t size) { return "X: " + std::string(size - 5, 'a') + "\r\n"; }

TEST(WebSocket, HandshakeReplyIsBounded) {
  const std::string status = "HTTP/1.1 101 OK\r\n";  // 17 bytes
  // With the status line this makes 17 + 57344 = 57361 bytes, leaving 8175. A line of 8173 leaves
  // 2, just enough for the final "\r\n". A line of 8174 still fits but leaves 1, so the blank line
  // fails; as the room was below kMaxHandshakeLine, the error names the reply limit and not the
  // line limit.
  std::string sevenFull;
  for (int i = 0; i < 7; ++i) sevenFull += headerLine(kMaxHandshakeLine);
  // 17 + 7 * 8192 + 8173 + 2 = 65536 bytes in all.
  struct Case {
    const char* name;
    std::string reply;
    std::string error;  // empty: DialWS succeeds
    // clang-format off
  } cases[] = {
      {"longest line", status + headerLine(8192) + "\r\n", ""},
      {"line a byte too long", status + headerLine(8193) + "\r\n",
       "websocket handshake: line longer than 8192 bytes"},
      {"endless line", status + "X: " + std::string(4 * 8192, 'a'),
       "websocket handshake: line longer than 8192 bytes"},
      {"longest reply", status + sevenFull + headerLine(8173) + "\r\n", ""},
      {"reply a byte too long", status + sevenFull + headerLine(8174) + "\r\n",
       "websocket handshake: reply longer than 65536 bytes"},
      {"endless header lines", status + [] {
         std::string many;
         // 12000 lines of 6 bytes are 72000 bytes, past the 65536 allowed, though no single line
         // is long.
         for (int i = 0; i < 12000; ++i) many += "X: y\r\n";
         return many;
       }(), "websocket handshake: reply longer than 65536 bytes"},
  };
  // clang-format on
  // The "endless" replies are a few times the bound, and the peer holds the
  // connection open after them: a client that does not stop at the bound
  // waits for more until its time limit, and fails with another message.
  // (They stay small enough for the socket buffers to take what the client
  // leaves unread: a send blocked on a full buffer is not always woken by
  // the client's hang-up under Wine.)
  for (const Case& c : cases) {
    Peer peer([&](TcpConn& conn, const std::string&) {
      if (!conn.Write(c.reply)) return;
      // A backstop well above the client's 5 second handshake limit, so that a client that never
      // hangs up cannot block Join for good.
      conn.SetReadDeadline(TcpConn::Clock::now() + std::chrono::seconds(20));
      while (conn.ReadLine()) {
      }
    });
    auto ws = DialWS(peer.Url());
    // The peer reads until the client hangs up, so a successful connection must be closed before
    // Join or the test would sit out the 20 seconds. After a failed DialWS nothing is open.
    if (ws) ws->Close();
    peer.Join();
    if (c.error.empty()) {
      EXPECT_TRUE(ws) << c.name << ": " << ws.error().Message();
    } else {
      ASSERT_FALSE(ws) << c.name;
      EXPECT_EQ(ws.error().Message(), c.error) << c.name;
    }
  }
}

// The host is compared as text and never resolved, so other spellings of the same machine, such as
// localhost, 127.1 or the decimal 2130706433, are refused too.
TEST(WebSocket, OpensOnlyLoopbackAddresses) {
  // Many of the rows use this listener's real port, so a wrongly accepted address would have
  // somewhere to connect to.
  auto listener = platform::TcpListener::ListenLoopback();
  ASSERT_TRUE(listener);
  const std::string port = std::to_string(listener->Port());
  const std::string refused[] = {
      "ws://localhost:" + port + "/x",
      "ws://[::1]:" + port + "/x",
      "ws://127.0.0.2:" + port + "/x",
      "ws://127.1:" + port + "/x",
      "ws://2130706433:" + port + "/x",
      "ws://127.0.0.1.example.com:" + port + "/x",
      "ws://evil.example/x",
      "ws://127.0.0.1:" + port + "@evil.example/x",
      "ws://127.0.0.1:" + port + ":80/x",
      "ws://127.0.0.1:/x",
      "ws://127.0.0.1:+" + port + "/x",
      "wss://127.0.0.1:" + port + "/x",
      "http://127.0.0.1:" + port + "/x",
      "ws://127.0.0.1:" + port + "/x y",
      "ws://127.0.0.1:" + port + "/x\r\nX-Injected: 1",
  };
  for (const std::string& url : refused) {
    auto ws = DialWS(url);
    ASSERT_FALSE(ws) << url;
    EXPECT_EQ(ws.error().Message(),
              "dial websocket \"" + url + "\": not a ws:// address on 127.0.0.1")
        << url;
  }
  // A connection made during the loop would be waiting in the listener's queue and be returned
  // here, so running into the 100 ms limit shows that none was made.
  auto nobody = listener->Accept(milliseconds(100));
  EXPECT_FALSE(nobody) << "a refused address was connected to";
}

TEST(WebSocket, ShortenedHandshakeLimit) {
  Peer silent([](TcpConn& conn, const std::string&) {
    char c;
    (void)conn.ReadFull(&c, 1);  // until the client hangs up
  });
  auto started = std::chrono::steady_clock::now();
  auto ws =
      DialWS(silent.Url(), WsLimits{.dial = milliseconds(5000), .handshake = milliseconds(100)});
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().Message(), "websocket handshake: read tcp: i/o timeout");
  // Below the 5000 ms default, so it shows that the passed limit was applied, with room for a slow
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(4000));
  silent.Join();
}

TEST(WebSocket, SilentPeerAndRefusedConnection) {
  // A peer that never answers the handshake is given up after 5 seconds.
  Peer silent([](TcpConn& conn, const std::string&) {
    char c;
    (void)conn.ReadFull(&c, 1);  // until the client hangs up
  });
  // Passes no limits, so this call really takes the default 5 seconds.
  auto ws = DialWS(silent.Url());
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().Message(), "websocket handshake: read tcp: i/o timeout");
  silent.Join();

  int port;
  {
    // Closed at the end of the block, which leaves a port number with nobody listening.
    auto l = platform::TcpListener::ListenLoopback();
    ASSERT_TRUE(l);
    port = l->Port();
  }
  auto refused = DialWS("ws://127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_FALSE(refused);
  // The dial error arrives unchanged, without the "websocket handshake" prefix, because no request
  // was sent yet.
  EXPECT_EQ(refused.error().Message(),
            "dial tcp 127.0.0.1:" + std::to_string(port) + ": connection refused");
}

TEST(WebSocket, WritesMaskedTextFramesUpTo65535Bytes) {
  struct Case {
    size_t size;
    // The second byte is the mask bit 0x80 plus the length: 5 gives 0x85 and 125 gives 0xFD. From
    // 126 on it is 0xFE, followed by the size in two bytes, high byte first. That header holds a
    // zero byte, so its string is built with an explicit length.
    std::string header;  // bytes before the key
  } cases[] = {
      {0, "\x81\x80"},
      {5, "\x81\x85"},
      {125, "\x81\xFD"},
      {126, std::string("\x81\xFE\x00\x7E", 4)},
      {65535, "\x81\xFE\xFF\xFF"},
  };
  std::vector<ClientFrame> got;
  Peer peer([&](TcpConn& conn, const std::string&) {
    (void)conn.Write(kWsAccept);
    // Two more than the table, for the "same" frames at the end. The refused frame is not counted;
    // had any of it been sent, the frames after it would not match.
    for (size_t i = 0; i < std::size(cases) + 2; ++i) got.push_back(ReadClientFrame(conn));
  });
  auto ws = DialWS(peer.Url());
  ASSERT_TRUE(ws) << ws.error().Message();
  for (const Case& c : cases) {
    std::string payload(c.size, '\0');
    // The letters repeat every 26 bytes and the masking key every 4, so shifted or wrongly masked
    // bytes show up as a mismatch.
    for (size_t i = 0; i < c.size; ++i) payload[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(ws->WriteFrame(payload)) << c.size;
  }
  // One byte over kMaxOutgoingFrame. The size is checked before a key is drawn or a byte written,
  // so the connection stays usable.
  auto tooBig = ws->WriteFrame(std::string(65536, 'x'));
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().Message(), "frame too large: 65536 bytes");
  // Nothing of the refused frame went out: the next frames follow at once.
  ASSERT_TRUE(ws->WriteFrame("same"));
  ASSERT_TRUE(ws->WriteFrame("same"));
  peer.Join();

  ASSERT_EQ(got.size(), std::size(cases) + 2);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i].header, cases[i].header) << cases[i].size;
    ASSERT_EQ(got[i].payload.size(), cases[i].size);
    for (size_t j = 0; j < cases[i].size; ++j) {
      ASSERT_EQ(got[i].payload[j], static_cast<char>('a' + j % 26)) << cases[i].size << " at " << j;
    }
  }
  const ClientFrame& a = got[std::size(cases)];
  const ClientFrame& b = got[std::size(cases) + 1];
  EXPECT_EQ(a.header, "\x81\x84");
  EXPECT_EQ(a.payload, "same");
  EXPECT_EQ(b.payload, "same");
  EXPECT_NE(a.key, b.key);  // a fresh key for every frame
}

TEST(WebSocket, ReadsFramesOfEveryLayout) {
  const std::string key = "\x01\x02\x03\x04";
  // XOR with the repeating key is its own inverse, so the same step masks here and unmasks in
  // ReadWsFrame.
  auto masked = [&](const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) out[i] ^= key[i % 4];
    return out;
  };
  const std::string big(256, 'q');
  struct Case {
    const char* name;
    // Explicit lengths keep embedded zero bytes. Literals are split after an escape when a hex
    // digit follows, since "\x03abc" would be read as a single escape.
    std::string wire;
    std::string payload;  // expected when error is empty
    // "over 64 MiB" announces 0x04000001, one byte past the limit, and fails before any payload is
    // read; exactly 64 MiB is allowed and fails only for lack of data. "cut in a later piece"
    // announces 131072 bytes and sends 65536, so the first piece is filled and the second meets a
    // clean end, which ReadWsFrame must still report as unexpected.
    std::string error;
    // clang-format off
  } cases[] = {
      {"unmasked text", "\x81\x05hello", "hello", ""},
      {"masked text", "\x81\x85" + key + masked("hello"), "hello", ""},
      {"16-bit length", std::string("\x81\x7E\x01\x00", 4) + big, big, ""},
      {"64-bit length", std::string("\x81\x7F\x00\x00\x00\x00\x00\x00\x01\x00", 10) + big, big, ""},
      {"binary", "\x82\x03" "abc", "abc", ""},
      {"fin clear", "\x01\x03" "abc", "abc", ""},
      {"empty", std::string("\x81\x00", 2), "", ""},
      {"close", "\x88\x02" "\x03\xE8", "", "websocket closed"},
      {"over 64 MiB", std::string("\x81\x7F\x00\x00\x00\x00\x04\x00\x00\x01", 10), "",
       "websocket frame too large: 67108865 bytes"},
      {"cut payload", "\x81\x05hel", "", "unexpected end of stream"},
      {"64 MiB announced, 10 bytes sent",
       std::string("\x81\x7F\x00\x00\x00\x00\x04\x00\x00\x00", 10) + "0123456789", "",
       "unexpected end of stream"},
      {"cut in a later piece", std::string("\x81\x7F\x00\x00\x00\x00\x00\x02\x00\x00", 10) +
           std::string(65536, 'p'), "", "unexpected end of stream"},
      {"cut header", "\x81", "", "unexpected end of stream"},
      {"nothing", "", "", "end of stream"},
  };
  // clang-format on
  auto check = [](const Case& c, const Result<std::string>& frame, const char* how) {
    if (c.error.empty()) {
      // A failed ASSERT leaves only this lambda, so the loop goes on with the remaining checks.
      ASSERT_TRUE(frame) << c.name << how << ": " << frame.error().Message();
      EXPECT_EQ(*frame, c.payload) << c.name << how;
    } else {
      ASSERT_FALSE(frame) << c.name << how;
      EXPECT_EQ(frame.error().Message(), c.error) << c.name << how;
    }
  };
  for (const Case& c : cases) {
    Peer peer([&](TcpConn& conn, const std::string&) { (void)conn.Write(kWsAccept + c.wire); });
    auto ws = DialWS(peer.Url());
    ASSERT_TRUE(ws) << c.name << ": " << ws.error().Message();
    // Waits until the peer has sent everything and finished, so a cut frame ends in end of stream
    // and not in a wait for more bytes.
    peer.Join();
    check(c, ws->ReadFrame(), " over TCP");
    // The same bytes from memory read the same.
    MemoryFrameStream memory(c.wire);
    // Both streams must fail with the same texts, because ReadWsFrame compares the message with
    // "end of stream" to recognise a cut payload.
    check(c, ReadWsFrame(memory), " from memory");
    // Only a ping causes a write, and no row holds one; a close frame gets no reply either.
    EXPECT_EQ(memory.Written(), "") << c.name;
  }
}

TEST(WebSocket, FramesFromMemoryAnswerPingsIntoTheStream) {
  // The stream reads from a view: the bytes must outlive it.
  const std::string input(
      "\x89\x02hi\x81\x05"
      "after\x89\x00",
      13);
  MemoryFrameStream memory(input);
  // One call takes both frames: it answers the ping, then goes on to the text.
  auto frame = ReadWsFrame(memory);
  ASSERT_TRUE(frame) << frame.error().Message();
  EXPECT_EQ(*frame, "after");
  // 2 header bytes, 4 key bytes and the 2 bytes of "hi".
  ASSERT_EQ(memory.Written().size(), 8u);
  EXPECT_EQ(memory.Written().substr(0, 2), "\x8A\x82");
  std::string key = memory.Written().substr(2, 4);
  // The payload starts at index 6, after header and key; XOR with the key byte restores the
  // letter.
  EXPECT_EQ(memory.Written()[6] ^ key[0], 'h');
  EXPECT_EQ(memory.Written()[7] ^ key[1], 'i');
  // A last ping is answered, then the stream ends.
  auto end = ReadWsFrame(memory);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().Message(), "end of stream");
  // The empty ping adds a pong of 6 bytes, header and key with no payload: 8 + 6 = 14.
  EXPECT_EQ(memory.Written().size(), 14u);
}

TEST(WebSocket, AnswersPingsWithAMaskedPong) {
  ClientFrame pong;
  Peer peer([&](TcpConn& conn, const std::string&) {
    (void)conn.Write(std::string(kWsAccept) + "\x89\x02hi" +
                     "\x81\x05"
                     "after");
    // The pong is written inside the client's ReadFrame call, before "after" is returned, so the
    // test needs no call of its own to send it.
    pong = ReadClientFrame(conn);
  });
  auto ws = DialWS(peer.Url());
  ASSERT_TRUE(ws);
  auto frame = ws->ReadFrame();
  peer.Join();
  ASSERT_TRUE(frame) << frame.error().Message();
  EXPECT_EQ(*frame, "after");
  EXPECT_EQ(pong.header, "\x8A\x82");
  EXPECT_EQ(pong.payload, "hi");
}

TEST(WebSocket, ReadDeadline) {
  Peer peer([&](TcpConn& conn, const std::string&) {
    (void)conn.Write(kWsAccept);
    // Keeps the connection open and silent, so the client runs into its deadline and not into the
    // end of the stream.
    ReadClientFrame(conn);
  });
  auto ws = DialWS(peer.Url());
  ASSERT_TRUE(ws);
  // An absolute point in time, set after DialWS because that clears its own handshake deadline
  // before returning.
  ws->SetReadDeadline(TcpConn::Clock::now() + milliseconds(50));
  auto frame = ws->ReadFrame();
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().Message(), "read tcp: i/o timeout");
  // Ends the peer's read, which is still waiting for a frame.
  ws->Close();
}

}  // namespace
}  // namespace kivo::login
