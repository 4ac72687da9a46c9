#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_files.hpp"

namespace vx::testing::tls {

// A certificate authority made for one test, and a server certificate it signed. The authority's
// certificate is written to a private temporary folder (removed with this object) so that a
// client under test can be told to trust it; nothing outside that client ever trusts it.
class TestAuthority {
 public:
  // `server_names`: the DNS names and IP addresses the server certificate is valid for.
  explicit TestAuthority(const std::vector<std::string>& server_names = {"127.0.0.1", "localhost"});
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's certificate (PEM): what a client passes as its CA file (curl's CAINFO).
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::string& ca_pem() const { return ca_pem_; }
  // What a server presents: the certificate for `server_names` and its private key (PEM).
  const std::string& server_certificate_pem() const { return server_certificate_pem_; }
  const std::string& server_key_pem() const { return server_key_pem_; }

 private:
  TempDir folder_;
  std::filesystem::path ca_file_;
  std::string ca_pem_;
  std::string server_certificate_pem_;
  std::string server_key_pem_;
};

}  // namespace vx::testing::tls
