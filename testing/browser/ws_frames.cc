/*
 * Reads one client frame into its header, key and unmasked payload, and builds frames for the
 * server to send without a mask. The reader returns early when a read fails, with complete still
 * false, so callers must check that flag before they use the payload.
 */
#include "testing/browser/ws_frames.h"

namespace kivo::testing {

ClientFrame ReadClientFrame(platform::TcpConn& conn) {
  char first;
  if (!conn.ReadFull(&first, 1)) return {};
  return ReadClientFrame(conn, static_cast<uint8_t>(first));
}

ClientFrame ReadClientFrame(platform::TcpConn& conn, uint8_t first) {
  ClientFrame f;
  char head[2] = {static_cast<char>(first), 0};
  if (!conn.ReadFull(head + 1, 1)) return f;
  f.first = first;
  f.header.assign(head, 2);
  bool masked = (static_cast<uint8_t>(head[1]) & 0x80) != 0;
  size_t length = static_cast<uint8_t>(head[1]) & 0x7F;
  if (length == 126) {
    char ext[2];
    if (!conn.ReadFull(ext, 2)) return f;
    f.header.append(ext, 2);
    // High byte first: 0x01 and 0x2C give 300. The casts keep a byte above 0x7F from turning
    // negative where char is signed.
    length = (size_t{static_cast<uint8_t>(ext[0])} << 8) | static_cast<uint8_t>(ext[1]);
  } else if (length == 127) {
    char ext[8];
    if (!conn.ReadFull(ext, 8)) return f;
    f.header.append(ext, 8);
    length = 0;
    for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<uint8_t>(ext[i]);
  }
  if (masked) {
    f.key.resize(4);
    if (!conn.ReadFull(f.key.data(), 4)) return f;
  }
  f.payload.resize(length);
  if (!conn.ReadFull(f.payload.data(), length)) return f;
  if (masked) {
    // The four key bytes repeat over the payload, so the byte at index 5 is XORed with key byte 1.
    for (size_t i = 0; i < length; ++i) f.payload[i] ^= f.key[i % 4];
  }
  f.complete = true;
  return f;
}

std::string ServerFrame(const std::string& payload, uint8_t first) {
  std::string out(1, static_cast<char>(first));
  size_t n = payload.size();
  if (n <= 125) {
    out.push_back(static_cast<char>(n));
  } else if (n <= 65535) {
    // A length of 300 goes out as 126, 1, 44.
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(static_cast<char>(127));
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((uint64_t{n} >> (8 * i)) & 0xFF));
  }
  return out + payload;
}

}  // namespace kivo::testing
