/*
 * Tests parsing and verification together, with signatures that ReleaseKey makes during the run.
 * The table test takes a good prehashed and a good legacy signature, edits their text or the
 * content, and compares the error message of whichever step fails. The other tests cover a digest
 * computed in pieces and the public key line by itself.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "testing/servers/fake_download_site.h"

namespace kivo::update {
namespace {

using kivo::testing::ReleaseKey;

// Replaces the first occurrence of `from` in `s` with `to`.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  // If `from` does not occur, the text comes back unchanged; an edit that missed in this way would
  // leave a good signature, and a case that expects an error would then fail visibly.
  size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// `s` with every line feed preceded by a carriage return.
std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The n-th line (0-based) of a signature file, without its line feed.
std::string lineOf(const std::string& text, int n) {
  size_t start = 0;
  // Each round moves to just past the next line feed. The text must have at least n of them,
  // because npos + 1 wraps to 0 and would start again at the first line.
  for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// The signature line rebuilt with another algorithm name.
std::string withAlgorithm(const std::string& text, const std::string& algorithm) {
  std::string line = lineOf(text, 1);
  std::string bytes = *base64::Decode(line);
  // The first two decoded bytes name the algorithm; the key ID and signature after them stay as
  // they were.
  return replaced(text, line, base64::Encode(algorithm + bytes.substr(2)));
}

TEST(Minisign, VerifiesTable) {
  // The NUL is added as a char because a string literal converted to std::string would end there.
  // It shows that content is taken by its length.
  const std::string content = std::string("release build\x7f") + '\0' + " bytes";
  ReleaseKey key;
  ReleaseKey other;
  ReleaseKey sameID;  // another key that claims the release key's ID
  sameID.SetKeyID(key.KeyID());

  // The second argument picks the form: true signs the digest, false the content itself.
  const std::string prehashed = key.Sign(content, true);
  const std::string legacy = key.Sign(content, false);
  const std::string comment = lineOf(prehashed, 2);

  // Some cases sit just beside a limit: the short signature has 73 bytes of 74 and the short
  // global signature 63 of 64. "three lines" searches from before the final line feed, so it cuts
  // off the whole fourth line. The legacy signature relabelled "ED" still parses, but is then
  // checked against the digest when it was made over the content.
  struct Case {
    const char* name;
    std::string signature;
    std::string content;
    std::string error;  // empty: verifies
  };
  // clang-format off
  const Case cases[] = {
      {"prehashed", prehashed, content, ""},
      {"legacy", legacy, content, ""},
      {"crlf lines", crlf(prehashed), content, ""},
      {"no final line feed", prehashed.substr(0, prehashed.size() - 1), content, ""},
      {"empty file", key.Sign("", true), "", ""},
      {"prehashed, tampered file", prehashed, content + "!", "signature does not match"},
      {"legacy, tampered file", legacy, std::string("x").append(content, 1), "signature does not match"},
      {"another key", other.Sign(content, true), content, "key ID mismatch"},
      {"another key, same ID", sameID.Sign(content, true), content, "signature does not match"},
      {"trusted comment changed",
       replaced(prehashed, comment, "trusted comment: timestamp:1\tfile:evil"), content,
       "trusted comment signature does not match"},
      {"legacy passed off as prehashed", withAlgorithm(legacy, "ED"), content,
       "signature does not match"},
      {"unknown algorithm", withAlgorithm(prehashed, "Ex"), content,
       "unsupported signature algorithm"},
      {"empty", "", content, "malformed signature"},
      {"three lines", prehashed.substr(0, prehashed.rfind('\n', prehashed.size() - 2) + 1),
       content, "malformed signature"},
      {"no untrusted comment prefix", replaced(prehashed, "untrusted comment: ", "comment: "),
       content, "malformed signature"},
      {"no trusted comment prefix", replaced(prehashed, "trusted comment: ", "trusted: "),
       content, "malformed signature"},
      {"bad base64", replaced(prehashed, lineOf(prehashed, 1), "not*base64"), content,
       "malformed signature"},
      {"short signature",
       replaced(prehashed, lineOf(prehashed, 1),
                base64::Encode(base64::Decode(lineOf(prehashed, 1))->substr(0, 73))),
       content, "malformed signature"},
      {"short global signature",
       replaced(prehashed, lineOf(prehashed, 3),
                base64::Encode(base64::Decode(lineOf(prehashed, 3))->substr(0, 63))),
       content, "malformed signature"},
  };
  // clang-format on

  Result<PublicKey> publicKey = ParsePublicKey(key.PublicKeyLine());
  ASSERT_TRUE(publicKey) << publicKey.error().Message();
  for (const Case& c : cases) {
    Result<Signature> sig = ParseSignature(c.signature);
    // A parsing error stands in for the result of Verify, so that one comparison below serves both
    // steps.
    Result<void> got = sig ? Verify(*publicKey, *sig, c.content) : std::unexpected(sig.error());
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().Message();
    } else {
      // Has to be an ASSERT, since the next line reads the error, which a success does not have.
      ASSERT_FALSE(got) << c.name << " verified";
      EXPECT_EQ(got.error().Message(), c.error) << c.name;
    }
  }
}

TEST(Minisign, DigestMatchesWholeFileAndRefusesLegacy) {
  ReleaseKey key;
  Result<PublicKey> publicKey = ParsePublicKey(key.PublicKeyLine());
  ASSERT_TRUE(publicKey);
  const std::string content(200000, 'k');

  // Fed in uneven pieces, the digest is that of the whole file.
  Blake2b512 hasher;
  // 200000 bytes make 48 pieces of 4093 and a last one of 3536, which substr cuts to fit. 4093 is
  // not a multiple of BLAKE2b's 128-byte block, so pieces end in the middle of blocks.
  for (size_t at = 0; at < content.size(); at += 4093) hasher.Update(content.substr(at, 4093));
  Digest digest = hasher.Final();

  Result<Signature> prehashed = ParseSignature(key.Sign(content, true));
  ASSERT_TRUE(prehashed);
  EXPECT_TRUE(prehashed->prehashed);
  EXPECT_TRUE(VerifyDigest(*publicKey, *prehashed, digest));
  // One flipped bit must be enough to fail. The digest stays changed for the legacy check below,
  // which refuses the signature before it looks at the digest.
  digest[0] ^= 1;
  EXPECT_FALSE(VerifyDigest(*publicKey, *prehashed, digest));

  Result<Signature> legacy = ParseSignature(key.Sign(content, false));
  ASSERT_TRUE(legacy);
  Result<void> got = VerifyDigest(*publicKey, *legacy, digest);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "legacy signature needs the whole file");
}

TEST(Minisign, ParsesPublicKeyLine) {
  ReleaseKey key;
  const std::string line = key.PublicKeyLine();
  std::string raw = *base64::Decode(line);

  Result<PublicKey> parsed = ParsePublicKey(" " + line + "\r\n");
  ASSERT_TRUE(parsed) << parsed.error().Message();
  // The length is given because the ID is raw bytes with no terminator and may contain zeros.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parsed->keyID.data()), 8), key.KeyID());

  // In order: nothing at all, a comment line that is not base64, a key three bytes short (four
  // base64 characters fewer), a wrong algorithm name at the right length, and 43 bytes where 42
  // are due.
  const std::string bad[] = {
      "",
      "untrusted comment: minisign public key",
      line.substr(0, line.size() - 4),
      base64::Encode("Xd" + raw.substr(2)),
      base64::Encode(raw + "x"),
  };
  for (const std::string& text : bad) {
    Result<PublicKey> got = ParsePublicKey(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().Message(), "malformed public key") << text;
  }
}

}  // namespace
}  // namespace kivo::update
