#include "platform/tcp.h"

#include <gtest/gtest.h>

#include <thread>

namespace kivo::platform {
namespace {

using std::chrono::milliseconds;

TEST(Tcp, LinesAndExactReadsShareOneBuffer) {
  auto listener = TcpListener::ListenLoopback();
  ASSERT_TRUE(listener) << listener.error().Message();
  std::thread peer([&] {
    auto conn = listener->Accept(milliseconds(5000));
    ASSERT_TRUE(conn) << conn.error().Message();
    // One packet: two lines and the start of binary data, then the rest.
    ASSERT_TRUE(conn->Write("first\r\nsecond\nAB"));
    std::string big(10000, 'x');
    ASSERT_TRUE(conn->Write("CD" + big));
  });
  auto conn = TcpConn::Dial("127.0.0.1:" + std::to_string(listener->Port()), milliseconds(5000));
  ASSERT_TRUE(conn) << conn.error().Message();
  auto l1 = conn->ReadLine();
  auto l2 = conn->ReadLine();
  ASSERT_TRUE(l1 && l2);
  EXPECT_EQ(*l1, "first\r\n");
  EXPECT_EQ(*l2, "second\n");
  std::string rest(4 + 10000, '\0');
  ASSERT_TRUE(conn->ReadFull(rest.data(), rest.size()));
  EXPECT_EQ(rest.substr(0, 4), "ABCD");
  EXPECT_EQ(rest.find_first_not_of('x', 4), std::string::npos);
  peer.join();
  // The peer has closed: the stream ends.
  char c;
  auto end = conn->ReadFull(&c, 1);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().Message(), "end of stream");
}

TEST(Tcp, LineLimitCountsTheLineFeedAndHoldsAcrossRefills) {
  auto listener = TcpListener::ListenLoopback();
  ASSERT_TRUE(listener);
  const std::string fits = std::string(9999, 'a') + "\n";  // spans several buffer fills
  std::thread peer([&] {
    auto conn = listener->Accept(milliseconds(5000));
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write(fits + std::string(10000, 'b') + "\n"));
  });
  auto conn = TcpConn::Dial("127.0.0.1:" + std::to_string(listener->Port()), milliseconds(5000));
  ASSERT_TRUE(conn);
  auto first = conn->ReadLine(10000);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(*first, fits);
  auto second = conn->ReadLine(10000);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "line longer than 10000 bytes");
  peer.join();
}

TEST(Tcp, ReadDeadlineAndDialErrors) {
  auto listener = TcpListener::ListenLoopback();
  ASSERT_TRUE(listener);
  std::string address = "127.0.0.1:" + std::to_string(listener->Port());
  auto conn = TcpConn::Dial(address, milliseconds(5000));
  ASSERT_TRUE(conn);
  auto accepted = listener->Accept(milliseconds(5000));
  ASSERT_TRUE(accepted);
  conn->SetReadDeadline(TcpConn::Clock::now() + milliseconds(50));
  auto line = conn->ReadLine();
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().Message(), "read tcp: i/o timeout");

  // A half-delivered exact read reports the cut.
  ASSERT_TRUE(accepted->Write("abc"));
  accepted->Close();
  conn->SetReadDeadline(std::nullopt);
  char buf[8];
  auto cut = conn->ReadFull(buf, sizeof buf);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().Message(), "unexpected end of stream");

  listener->Close();
  auto refused = TcpConn::Dial(address, milliseconds(5000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "dial tcp " + address + ": connection refused");
  auto noPort = TcpConn::Dial("127.0.0.1", milliseconds(5000));
  ASSERT_FALSE(noPort);
  EXPECT_EQ(noPort.error().Message(), "dial tcp 127.0.0.1: missing port in address");
}

// A name is never looked up, even one that names this machine: the static
// Linux program has no C library name lookup to do it with.
TEST(Tcp, DialsLiteralAddressesOnly) {
  auto listener = TcpListener::ListenLoopback();
  ASSERT_TRUE(listener);
  std::string address = "localhost:" + std::to_string(listener->Port());
  auto conn = TcpConn::Dial(address, milliseconds(5000));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().Message(),
            "dial tcp " + address + ": not an IP address (names are not looked up)");
}

}  // namespace
}  // namespace kivo::platform
