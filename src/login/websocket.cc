// Frame layout: byte 0 is FIN + opcode, byte 1 the mask bit + a 7-bit
// length (126: a 16-bit length follows, 127: a 64-bit one), then the
// 4-byte masking key when masked, then the payload. We always mask what we
// send and never write the 64-bit form; we accept either from the peer and
// read only the low 32 bits of a 64-bit length.
#include "login/websocket.h"

#include <algorithm>
#include <cctype>

#include "base/base64.h"
#include "platform/random.h"

namespace kivo::login {
namespace {

constexpr uint8_t kOpClose = 0x8;
constexpr uint8_t kOpPing = 0x9;
constexpr uint8_t kFinText = 0x81;
constexpr uint8_t kFinPong = 0x8A;

// Payload bytes read at a time.
constexpr size_t kReadPiece = 64 * 1024;

// WsConn's connection as a FrameStream.
class TcpStream : public FrameStream {
 public:
  explicit TcpStream(platform::TcpConn& conn) : conn_(conn) {}
  Result<void> ReadFull(char* out, size_t size) override { return conn_.ReadFull(out, size); }
  Result<void> Write(std::string_view data) override { return conn_.Write(data); }

 private:
  platform::TcpConn& conn_;
};

// True for "ws://127.0.0.1" with an optional port of digits, and a request
// target that cannot add header lines or split the request line.
bool isLoopbackAddress(std::string_view rawURL, const WsAddress& address) {
  constexpr std::string_view kHost = "127.0.0.1";
  if (!rawURL.starts_with("ws://")) return false;
  std::string_view host = address.hostHeader;
  if (!host.starts_with(kHost)) return false;
  std::string_view port = host.substr(kHost.size());
  if (!port.empty()) {
    if (port.size() < 2 || port.size() > 6 || port[0] != ':') return false;
    for (char c : port.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
  }
  for (char c : address.requestTarget) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Sends `payload` as one masked frame with first byte `firstByte`.
Result<void> writeFrame(FrameStream& stream, uint8_t firstByte, std::string_view payload) {
  if (payload.size() > kMaxOutgoingFrame) {
    return Fail("frame too large: " + std::to_string(payload.size()) + " bytes");
  }
  auto key = platform::RandomBytes(4);
  if (!key) return std::unexpected(key.error());
  std::string header;
  header.push_back(static_cast<char>(firstByte));
  if (payload.size() <= 125) {
    header.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    header.push_back(static_cast<char>(0x80 | 126));
    header.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
    header.push_back(static_cast<char>(payload.size() & 0xFF));
  }
  header += *key;
  std::string masked(payload);
  for (size_t i = 0; i < masked.size(); ++i) masked[i] ^= (*key)[i % 4];
  if (auto w = stream.Write(header); !w) return w;
  return stream.Write(masked);
}

std::string trimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

Result<WsAddress> ParseWsAddress(std::string_view rawURL) {
  std::string context = "parse \"" + std::string(rawURL) + "\"";
  size_t scheme = rawURL.find("://");
  if (scheme == std::string_view::npos || scheme == 0) {
    return Fail(context, Error("missing protocol scheme"));
  }
  std::string_view rest = rawURL.substr(scheme + 3);
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t hostEnd = rest.find_first_of("/?");
  std::string_view host = rest.substr(0, hostEnd);
  if (host.empty()) return Fail(context, Error("missing host"));
  WsAddress a;
  a.hostHeader.assign(host);
  a.dialAddress.assign(host);
  // A port is there when the text after the last ':' is outside brackets.
  size_t colon = host.rfind(':');
  size_t bracket = host.rfind(']');
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && bracket > colon)) {
    a.dialAddress += ":80";
  }
  std::string_view target = hostEnd == std::string_view::npos ? "" : rest.substr(hostEnd);
  a.requestTarget =
      (target.empty() || target[0] != '/') ? std::string("/").append(target) : std::string(target);
  return a;
}

Result<WsConn> DialWS(std::string_view rawURL, const WsLimits& limits) {
  auto address = ParseWsAddress(rawURL);
  if (!address) return std::unexpected(address.error());
  if (!isLoopbackAddress(rawURL, *address)) {
    return Fail("dial websocket \"" + std::string(rawURL) + "\"",
                Error("not a ws:// address on 127.0.0.1"));
  }
  auto conn = platform::TcpConn::Dial(address->dialAddress, limits.dial);
  if (!conn) return std::unexpected(conn.error());
  auto key = platform::RandomBytes(16);
  if (!key) return std::unexpected(key.error());
  std::string request = "GET " + address->requestTarget +
                        " HTTP/1.1\r\nHost: " + address->hostHeader +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: " +
                        base64::Encode(*key) + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (auto w = conn->Write(request); !w) return std::unexpected(w.error());
  conn->SetReadDeadline(platform::TcpConn::Clock::now() + limits.handshake);
  size_t total = 0;
  while (true) {
    size_t room = std::min(kMaxHandshakeLine, kMaxHandshakeReply - total);
    auto line = conn->ReadLine(room);
    if (!line) {
      if (room < kMaxHandshakeLine && line.error().Message().starts_with("line longer")) {
        return Fail("websocket handshake: reply longer than " + std::to_string(kMaxHandshakeReply) +
                    " bytes");
      }
      return Fail("websocket handshake", line.error());
    }
    total += line->size();
    if (trimSpace(*line).empty()) break;
  }
  conn->SetReadDeadline(std::nullopt);
  return WsConn(std::move(*conn));
}

Result<void> MemoryFrameStream::ReadFull(char* out, size_t size) {
  if (size == 0) return {};
  if (input_.empty()) return Fail("end of stream");
  if (input_.size() < size) {
    input_ = {};
    return Fail("unexpected end of stream");
  }
  input_.copy(out, size);
  input_.remove_prefix(size);
  return {};
}

Result<void> MemoryFrameStream::Write(std::string_view data) {
  written_.append(data);
  return {};
}

Result<void> WsConn::WriteFrame(std::string_view payload) {
  TcpStream stream(conn_);
  return writeFrame(stream, kFinText, payload);
}

Result<std::string> WsConn::ReadFrame() {
  TcpStream stream(conn_);
  return ReadWsFrame(stream);
}

Result<std::string> ReadWsFrame(FrameStream& stream) {
  while (true) {
    unsigned char head[2];
    if (auto r = stream.ReadFull(reinterpret_cast<char*>(head), 2); !r) {
      return std::unexpected(r.error());
    }
    uint8_t opcode = head[0] & 0x0F;
    bool masked = (head[1] & 0x80) != 0;
    uint64_t length = head[1] & 0x7F;
    if (length == 126) {
      unsigned char ext[2];
      if (auto r = stream.ReadFull(reinterpret_cast<char*>(ext), 2); !r) {
        return std::unexpected(r.error());
      }
      length = (uint64_t{ext[0]} << 8) | ext[1];
    } else if (length == 127) {
      unsigned char ext[8];
      if (auto r = stream.ReadFull(reinterpret_cast<char*>(ext), 8); !r) {
        return std::unexpected(r.error());
      }
      // Only the low 32 bits count; lengths are limited to 2^32 - 1.
      length =
          (uint64_t{ext[4]} << 24) | (uint64_t{ext[5]} << 16) | (uint64_t{ext[6]} << 8) | ext[7];
    }
    if (length > kMaxIncomingFrame) {
      return Fail("websocket frame too large: " + std::to_string(length) + " bytes");
    }
    char key[4] = {};
    if (masked) {
      if (auto r = stream.ReadFull(key, 4); !r) return std::unexpected(r.error());
    }
    // Read in pieces so that a peer announcing a big frame and sending
    // little makes us hold only what came.
    std::string payload;
    while (payload.size() < length) {
      size_t piece = std::min<uint64_t>(length - payload.size(), kReadPiece);
      size_t at = payload.size();
      payload.resize(at + piece);
      if (auto r = stream.ReadFull(payload.data() + at, piece); !r) {
        if (at > 0 && r.error().Message() == "end of stream") {
          return Fail("unexpected end of stream");
        }
        return std::unexpected(r.error());
      }
    }
    if (masked) {
      for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= key[i % 4];
    }
    if (opcode == kOpClose) return Fail("websocket closed");
    if (opcode == kOpPing) {
      (void)writeFrame(stream, kFinPong, payload);  // a lost pong is not our failure
      continue;
    }
    return payload;
  }
}

}  // namespace kivo::login
