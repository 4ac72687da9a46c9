/*
 * Decides by plain text checks whether an address may open: the scheme before "://", the character
 * right after it, and no blanks or control characters anywhere.
 */
#include "host/web_address.hpp"

#include <cctype>

namespace vx::host {

std::optional<std::string> web_address_refusal(std::string_view url) {
  auto colon = url.find("://");
  // Without "://" the scheme stays empty, so `web` is false and `colon + 3` is not computed from
  // npos.
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool web = scheme == "http" || scheme == "https";
  std::string_view rest = web ? url.substr(colon + 3) : std::string_view();
  bool has_host = !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
  bool clean = true;
  // Compared as unsigned, so UTF-8 bytes from 0x80 up pass.
  for (char c : url) clean = clean && static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
  if (web && has_host && clean) return std::nullopt;
  return "Only web addresses (http or https) can be opened: " + std::string(url);
}

}  // namespace vx::host
