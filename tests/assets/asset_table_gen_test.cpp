// The build step that makes the embedded asset table, run on a small front-end build of its own.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>

#include "support/temp_files.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Computes the expected text from the file's bytes, without the generator. A 32-byte digest is 44
// base64 characters, so with "sha256-" and both quotes the expression is 53 characters long.
std::string sha256_expression(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The order is by role and not by name: sorted by path, the stub would come before the bundle,
// because "_" sorts before "i".
TEST(AssetTableGenerator, ListsScriptHashesBundleFirstThenItsStubThenThePdfRenderer) {
  testing::TempDir temp;
  const fs::path dist = temp / "dist";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"index.html",
       "<!doctype html><script type=\"module\" crossorigin src=\"/assets/index-BvoKvu6M.js\"></script>"
       "<link rel=\"stylesheet\" crossorigin href=\"/assets/index-CwC8zQp6.css\"><div id=\"root\"></div>"},
      {"assets/index-BvoKvu6M.js", "import('./__vite-browser-external-BIHI7g3E.js');"},
      {"assets/__vite-browser-external-BIHI7g3E.js", "export default {};"},
      {"assets/index-CwC8zQp6.css", "body{}"},
      {"pdf.min.mjs", "export const renderer = 1;"},
      {"pdf.worker.min.mjs", "export const worker = 1;"},
      // Files that are not scripts have no hash, wherever they are.
      {"cmaps/78-H.bcmap", "cmap"},
      {"standard_fonts/FoxitSans.pfb", "font"},
      {"brand-logo.png", "png"},
  };
  for (const auto& [name, content] : files) testing::write_file(dist / name, content);

  const fs::path output = temp / "embedded_assets.cpp";
  // The single quotes keep the shell from splitting a path at a space.
  const std::string command =
      std::string(VX_ASSET_TABLE_GEN) + " assets '" + dist.string() + "' '" + output.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // The generated source is searched as plain text, so the hashes are collected in the order in
  // which they stand in it.
  const std::string source = testing::read_file(output);
  std::vector<std::string> listed;
  for (auto at = source.find("'sha256-"); at != std::string::npos; at = source.find("'sha256-", at + 1)) {
    listed.push_back(source.substr(at, 53));
  }
  std::vector<std::string> expected;
  for (const char* name : {"assets/index-BvoKvu6M.js", "assets/__vite-browser-external-BIHI7g3E.js", "pdf.min.mjs",
                           "pdf.worker.min.mjs"}) {
    expected.push_back(sha256_expression(testing::read_file(dist / name)));
  }
  // Comparing whole lists also catches a hash too many, such as one for the stylesheet or a font,
  // and a hash listed twice.
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace vx
