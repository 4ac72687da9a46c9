/*
 * Tests the TLS kit with libcurl as the client: fetches go through a ConnectProxy to an
 * HttpsOrigin whose certificate comes from a TestAuthority. What curl reports is compared with
 * what proxy and origin recorded, so a request stopped by the proxy or the handshake must also be
 * absent from the origin's list. Each test creates its own authorities, servers and proxy, which
 * keeps the tunnel and request counts exact.
 */
#include "support/tls_kit.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace vx::testing::tls {
namespace {

struct FetchOptions {
  std::string ca_file;  // empty: the system's trust store
  std::string proxy;
  // In curl's form, without "bytes=", such as "15-"; empty asks for the whole file.
  std::string range;
};

// status is the last HTTP answer after any redirects, while proxy_status is the proxy's answer to
// CONNECT; each stays 0 if no such answer came.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  long proxy_status = 0;
  std::string body;
  std::string error;
};

Fetched fetch(const std::string& url, const FetchOptions& options) {
  Fetched out;
  char error[CURL_ERROR_SIZE] = {};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  if (!options.proxy.empty()) curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy.c_str());
  // A no_proxy variable on the machine must not route loopback around the proxy under test.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  if (!options.range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, options.range.c_str());
  // The unary plus makes the lambda a plain function pointer, as the variadic curl_easy_setopt
  // needs. Returning a count other than the bytes received would abort the transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* body) {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  out.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &out.proxy_status);
  out.error = error;
  curl_easy_cleanup(curl);
  return out;
}

// Twenty bytes: offset 15 begins "fghij", and 20 is the first offset past the end.
const auto kBody = std::make_shared<const std::string>("0123456789abcdefghij");

TEST(TlsKitTest, ServesEveryKindOfRouteThroughTheProxyOnePerTunnel) {
  TestAuthority authority;
  HttpsOrigin origin(authority);
  ConnectProxy proxy;
  origin.serve_bytes("/file", kBody);
  origin.serve_bytes("/no-range", kBody, {.honor_range = false});
  origin.serve_bytes("/no-length", kBody, {.send_content_length = false});
  origin.serve_bytes("/cut", kBody, {.drop_after = 5});
  origin.serve_status("/missing", 404, "Not Found");
  // Uses another host name than the other routes, so that the proxy's last target shows the
  // redirect was followed.
  origin.redirect("/moved", origin.url("/file", "localhost"));

  struct Case {
    std::string path;
    std::string range;
    CURLcode code;
    long status;
    std::string body;
  };
  // The order matters to the checks after the loop: the ranged "/file" must stay second for
  // requests[1], and "/moved" last for targets().back(). "/cut" gives CURLE_PARTIAL_FILE because
  // 20 bytes are announced and five arrive.
  const std::vector<Case> cases = {
      {"/file", "", CURLE_OK, 200, *kBody},          {"/file", "15-", CURLE_OK, 206, "fghij"},
      {"/file", "20-", CURLE_OK, 416, ""},           {"/no-range", "15-", CURLE_OK, 200, *kBody},
      {"/no-length", "", CURLE_OK, 200, *kBody},     {"/cut", "", CURLE_PARTIAL_FILE, 200, "01234"},
      {"/missing", "", CURLE_OK, 404, "error page"}, {"/moved", "", CURLE_OK, 200, *kBody},
  };
  int expected_tunnels = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.range);
    auto got = fetch(origin.url(c.path), {authority.ca_file().string(), proxy.url(), c.range});
    EXPECT_EQ(got.code, c.code) << got.error;
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.proxy_status, 200);
    expected_tunnels += c.path == "/moved" ? 2 : 1;  // the origin closes every connection after one answer
    EXPECT_EQ(proxy.tunnels(), expected_tunnels);
  }
  EXPECT_EQ(proxy.targets().front(), "127.0.0.1:" + std::to_string(origin.port()));
  EXPECT_EQ(proxy.targets().back(), "localhost:" + std::to_string(origin.port()));
  auto requests = origin.requests();
  // The redirect makes two requests, so the eight cases leave nine.
  ASSERT_EQ(requests.size(), cases.size() + 1);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].header("range"), "bytes=15-");
}

TEST(TlsKitTest, AClientThatDoesNotTrustTheAuthorityFailsTheHandshake) {
  TestAuthority authority;
  TestAuthority other_authority;
  // Its own case trusts this authority, so it is the host name that has to fail: the URL says
  // 127.0.0.1.
  TestAuthority wrong_name_authority({"updates.example"});
  HttpsOrigin origin(authority);
  HttpsOrigin wrong_name_origin(wrong_name_authority);
  ConnectProxy proxy;
  origin.serve_bytes("/file", kBody);
  wrong_name_origin.serve_bytes("/file", kBody);

  struct Case {
    const char* name;
    std::string url;
    std::string ca_file;
  };
  const std::vector<Case> cases = {
      {"system trust store only", origin.url("/file"), ""},
      {"another authority", origin.url("/file"), other_authority.ca_file().string()},
      {"certificate for another host", wrong_name_origin.url("/file"), wrong_name_authority.ca_file().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = fetch(c.url, {c.ca_file, proxy.url(), ""});
    EXPECT_NE(got.code, CURLE_OK);
    EXPECT_EQ(got.body, "");
  }
  // Repeats the second case to pin the exact error, which the loop leaves open.
  EXPECT_EQ(fetch(origin.url("/file"), {other_authority.ca_file().string(), proxy.url(), ""}).code,
            CURLE_PEER_FAILED_VERIFICATION);
  // CONNECT succeeds before TLS begins, so failed handshakes count as tunnels too: three from the
  // loop and one from the fetch above.
  EXPECT_EQ(proxy.tunnels(), static_cast<int>(cases.size()) + 1);
  // The origin records a request only after reading its head, which a failed handshake prevents.
  EXPECT_TRUE(origin.requests().empty());
  EXPECT_TRUE(wrong_name_origin.requests().empty());
}

TEST(TlsKitTest, ARefusingProxyMakesNoTunnel) {
  TestAuthority authority;
  HttpsOrigin origin(authority);
  ConnectProxy proxy;
  origin.serve_bytes("/file", kBody);
  proxy.refuse_with(407, "Proxy Authentication Required");

  auto got = fetch(origin.url("/file"), {authority.ca_file().string(), proxy.url(), ""});
  EXPECT_NE(got.code, CURLE_OK);
  // The 407 answers CONNECT itself, so it shows up here and not in status.
  EXPECT_EQ(got.proxy_status, 407);
  EXPECT_EQ(proxy.tunnels(), 0);
  EXPECT_TRUE(origin.requests().empty());
}

}  // namespace
}  // namespace vx::testing::tls
