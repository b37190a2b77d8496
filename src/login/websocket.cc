// Frame layout: byte 0 is FIN + opcode, byte 1 the mask bit + a 7-bit
// length (126: a 16-bit length follows, 127: a 64-bit one), then the
// 4-byte masking key when masked, then the payload. We always mask what we
// send and never write the 64-bit form; we accept either from the peer and
// read only the low 32 bits of a 64-bit length.
#include "login/websocket.h"

#include <cctype>

#include "base/base64.h"
#include "platform/random.h"

namespace kivo::login {
namespace {

constexpr uint8_t kOpClose = 0x8;
constexpr uint8_t kOpPing = 0x9;
constexpr uint8_t kFinText = 0x81;
constexpr uint8_t kFinPong = 0x8A;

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
  if (colon == std::string_view::npos ||
      (bracket != std::string_view::npos && bracket > colon)) {
    a.dialAddress += ":80";
  }
  std::string_view target = hostEnd == std::string_view::npos ? "" : rest.substr(hostEnd);
  a.requestTarget = (target.empty() || target[0] != '/') ? "/" + std::string(target)
                                                          : std::string(target);
  return a;
}

Result<WsConn> DialWS(std::string_view rawURL) {
  auto address = ParseWsAddress(rawURL);
  if (!address) return std::unexpected(address.error());
  auto conn = platform::TcpConn::Dial(address->dialAddress, kDialTimeout);
  if (!conn) return std::unexpected(conn.error());
  auto key = platform::RandomBytes(16);
  if (!key) return std::unexpected(key.error());
  std::string request = "GET " + address->requestTarget + " HTTP/1.1\r\nHost: " +
                        address->hostHeader +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: " +
                        base64::Encode(*key) + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (auto w = conn->Write(request); !w) return std::unexpected(w.error());
  conn->SetReadDeadline(platform::TcpConn::Clock::now() + kHandshakeTimeout);
  while (true) {
    auto line = conn->ReadLine();
    if (!line) return Fail("websocket handshake", line.error());
    if (trimSpace(*line).empty()) break;
  }
  conn->SetReadDeadline(std::nullopt);
  return WsConn(std::move(*conn));
}

Result<void> WsConn::WriteFrame(std::string_view payload) {
  return writeFrame(kFinText, payload);
}

Result<void> WsConn::writeFrame(uint8_t firstByte, std::string_view payload) {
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
  if (auto w = conn_.Write(header); !w) return w;
  return conn_.Write(masked);
}

Result<std::string> WsConn::ReadFrame() {
  while (true) {
    unsigned char head[2];
    if (auto r = conn_.ReadFull(reinterpret_cast<char*>(head), 2); !r) {
      return std::unexpected(r.error());
    }
    uint8_t opcode = head[0] & 0x0F;
    bool masked = (head[1] & 0x80) != 0;
    uint64_t length = head[1] & 0x7F;
    if (length == 126) {
      unsigned char ext[2];
      if (auto r = conn_.ReadFull(reinterpret_cast<char*>(ext), 2); !r) {
        return std::unexpected(r.error());
      }
      length = (uint64_t{ext[0]} << 8) | ext[1];
    } else if (length == 127) {
      unsigned char ext[8];
      if (auto r = conn_.ReadFull(reinterpret_cast<char*>(ext), 8); !r) {
        return std::unexpected(r.error());
      }
      // Only the low 32 bits count; lengths are limited to 2^32 - 1.
      length = (uint64_t{ext[4]} << 24) | (uint64_t{ext[5]} << 16) |
               (uint64_t{ext[6]} << 8) | ext[7];
    }
    if (length > kMaxIncomingFrame) {
      return Fail("websocket frame too large: " + std::to_string(length) + " bytes");
    }
    char key[4] = {};
    if (masked) {
      if (auto r = conn_.ReadFull(key, 4); !r) return std::unexpected(r.error());
    }
    std::string payload(length, '\0');
    if (auto r = conn_.ReadFull(payload.data(), payload.size()); !r) {
      return std::unexpected(r.error());
    }
    if (masked) {
      for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= key[i % 4];
    }
    if (opcode == kOpClose) return Fail("websocket closed");
    if (opcode == kOpPing) {
      (void)writeFrame(kFinPong, payload);  // a lost pong is not our failure
      continue;
    }
    return payload;
  }
}

}  // namespace kivo::login
