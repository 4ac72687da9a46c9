/*
 * Checks that verify_update_package accepts a package only with a matching minisign signature and
 * gives the right reason when it refuses. Fixed keys and signatures from the real tool pin the
 * file format, while pairs generated during the run cover altered bytes, false key ids and edited
 * comments. Most tests write a package into a temporary folder, sign it with the test signer and
 * compare the outcome as text through verify. The rest cover malformed input, the size limit for
 * legacy signatures, the returned digest and a file that cannot be read.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

#include "minisign_signer.hpp"
#include "support/temp_files.hpp"

namespace vx::updater::minisign {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::sign;
using testing::TestKey;
using vx::testing::TempDir;
using vx::testing::write_file;

const std::string kVerifyFailed = "Signature verification of the update package failed: ";

// Made with the minisign 0.11 tool (its secret key was discarded): our reading must agree with it.
constexpr std::string_view kToolKeySetting =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTFBMEUyQjQ4MjMwNTZGQgpSV1Q3VmpDQ3RPS2drZGFYcndqWDFrbTFqWHp1"
    "Q2FkNm1oemQ1aDVVVWVLdnJVM3pBRDJQZ1RITAo=";
constexpr std::string_view kToolPackage = "Vellumorix update package fixture\n";
constexpr std::string_view kToolPrehashedSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUT7VjCCtOKgkZpEnLYDaGewunyRRdhhlZhBp3k269nwCXmOy4WceEkSa8cqszWDHQBhnqMsDSxF/m7JcbYQePXxn5rmUYyTzAw=\n"
    "trusted comment: timestamp:1767225600\tfile:package.bin\tprehashed\n"
    "EW/ux6h6PYCArQWjnPOLmfMkdtCAysn3svtAFDbIThLqwSYTKVDkvXREzd3WOLAH4hVytYUb8zRDRE6e4NtVBQ==\n";
constexpr std::string_view kToolLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWT7VjCCtOKgkSI3kb0N9HUodVR0MXIWDUJ4XZaIdxdnRH0iom7Hs9VM7h32+6jRvRdSUMBhVzEdedOXVcUViKsx+H8T+mPc1go=\n"
    "trusted comment: timestamp:1767225600\tfile:package.bin\tlegacy\n"
    "ePgiW0bUgsGgKZ921eRvcZNA4Exv6NhpSvyNlJRTeWLWBFCuW+kImra1QZcGZZ/fZ292Qt7hG1eufQ2Uq8P+Dw==\n";

// Larger than several read chunks and not a multiple of one, so the streamed digest is exercised.
std::string package_bytes() {
  std::string bytes(200'003, '\0');
  // The low byte of i * 7919 alone would repeat every 256 bytes; i / 97 grows by 2 or 3 over that
  // distance, so neighbouring 256-byte blocks differ at each position.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + i / 97) & 0xFF);
  return bytes;
}

std::string verify(const fs::path& file, std::string_view signature_file, std::string_view key_setting,
                   std::uint64_t legacy_limit = kLegacySizeLimit) {
  // Callers pass the signature file as plain text; it is encoded here because a manifest carries
  // it in base64. Tests of broken base64 call verify_update_package directly instead.
  auto verified = verify_update_package(file, base64(signature_file), key_setting, legacy_limit);
  return verified ? "ok" : verified.error().message;
}

TEST(MinisignTest, AcceptsWhatTheMinisignToolSignedAndRefusesAnAlteredFile) {
  TempDir dir;
  write_file(dir / "package.bin", kToolPackage);
  std::string altered(kToolPackage);
  // One flipped bit keeps the length the same, so only the signature can reveal the change.
  altered[3] ^= 0x01;
  write_file(dir / "altered.bin", altered);
  // The key is one long literal split over two source lines; a character lost or doubled in it
  // shows up here instead of as a puzzling key error below.
  EXPECT_EQ(kToolKeySetting.size(), 152u);

  // Both signatures are for the same package and key, one over its digest and the other over its
  // bytes, so the two must give identical outcomes.
  for (auto signature : {kToolPrehashedSignature, kToolLegacySignature}) {
    EXPECT_EQ(verify(dir / "package.bin", signature, kToolKeySetting), "ok");
    EXPECT_EQ(verify(dir / "altered.bin", signature, kToolKeySetting),
              kVerifyFailed + "the package was altered or not signed with the updater's key");
  }
  // The id as the tool prints it in the key's comment.
  EXPECT_EQ(key_id_text(parse_public_key(kToolKeySetting)->id), "91A0E2B4823056FB");
}

// One way to sign and possibly tamper. The callback gets the file already written with the
// package's bytes, so it can make the file, the signature or the key disagree with the rest.
struct SigningCase {
  const char* name;
  // Signs the package (with the trusted key unless the case says otherwise) and may alter the
  // file afterwards; returns the signature file.
  std::function<std::string(const TestKey& trusted, const std::string& package, const fs::path& file,
                            Algorithm algorithm)>
      sign_and_alter;
  std::string expected;  // "ok", or the failure text; "{ids}" stands for the key-id text
};

// The parameter is the signature algorithm, so each case below runs once prehashed and once
// legacy.
class SigningTest : public ::testing::TestWithParam<Algorithm> {};

TEST_P(SigningTest, AcceptsOnlyAnUnalteredPackageSignedWithTheTrustedKey) {
  const std::vector<SigningCase> cases = {
      {"signed with the trusted key",
       [](const TestKey& key, const std::string& package, const fs::path&, Algorithm algorithm) {
         return sign(key, package, algorithm);
       },
       "ok"},
      {"one package byte flipped after signing",
       [](const TestKey& key, const std::string& package, const fs::path& file, Algorithm algorithm) {
         std::string altered = package;
         // Offset 150,001 lies in the last quarter of the 200,003 bytes, so a reader that stopped
         // early would miss the change.
         altered[150'001] ^= 0x40;
         // The file gets the altered copy while the signature is made from the untouched one, so
         // the two disagree.
         write_file(file, altered);
         return sign(key, package, algorithm);
       },
       kVerifyFailed + "the package was altered or not signed with the updater's key"},
      {"another secret key that claims the trusted key's id",
       [](const TestKey& key, const std::string& package, const fs::path&, Algorithm algorithm) {
         // With the id copied, the comparison of key ids passes and the refusal has to come from
         // the Ed25519 check: an id is a label, not proof of the key.
         TestKey impostor = TestKey::generate();
         impostor.id = key.id;
         return sign(impostor, package, algorithm);
       },
       kVerifyFailed + "the package was altered or not signed with the updater's key"},
      {"the trusted key's signature with another key id",
       [](const TestKey& key, const std::string& package, const fs::path&, Algorithm algorithm) {
         TestKey relabelled = key;
         // The signature itself still holds, since the id is not among the signed bytes. The
         // refusal therefore comes from comparing ids, and its text names both.
         relabelled.id[0] ^= 0x01;
         return sign(relabelled, package, algorithm);
       },
       "{ids}"},
      {"trusted comment edited after signing",
       [](const TestKey& key, const std::string& package, const fs::path&, Algorithm algorithm) {
         std::string signature = sign(key, package, algorithm, "timestamp:1767225600\tfile:package.deb");
         // The replacement has the same length, 11 characters, so the file keeps its layout. The
         // package signature remains valid and the failure must come from the one that covers the
         // trusted comment.
         signature.replace(signature.find("package.deb"), 11, "package.rpm");
         return signature;
       },
       kVerifyFailed + "its trusted comment was altered"},
  };

  TempDir dir;
  const std::string package = package_bytes();
  const TestKey key = TestKey::generate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / "package.deb";
    // Written anew for each case, because a case may have changed the file under the same name.
    write_file(file, package);
    std::string signature = c.sign_and_alter(key, package, file, GetParam());
    std::string expected = c.expected;
    // Key ids are random, so the table cannot hold this text. Flipping the same bit as the
    // relabelling case does gives the id that the signature claimed.
    if (expected == "{ids}") {
      KeyId other = key.id;
      other[0] ^= 0x01;
      expected = kVerifyFailed + "it was signed with key " + key_id_text(other) + ", not with the updater's key " +
                 key_id_text(key.id);
    }
    EXPECT_EQ(verify(file, signature, key.pubkey_setting()), expected);
  }
}

// The lambda supplies the last part of the test name, which would otherwise be an index;
// GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(BothAlgorithms, SigningTest, ::testing::Values(Algorithm::Prehashed, Algorithm::Legacy),
                         [](const auto& info) { return info.param == Algorithm::Prehashed ? "Prehashed" : "Legacy"; });

TEST(MinisignTest, RefusesMalformedKeysAndSignatures) {
  TempDir dir;
  write_file(dir / "package.deb", "package");
  const TestKey key = TestKey::generate();
  const std::string good_signature = sign(key, "package", Algorithm::Prehashed);
  const std::string good_key = key.pubkey_setting();
  // The signature file with one of its four lines replaced, encoded as a manifest carries it.
  auto with_line = [&](std::size_t index, const std::string& line) {
    std::string text = good_signature;
    std::size_t begin = 0;
    // Each pass moves past one newline, so index 0 is the untrusted comment, 1 the signature line,
    // 2 the trusted comment and 3 its signature.
    for (std::size_t i = 0; i < index; ++i) begin = text.find('\n', begin) + 1;
    text.replace(begin, text.find('\n', begin) - begin, line);
    return base64(text);
  };
  // The line encodes 2 bytes of algorithm, 8 of key id and 64 of signature: 74 bytes, which base64
  // pads to 25 groups of 4, or 100 characters.
  const std::string signature_line = good_signature.substr(good_signature.find('\n') + 1, 100);

  struct Case {
    const char* name;
    std::string key_setting;
    std::string signature_base64;
    std::string expected;
  };
  // Each case spoils one thing, so the message can be tied to its cause. Cutting the signature
  // line to 96 characters leaves valid base64 of 72 bytes, two short. The unknown algorithm has 2
  // + 72 = 74 bytes, the right length, so only its first two bytes can be refused. Blanks around
  // the key setting are not trimmed but count as bad base64.
  const std::vector<Case> cases = {
      {"no key configured", "", base64(good_signature), "No updater public key is set, so no update can be verified"},
      {"key setting not base64", "not base64!", base64(good_signature), "Invalid updater public key: it is not base64"},
      {"key setting with blanks around it", " " + good_key + "\n", base64(good_signature),
       "Invalid updater public key: it is not base64"},
      {"key setting of something else", base64("just a text\n"), base64(good_signature),
       "Invalid updater public key: it is not a minisign public key"},
      {"key line alone, without its comment", base64(key.public_key_line()), base64(good_signature),
       "Invalid updater public key: it is not a minisign public key"},
      {"signature not base64", good_key, "%%%", "Invalid update signature: it is not base64"},
      {"signature file without its trusted comment", good_key, with_line(2, "timestamp:1767225600"),
       "Invalid update signature: it is not a minisign signature file"},
      {"signature line not base64", good_key, with_line(1, "RUT!" + signature_line.substr(4)),
       "Invalid update signature: its signature line is malformed"},
      {"signature line cut short", good_key, with_line(1, signature_line.substr(0, 96)),
       "Invalid update signature: its signature line is malformed"},
      {"unknown signature algorithm", good_key, with_line(1, base64("Ex" + std::string(72, 'x'))),
       "Invalid update signature: its algorithm is not Ed25519"},
      {"trusted comment signature not base64", good_key, with_line(3, "@@@@"),
       "Invalid update signature: its trusted comment signature is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = verify_update_package(dir / "package.deb", c.signature_base64, c.key_setting);
    // Asserted, not expected, because the next line reads the error, which exists only on failure.
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message, c.expected);
  }
}

TEST(MinisignTest, ChecksLegacySignaturesOnlyUpToTheSizeLimitButPrehashedOnesAtAnySize) {
  TempDir dir;
  const TestKey key = TestKey::generate();
  const std::string package(1001, 'p');
  write_file(dir / "package.deb", package);

  // The limit is inclusive: 1001 bytes pass with a limit of 1001 and are refused with 1000.
  EXPECT_EQ(verify(dir / "package.deb", sign(key, package, Algorithm::Legacy), key.pubkey_setting(), 1001), "ok");
  EXPECT_EQ(verify(dir / "package.deb", sign(key, package, Algorithm::Legacy), key.pubkey_setting(), 1000),
            kVerifyFailed +
                "the package is 1001 bytes, and a legacy (not prehashed) signature is only checked for packages of up "
                "to 1000 bytes; sign it prehashed");
  // The limit does not touch a prehashed signature, which needs only the digest and so no package
  // held whole in memory.
  EXPECT_EQ(verify(dir / "package.deb", sign(key, package, Algorithm::Prehashed), key.pubkey_setting(), 1000), "ok");
}

// The digest handed to the installer is that of the bytes that were verified, whichever way they
// were read (in chunks or whole).
TEST(MinisignTest, GivesTheSha256OfTheVerifiedBytes) {
  TempDir dir;
  const TestKey key = TestKey::generate();
  // 196,615 bytes: three blocks of 64 KiB and 7 bytes more, so the last stretch is a short one.
  std::string large(3 * 65536 + 7, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 + i / 1009);
  // Hashed here in a single call, as a reference that does not depend on how the verifier reads
  // the file.
  Sha256 whole{};
  crypto_hash_sha256(whole.data(), reinterpret_cast<const unsigned char*>(large.data()), large.size());
  // The digest of "abc" is a published SHA-256 test value. It checks the hexadecimal text as well,
  // which the large file cannot do because its expected text comes from sha256_text itself.
  const struct {
    std::string bytes, sha256;
  } files[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {large, sha256_text(whole)},
  };
  for (const auto& file : files) {
    write_file(dir / "package.deb", file.bytes);
    for (Algorithm algorithm : {Algorithm::Prehashed, Algorithm::Legacy}) {
      auto verified =
          verify_update_package(dir / "package.deb", base64(sign(key, file.bytes, algorithm)), key.pubkey_setting());
      ASSERT_TRUE(verified) << verified.error().message;
      EXPECT_EQ(sha256_text(*verified), file.sha256);
    }
  }
}

TEST(MinisignTest, ReportsAPackageThatCannotBeRead) {
  TempDir dir;
  const TestKey key = TestKey::generate();
  // The key and signature are well formed, so verification gets as far as opening the file, and
  // the failure carries the path and the system's reason.
  EXPECT_EQ(verify(dir / "missing.deb", sign(key, "x", Algorithm::Prehashed), key.pubkey_setting()),
            "Failed to read " + (dir / "missing.deb").string() + ": No such file or directory");
}

}  // namespace
}  // namespace vx::updater::minisign
