/*
 * Checks `web_address_refusal` with addresses it must let through and ones it must refuse with the
 * address repeated unchanged.
 */
#include "host/web_address.hpp"

#include <gtest/gtest.h>

namespace vx::host {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsAddressesWithAHostOpen) {
  for (const char* url : {"https://vellumorix.com", "http://example.org/a?b#c", "HTTPS://EXAMPLE.ORG/"}) {
    EXPECT_FALSE(web_address_refusal(url)) << url;
  }
  for (const char* url :
       {"file:///etc/passwd", "/home/user/deck.pptx", "mailto:a@example.org", "javascript:alert(1)", "https:///path",
        "http://", "ftp://example.org/", "smb://server/share", "https://example.org/a b", "vellumorix://localhost/"}) {
    auto refusal = web_address_refusal(url);
    ASSERT_TRUE(refusal) << url;
    EXPECT_EQ(*refusal, std::string("Only web addresses (http or https) can be opened: ") + url);
  }
}

}  // namespace
}  // namespace vx::host
