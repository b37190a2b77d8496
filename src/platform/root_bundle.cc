// The bundle's index: PEM blocks found line by line, each certificate's
// DER decoded only as far as its subject, the subject reduced to its key.
// Anything outside the narrow form read here fails the index, and the
// caller hands the file to the TLS library whole, which then decides
// exactly as it did before the index existed (including refusing a file
// it cannot read).
#include "platform/root_bundle.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "platform/files.h"

namespace kivo::platform {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
constexpr size_t kLineWidth = 64;  // of every base64 line but a block's last

// Base64 characters of a block's first lines decoded to find the subject:
// 384 bytes of DER, past the subject of nearly every root (the others are
// decoded whole).
constexpr size_t kPrefixChars = 512;

// One TLV of DER: its tag, the whole element and its content.
struct Element {
  uint8_t tag = 0;
  std::string_view whole;
  std::string_view content;
};

// Reads the tag and length at the front of `in` and advances past them.
// Low tag numbers and definite lengths only (up to four length bytes):
// anything else is a form the index does not take.
std::optional<std::pair<uint8_t, size_t>> readHeader(std::string_view& in) {
  if (in.size() < 2) return std::nullopt;
  auto tag = static_cast<uint8_t>(in[0]);
  if ((tag & 0x1f) == 0x1f) return std::nullopt;
  size_t length = static_cast<uint8_t>(in[1]);
  size_t header = 2;
  if (length & 0x80) {
    size_t count = length & 0x7f;
    if (count == 0 || count > 4 || in.size() < 2 + count) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(in[2 + i]);
    header += count;
  }
  in.remove_prefix(header);
  return std::pair{tag, length};
}

// Reads the element at the front of `in` and advances past it.
std::optional<Element> readElement(std::string_view& in) {
  std::string_view start = in;
  auto header = readHeader(in);
  if (!header || in.size() < header->second) return std::nullopt;
  size_t headerSize = start.size() - in.size();
  Element e{header->first, start.substr(0, headerSize + header->second),
            in.substr(0, header->second)};
  in.remove_prefix(header->second);
  return e;
}

std::optional<Element> readElement(std::string_view& in, uint8_t tag) {
  std::optional<Element> e = readElement(in);
  if (!e || e->tag != tag) return std::nullopt;
  return e;
}

// Universal string types whose values the TLS library compares in their
// canonical form, with the bytes per character of each.
int canonicalWidth(uint8_t tag) {
  switch (tag) {
    case 0x0c: return 1;  // UTF8String (multi-byte sequences hold no ASCII byte)
    case 0x13: return 1;  // PrintableString
    case 0x14: return 1;  // T61String, read as Latin-1
    case 0x16: return 1;  // IA5String
    case 0x1a: return 1;  // VisibleString
    case 0x1e: return 2;  // BMPString
    case 0x1c: return 4;  // UniversalString
    default: return 0;
  }
}

// What of an attribute value survives into the key. A string value's
// canonical form differs from the value only in white space and in the
// case of ASCII letters, so its ASCII letters and digits, lower-cased, are
// the same for every value of the same canonical form. A NumericString is
// compared as it is; any other type is not taken.
std::optional<std::string> valueKey(const Element& value) {
  if (value.tag == 0x12) return std::string("=").append(value.whole);
  int width = canonicalWidth(value.tag);
  if (width == 0 || value.content.size() % width != 0) return std::nullopt;
  std::string key = "~";
  for (size_t i = 0; i < value.content.size(); i += width) {
    uint32_t c = 0;
    for (int b = 0; b < width; ++b) c = (c << 8) | static_cast<uint8_t>(value.content[i + b]);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += static_cast<char>(c);
  }
  return key;
}

// Appends `part` to `key` behind its length, so that parts cannot run
// into each other.
void appendPart(std::string& key, std::string_view part) {
  key += std::to_string(part.size());
  key += ':';
  key += part;
}

// The line of `text` starting at `at`: its content without "\n" or "\r\n",
// and where the next line starts.
std::pair<std::string_view, size_t> lineAt(std::string_view text, size_t at) {
  size_t eol = text.find('\n', at);
  size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
  std::string_view line = text.substr(at, (eol == std::string_view::npos ? text.size() : eol) - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return {line, next};
}

// Each byte's value as a base64 character: 0 to 63 for the alphabet,
// kPad for "=", kNotBase64 for any other byte.
constexpr uint8_t kPad = 0x40;
constexpr uint8_t kNotBase64 = 0x80;
constexpr std::array<uint8_t, 256> kBase64Value = [] {
  std::array<uint8_t, 256> t{};
  t.fill(kNotBase64);
  std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) t[static_cast<uint8_t>(alphabet[i])] = uint8_t(i);
  t['='] = kPad;
  return t;
}();

// How many of `line`'s bytes are "="; -1 when any byte is no base64
// character. Every line of a bundle passes here, so the common case is
// one table look-up and one OR per byte.
int paddingIn(std::string_view line) {
  uint8_t seen = 0;
  for (char c : line) seen |= kBase64Value[static_cast<uint8_t>(c)];
  if (seen & kNotBase64) return -1;
  if (!(seen & kPad)) return 0;
  return static_cast<int>(std::count(line.begin(), line.end(), '='));
}

// Decodes `line`, whole groups of four checked base64 characters, onto
// `out` (3 bytes per group, less the padding that ends it).
void decodeLine(std::string_view line, int padding, std::string& out) {
  size_t at = out.size();
  out.resize(at + line.size() / 4 * 3);
  char* o = out.data() + at;
  for (size_t i = 0; i + 4 <= line.size(); i += 4, o += 3) {
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j)
      v = (v << 6) | (kBase64Value[static_cast<uint8_t>(line[i + j])] & 63);
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8);
    o[2] = static_cast<char>(v);
  }
  out.resize(out.size() - padding);
}

// The key of the subject of the certificate whose DER starts with
// `prefix` and is `size` bytes long in all; nullopt when the subject is not
// within the prefix, or the DER is not read here.
std::optional<std::string> subjectKey(std::string_view prefix, size_t size) {
  std::string_view in = prefix;
  auto certificate = readHeader(in);
  size_t certificateHeader = prefix.size() - in.size();
  if (!certificate || certificate->first != 0x30 ||
      certificateHeader + certificate->second != size) {
    return std::nullopt;
  }
  // TBSCertificate: [0] version (optional), serial, signature algorithm,
  // issuer, validity, subject. Only the fields up to the subject need be in
  // the prefix.
  size_t before = in.size();
  auto tbs = readHeader(in);
  if (!tbs || tbs->first != 0x30 || (before - in.size()) + tbs->second > certificate->second) {
    return std::nullopt;
  }
  std::string_view fields = in.substr(0, tbs->second);
  if (!fields.empty() && static_cast<uint8_t>(fields[0]) == 0xa0 && !readElement(fields, 0xa0)) {
    return std::nullopt;
  }
  if (!readElement(fields, 0x02) || !readElement(fields, 0x30) || !readElement(fields, 0x30) ||
      !readElement(fields, 0x30)) {
    return std::nullopt;
  }
  std::optional<Element> subject = readElement(fields, 0x30);
  if (!subject) return std::nullopt;
  return NameKey(subject->whole);
}

}  // namespace

std::optional<std::string> NameKey(std::string_view der) {
  std::optional<Element> name = readElement(der, 0x30);
  if (!name || !der.empty()) return std::nullopt;
  // Each relative name in order; within one, its attributes in any order
  // (the canonical form sorts them), so their keys are sorted.
  std::string key;
  std::string_view rdns = name->content;
  while (!rdns.empty()) {
    std::optional<Element> rdn = readElement(rdns, 0x31);
    if (!rdn || rdn->content.empty()) return std::nullopt;
    std::vector<std::string> attributes;
    std::string_view avas = rdn->content;
    while (!avas.empty()) {
      std::optional<Element> ava = readElement(avas, 0x30);
      if (!ava) return std::nullopt;
      std::string_view parts = ava->content;
      std::optional<Element> type = readElement(parts, 0x06);
      std::optional<Element> value = type ? readElement(parts) : std::nullopt;
      if (!value || !parts.empty()) return std::nullopt;
      std::optional<std::string> folded = valueKey(*value);
      if (!folded) return std::nullopt;
      std::string attribute;
      appendPart(attribute, type->content);
      appendPart(attribute, *folded);
      attributes.push_back(std::move(attribute));
    }
    std::sort(attributes.begin(), attributes.end());
    key += '{';
    for (const std::string& a : attributes) key += a;
    key += '}';
  }
  return key;
}

Result<RootBundle> RootBundle::Index(std::string text) {
  RootBundle bundle;
  bundle.text_ = std::move(text);
  std::string_view all = bundle.text_;
  size_t at = 0;
  while (at < all.size()) {
    auto [line, next] = lineAt(all, at);
    if (line != kBegin) {
      if (line.find("-----") != std::string_view::npos) {
        return Fail("a line the index does not read: " + std::string(line.substr(0, 80)));
      }
      at = next;
      continue;
    }
    // The block's base64 lines up to its END line: every line checked,
    // the first ones kept for decoding.
    size_t begin = at;
    size_t bodyBegin = next;
    size_t bodyEnd = next;
    std::string prefix;
    prefix.reserve(kPrefixChars / 4 * 3);
    size_t count = 0;
    int padding = 0;
    bool shortLine = false;
    for (at = next;;) {
      if (at >= all.size()) return Fail("a certificate without its end line");
      auto [body, after] = lineAt(all, at);
      if (body == kEnd) {
        bodyEnd = at;
        at = after;
        break;
      }
      at = after;
      int linePadding = paddingIn(body);
      // Padding only at the end of the last line.
      if (body.empty() || body.size() > kLineWidth || shortLine || linePadding < 0 || padding > 0 ||
          body.find('=') < body.size() - linePadding) {
        return Fail("a certificate line the index does not read");
      }
      shortLine = body.size() < kLineWidth;
      padding = linePadding;
      count += body.size();
      if (count <= kPrefixChars && body.size() % 4 == 0) decodeLine(body, padding, prefix);
    }
    if (count == 0 || count % 4 != 0 || padding > 2) {
      return Fail("a certificate whose base64 the index does not read");
    }
    size_t size = count / 4 * 3 - padding;
    std::optional<std::string> key = subjectKey(prefix, size);
    if (!key && count > kPrefixChars) {
      // A subject past the usual place: the whole block, its lines checked
      // above.
      std::string whole;
      for (size_t line = bodyBegin; line < bodyEnd;) {
        auto [chars, following] = lineAt(all, line);
        decodeLine(chars, following == bodyEnd ? padding : 0, whole);
        line = following;
      }
      key = subjectKey(whole, size);
    }
    if (!key) return Fail("a certificate whose subject the index does not read");
    bundle.entries_.push_back({begin, at, std::move(*key)});
  }
  if (bundle.entries_.empty()) return Fail("no certificate");
  bundle.byKey_.resize(bundle.entries_.size());
  for (size_t i = 0; i < bundle.byKey_.size(); ++i) bundle.byKey_[i] = i;
  std::stable_sort(bundle.byKey_.begin(), bundle.byKey_.end(), [&](size_t a, size_t b) {
    return bundle.entries_[a].key < bundle.entries_[b].key;
  });
  return bundle;
}

Result<RootBundle> RootBundle::Read(const std::string& path) {
  Result<std::optional<std::string>> text = ReadFile(path);
  if (!text) return Fail("read " + path, std::move(text.error()));
  if (!*text) return Fail("read " + path + ": no such file");
  Result<RootBundle> bundle = Index(std::move(**text));
  if (!bundle) return Fail("index " + path, std::move(bundle.error()));
  return bundle;
}

std::string_view RootBundle::Block(size_t i) const {
  const Entry& e = entries_.at(i);
  return std::string_view(text_).substr(e.begin, e.end - e.begin);
}

std::vector<size_t> RootBundle::WithKey(std::string_view key) const {
  auto first = std::lower_bound(byKey_.begin(), byKey_.end(), key,
                                [&](size_t i, std::string_view k) { return entries_[i].key < k; });
  std::vector<size_t> out;
  for (auto it = first; it != byKey_.end() && entries_[*it].key == key; ++it) out.push_back(*it);
  return out;
}

RootsSetup PrepareRoots(const TrustedRoots& roots) {
  RootsSetup setup{roots.directory, roots.bundle, nullptr};
  if (roots.bundle.empty()) return setup;
  Result<RootBundle> bundle = RootBundle::Read(roots.bundle);
  if (!bundle) return setup;
  setup.onDemand = std::make_shared<const RootsSetup::OnDemand>(
      RootsSetup::OnDemand{std::move(*bundle), roots.directory});
  setup.directory.clear();
  setup.bundle.clear();
  return setup;
}

}  // namespace kivo::platform
