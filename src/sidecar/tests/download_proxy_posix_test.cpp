// Downloads through an HTTPS proxy named by the environment, as users behind a company proxy have
// them: a CONNECT proxy of ours on loopback in front of an HTTPS origin with a test-made authority.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sidecar/download/download_file.hpp"
#include "sidecar/download/download_rules.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_files.hpp"
#include "support/tls_kit.hpp"

namespace vx::sidecar {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::tls::ConnectProxy;
using testing::tls::HttpsOrigin;
using testing::tls::TestAuthority;

constexpr const char* kMessage = "Downloading PP-OCRv5 ONNX detection model...";

// Points https_proxy at the proxy for as long as it lives, with no_proxy cleared: a machine's
// no_proxy may exempt 127.0.0.1, which would route around the proxy under test.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy_url) {
    for (const char* name : {"https_proxy", "no_proxy", "NO_PROXY"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("https_proxy", proxy_url.c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::shared_ptr<const std::string> pattern_bytes(std::size_t size) {
  auto bytes = std::make_shared<std::string>(size, '\0');
  for (std::size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

class ProxyDownload : public ::testing::Test {
 protected:
  Result<void> download(const std::string& url, std::uint64_t expected) {
    DownloadSpec spec{"models", kMessage, url, target_, expected, 55, 62, std::nullopt, authority_.ca_file()};
    return download_file(std::make_shared<testing::FakeAppHandle>(), spec);
  }

  TestAuthority authority_;
  HttpsOrigin origin_{authority_};
  ConnectProxy proxy_;
  ProxyEnvironment environment_{proxy_.url()};
  TempDir temp_;
  fs::path target_ = temp_ / "models" / "ch_PP-OCRv5_det_mobile.onnx";
  fs::path partial_ = temp_ / "models" / "ch_PP-OCRv5_det_mobile.download";
};

TEST_F(ProxyDownload, AResumeThroughTheProxyEndsWithTheExactFile) {
  auto body = pattern_bytes(1'000'000);
  // The file's validator lets the second attempt ask for the rest of it.
  auto serve = [&](testing::tls::ServeOptions options) {
    origin_.handle("/m", [body, options](const testing::tls::Request& request) {
      auto response = HttpsOrigin::bytes_response(request, body, options);
      response.headers.emplace_back("ETag", "\"v1\"");
      return response;
    });
  };
  serve({.drop_after = 300'000});
  // A redirect to the origin's other name takes a tunnel of its own.
  origin_.redirect("/start", origin_.url("/m", "localhost"));

  auto cut = download(origin_.url("/start"), body->size());
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().message.starts_with(std::string("Failed while downloading ") + kMessage + ": "))
      << cut.error().message;
  EXPECT_EQ(fs::file_size(partial_), 300'000u);

  serve({});
  auto resumed = download(origin_.url("/start"), body->size());
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_TRUE(testing::read_file(target_) == *body);
  EXPECT_FALSE(fs::exists(partial_));

  EXPECT_EQ(proxy_.tunnels(), 4);
  EXPECT_EQ(proxy_.targets().back(), "localhost:" + std::to_string(origin_.port()));
  auto requests = origin_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("range"), std::nullopt);
  EXPECT_EQ(requests[3].path, "/m");
  EXPECT_EQ(requests[3].header("range"), "bytes=300000-");
  EXPECT_EQ(requests[3].header("if-range"), "\"v1\"");
}

TEST_F(ProxyDownload, AProxyThatRefusesTheTunnelLeavesThePartialFileAlone) {
  testing::write_file(partial_, "kept part");
  testing::write_file(validator_path(partial_), "\"v1\"\n");
  proxy_.refuse_with(407, "Proxy Authentication Required");

  auto refused = download(origin_.url("/m"), 1'000);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with(std::string("Failed to download ") + kMessage + ": "))
      << refused.error().message;
  EXPECT_EQ(testing::read_file(partial_), "kept part");
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_TRUE(origin_.requests().empty());
}

}  // namespace
}  // namespace vx::sidecar
