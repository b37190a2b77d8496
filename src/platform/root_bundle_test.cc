// The bundle index over certificates built here byte by byte: only their
// shape matters to the index (nothing is signed or checked), so every
// encoding a test needs can be written exactly.
#include "platform/root_bundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

// A DER element: tag, length (short or long form), content.
std::string tlv(unsigned char tag, const std::string& content) {
  std::string out(1, static_cast<char>(tag));
  size_t n = content.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else if (n < 0x100) {
    out += "\x81";
    out += static_cast<char>(n);
  } else {
    out += "\x82";
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  }
  return out + content;
}

const std::string kCommonName = tlv(0x06, "\x55\x04\x03");    // 2.5.4.3
const std::string kOrganization = tlv(0x06, "\x55\x04\x0a");  // 2.5.4.10
const std::string kCountry = tlv(0x06, "\x55\x04\x06");       // 2.5.4.6

struct Attribute {
  std::string type;  // the OID element
  unsigned char tag;
  std::string value;
};

std::string attribute(const Attribute& a) { return tlv(0x30, a.type + tlv(a.tag, a.value)); }

// A Name of one relative name per entry; an entry of several attributes
// is one multi-valued relative name.
std::string name(const std::vector<std::vector<Attribute>>& rdns) {
  std::string content;
  for (const auto& rdn : rdns) {
    std::string set;
    for (const Attribute& a : rdn) set += attribute(a);
    content += tlv(0x31, set);
  }
  return tlv(0x30, content);
}

std::string cn(const std::string& value, unsigned char tag = 0x0c) {
  return name({{{kCommonName, tag, value}}});
}

// UTF-16 big-endian of ASCII text, as a BMPString holds it.
std::string bmp(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += '\0';
    out += c;
  }
  return out;
}

// A certificate's DER in shape: TBSCertificate (version, serial, algorithm,
// issuer, validity, subject, a key), algorithm, signature. `filler` pads
// the key so that a test can push the size past a length boundary.
std::string certificate(const std::string& subject, int serial = 1, size_t filler = 40) {
  const std::string algorithm = tlv(0x30, tlv(0x06, "\x2a\x86\x48\xce\x3d\x04\x03\x02"));
  std::string tbs = tlv(0xa0, tlv(0x02, "\x02")) + tlv(0x02, std::string(1, char(serial))) +
                    algorithm + cn("issuer") +
                    tlv(0x30, tlv(0x17, "250101000000Z") + tlv(0x17, "350101000000Z")) + subject +
                    tlv(0x30, algorithm + tlv(0x03, std::string(filler, '\x01')));
  return tlv(0x30, tlv(0x30, tbs) + algorithm + tlv(0x03, std::string(72, '\x02')));
}

// The PEM block of `der`, base64 in lines of `width`, lines ending in `eol`.
std::string pem(const std::string& der, size_t width = 64, const std::string& eol = "\n") {
  std::string b64 = base64::Encode(der);
  std::string out = "-----BEGIN CERTIFICATE-----" + eol;
  for (size_t i = 0; i < b64.size(); i += width) out += b64.substr(i, width) + eol;
  return out + "-----END CERTIFICATE-----" + eol;
}

std::string keyOf(const std::string& nameDer) {
  std::optional<std::string> key = NameKey(nameDer);
  EXPECT_TRUE(key) << "no key";
  return key.value_or("");
}

// Names the TLS library holds equal share a key; the others here differ.
TEST(NameKey, SameKeyForNamesTheTlsLibraryHoldsEqual) {
  struct Case {
    const char* what;
    std::string a, b;
    bool same;
  };
  // clang-format off
  const Case cases[] = {
      {"ASCII case", cn("Kivo Root CA"), cn("kivo ROOT ca"), true},
      {"white space at the ends and inside",
       cn("Kivo Root CA"), cn("  Kivo \t Root   CA "), true},
      {"string types", cn("Kivo Root CA", 0x13), cn("kivo root ca", 0x0c), true},
      {"BMPString", cn("Kivo Root CA"), cn(bmp("KIVO ROOT CA"), 0x1e), true},
      {"multi-valued relative name in either order",
       name({{{kOrganization, 0x0c, "Kivo"}, {kCommonName, 0x0c, "Root"}}}),
       name({{{kCommonName, 0x13, "ROOT"}, {kOrganization, 0x0c, "kivo"}}}), true},
      {"several relative names",
       name({{{kCountry, 0x13, "DE"}}, {{kOrganization, 0x0c, "Kivo GmbH"}}, {{kCommonName, 0x0c, "Root"}}}),
       name({{{kCountry, 0x13, "de"}}, {{kOrganization, 0x13, "KIVO  GMBH"}}, {{kCommonName, 0x0c, "root"}}}),
       true},
      {"text", cn("Kivo Root CA 1"), cn("Kivo Root CA 2"), false},
      {"attribute type", cn("Kivo"), name({{{kOrganization, 0x0c, "Kivo"}}}), false},
      {"relative names split or joined",
       name({{{kOrganization, 0x0c, "Kivo"}}, {{kCommonName, 0x0c, "Root"}}}),
       name({{{kOrganization, 0x0c, "Kivo"}, {kCommonName, 0x0c, "Root"}}}), false},
      {"order of relative names",
       name({{{kOrganization, 0x0c, "Kivo"}}, {{kCommonName, 0x0c, "Root"}}}),
       name({{{kCommonName, 0x0c, "Root"}}, {{kOrganization, 0x0c, "Kivo"}}}), false},
      {"NumericString compared as it is", cn("12 34", 0x12), cn("1234", 0x12), false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(keyOf(c.a) == keyOf(c.b), c.same) << c.what;
}

TEST(NameKey, NoKeyForWhatItDoesNotAccountFor) {
  // clang-format off
  const std::pair<const char*, std::string> cases[] = {
      {"an OCTET STRING value", cn("x", 0x04)},
      {"a GeneralString value", cn("x", 0x1b)},
      {"a BMPString of odd length", cn(std::string("\0a\0", 3), 0x1e)},
      {"an empty relative name", tlv(0x30, tlv(0x31, ""))},
      {"a length past the end", tlv(0x30, "\x31\x7f")},
      {"bytes after the name", cn("x") + std::string(1, '\0')},
      {"a long-form tag", tlv(0x30, tlv(0x31, tlv(0x30, kCommonName + "\x1f\x20\x01x")))},
  };
  // clang-format on
  for (const auto& [what, der] : cases) EXPECT_FALSE(NameKey(der)) << what;
}

TEST(RootBundle, FindsEachSubjectAndEveryCertificateThatSharesIt) {
  // Comments and blank lines between the blocks, as distributions write
  // them; a renewed root under its old subject in another encoding; a
  // certificate large enough for a two-byte length; CRLF line ends.
  std::string text = "# Kivo Root A\n" + pem(certificate(cn("Kivo Root A"))) + "\n# B\n" +
                     pem(certificate(cn("Kivo Root B"), 2, 900), 64, "\r\n") +
                     pem(certificate(cn("KIVO ROOT A", 0x13), 3)) + "# end\n";
  Result<RootBundle> bundle = RootBundle::Index(text);
  ASSERT_TRUE(bundle) << bundle.error().Message();
  ASSERT_EQ(bundle->Size(), 3u);
  EXPECT_EQ(bundle->WithKey(keyOf(cn("kivo root a"))), (std::vector<size_t>{0, 2}));
  EXPECT_EQ(bundle->WithKey(keyOf(cn("Kivo Root B"))), (std::vector<size_t>{1}));
  EXPECT_TRUE(bundle->WithKey(keyOf(cn("Kivo Root C"))).empty());
  EXPECT_EQ(bundle->Block(0), pem(certificate(cn("Kivo Root A"))));
  EXPECT_EQ(bundle->Block(1), pem(certificate(cn("Kivo Root B"), 2, 900), 64, "\r\n"));
}

TEST(RootBundle, ASubjectPastTheFirstLinesIsStillFound) {
  // An issuer long enough to push the subject past the decoded prefix.
  std::string issuer = name({{{kOrganization, 0x0c, std::string(1200, 'o')}}});
  std::string tbs = tlv(0xa0, tlv(0x02, "\x02")) + tlv(0x02, "\x01") +
                    tlv(0x30, tlv(0x06, "\x2a\x86\x48\xce\x3d\x04\x03\x02")) + issuer +
                    tlv(0x30, tlv(0x17, "250101000000Z") + tlv(0x17, "350101000000Z")) +
                    cn("Far Subject");
  Result<RootBundle> bundle =
      RootBundle::Index(pem(tlv(0x30, tlv(0x30, tbs) + tlv(0x03, std::string(8, 'x')))));
  ASSERT_TRUE(bundle) << bundle.error().Message();
  EXPECT_EQ(bundle->WithKey(keyOf(cn("far subject"))), (std::vector<size_t>{0}));
}

// Whatever the index does not read in full fails it, so that the caller
// hands the file to the TLS library whole.
TEST(RootBundle, AnythingItDoesNotReadFailsTheIndex) {
  std::string good = pem(certificate(cn("Kivo Root A")));
  std::string der = certificate(cn("Kivo Root B"));
  std::string b64 = base64::Encode(der);
  std::string wrongSize = der;
  wrongSize[2] = static_cast<char>(wrongSize[2] + 1);  // the outer length, one too many
  // clang-format off
  const std::pair<const char*, std::string> cases[] = {
      {"a trusted certificate", good + "-----BEGIN TRUSTED CERTIFICATE-----\n" + b64.substr(0, 64) +
                                    "\n-----END TRUSTED CERTIFICATE-----\n"},
      {"a key beside the certificates", good + "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
      {"a BEGIN line with trailing space", "-----BEGIN CERTIFICATE----- \n" + good.substr(28)},
      {"no END line", good.substr(0, good.size() - 26)},
      {"76-character lines", pem(der, 76)},
      {"a short line before the last", "-----BEGIN CERTIFICATE-----\n" + b64.substr(0, 60) + "\n" +
                                           b64.substr(60) + "\n-----END CERTIFICATE-----\n"},
      {"a blank line in a block", "-----BEGIN CERTIFICATE-----\n" + b64.substr(0, 64) + "\n\n" +
                                      b64.substr(64) + "\n-----END CERTIFICATE-----\n"},
      {"a character outside base64", pem(der).replace(40, 1, "*")},
      {"base64 cut short", "-----BEGIN CERTIFICATE-----\n" + b64.substr(0, 63) + "\n-----END CERTIFICATE-----\n"},
      {"a length that is not the certificate's", pem(wrongSize)},
      {"a subject of a type it does not read", pem(certificate(cn("x", 0x1b)))},
      {"not a certificate", pem(tlv(0x30, tlv(0x02, "\x01")))},
  };
  // clang-format on
  for (const auto& [what, text] : cases) {
    EXPECT_FALSE(RootBundle::Index(text)) << what;
    EXPECT_FALSE(RootBundle::Index(good + text)) << what << ", after a good one";
  }
  // A file of no certificate at all: the TLS library refuses it.
  for (const char* text : {"", "# nothing here\n"}) EXPECT_FALSE(RootBundle::Index(text)) << text;
}

TEST(PrepareRoots, IndexesABundleItReadsAndLeavesAnyOtherWhole) {
  kivo::testing::TempDir dir;
  kivo::testing::WriteAll(dir.File("good.pem"), pem(certificate(cn("Kivo Root A"))));
  kivo::testing::WriteAll(dir.File("odd.pem"), pem(certificate(cn("Kivo Root A")), 76));

  RootsSetup indexed = PrepareRoots({dir.File("certs"), dir.File("good.pem")});
  ASSERT_TRUE(indexed.onDemand);
  EXPECT_EQ(indexed.onDemand->bundle.Size(), 1u);
  EXPECT_EQ(indexed.onDemand->directory, dir.File("certs"));
  EXPECT_EQ(indexed.bundle, "");
  EXPECT_EQ(indexed.directory, "");

  for (const char* file : {"odd.pem", "missing.pem"}) {
    RootsSetup whole = PrepareRoots({dir.File("certs"), dir.File(file)});
    EXPECT_FALSE(whole.onDemand) << file;
    EXPECT_EQ(whole.bundle, dir.File(file));
    EXPECT_EQ(whole.directory, dir.File("certs"));
  }
  RootsSetup directoryOnly = PrepareRoots({dir.File("certs"), ""});
  EXPECT_FALSE(directoryOnly.onDemand);
  EXPECT_EQ(directoryOnly.directory, dir.File("certs"));
}

}  // namespace
}  // namespace kivo::platform
