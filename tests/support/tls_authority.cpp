/*
 * Builds a throwaway certificate chain in memory: a self-signed authority and one server
 * certificate signed with the authority's key. The constructor does all the work in order, since
 * each certificate needs its key, names and extensions before it is signed, and the authority must
 * be complete before the server certificate refers to it. OpenSSL objects are held by owning
 * pointers and results go through `check`, so a failed step throws and releases what was already
 * made. Only PEM text and the authority's file outlive the constructor; the authority's private
 * key is dropped when it returns.
 */
#include "support/tls_authority.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <asio/ip/address.hpp>
#include <memory>
#include <stdexcept>

namespace vx::testing::tls {
namespace {

// The freeing function is a template argument, so the deleter holds no state and each alias below
// is tied to its matching OpenSSL free call.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* object) const {
    Free(object);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

[[noreturn]] void throw_openssl(const std::string& step) {
  char text[256] = "unknown error";
  // Takes the oldest queued error, usually the root cause; the rest are cleared so that they can't
  // be blamed on a later failure.
  if (unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  throw std::runtime_error("test certificate authority: " + step + ": " + text);
}

template <class T>
T* check(T* object, const std::string& step) {
  if (object == nullptr) throw_openssl(step);
  return object;
}

// Zero and negative both count as failure. Success need not be 1: X509_sign returns the
// signature's length.
void check(int status, const std::string& step) {
  if (status <= 0) throw_openssl(step);
}

KeyPtr new_key() { return KeyPtr(check(EVP_EC_gen("P-256"), "generating a key")); }

void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context lets "hash" read the subject's public key and "keyid" read the issuer's key
  // identifier, so both must be set before this call.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  ExtensionPtr extension(check(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()), "making " + value));
  // X509_add_ext stores a copy, so `extension` still frees its own object; -1 appends.
  check(X509_add_ext(certificate, extension.get(), -1), "adding " + value);
}

// A certificate for `key` named `common_name`, valid from an hour ago for two days; signed
// later, by its issuer.
CertPtr new_certificate(EVP_PKEY* key, const std::string& common_name) {
  CertPtr certificate(check(X509_new(), "making a certificate"));
  check(X509_set_version(certificate.get(), X509_VERSION_3), "setting the version");
  std::uint64_t serial = 0;
  check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial), "making a serial number");
  // The shift clears the top bit, leaving a 63-bit serial that fits in eight bytes as a positive
  // ASN.1 integer.
  check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial >> 1), "setting the serial number");
  check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr, "setting the start");
  check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 2 * 86400) != nullptr, "setting the end");
  check(X509_set_pubkey(certificate.get(), key), "setting the key");
  check(X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0),
        "naming the certificate");
  return certificate;
}

std::string subject_alt_names(const std::vector<std::string>& names) {
  std::string value;
  for (const auto& name : names) {
    asio::error_code not_an_address;
    asio::ip::make_address(name, not_an_address);
    value += (value.empty() ? "" : ",") + std::string(not_an_address ? "DNS:" : "IP:") + name;
  }
  return value;
}

template <class Write>
std::string pem(Write write) {
  BioPtr memory(check(BIO_new(BIO_s_mem()), "making a memory buffer"));
  check(write(memory.get()), "writing PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(memory.get(), &data);
  // `data` points into the BIO's own buffer, so the bytes are copied before `memory` is freed.
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestAuthority::TestAuthority(const std::vector<std::string>& server_names) {
  // `server_names.front()` below needs at least one entry.
  if (server_names.empty()) throw std::invalid_argument("test certificate authority: no server names");

  KeyPtr ca_key = new_key();
  CertPtr ca = new_certificate(ca_key.get(), "Vellumorix Test Authority");
  check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())), "naming the issuer");
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()), "signing the authority");

  KeyPtr server_key = new_key();
  CertPtr server = new_certificate(server_key.get(), server_names.front());
  check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())), "naming the issuer");
  add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), ca.get(), NID_subject_alt_name, subject_alt_names(server_names));
  add_extension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
  // Copies the authority's subject key identifier, which therefore has to be added to `ca` first.
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(server.get(), ca_key.get(), EVP_sha256()), "signing the server certificate");

  ca_pem_ = pem([&](BIO* out) { return PEM_write_bio_X509(out, ca.get()); });
  server_certificate_pem_ = pem([&](BIO* out) { return PEM_write_bio_X509(out, server.get()); });
  server_key_pem_ = pem(
      [&](BIO* out) { return PEM_write_bio_PrivateKey(out, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  ca_file_ = folder_ / "authority.pem";
  write_file(ca_file_, ca_pem_);
}

}  // namespace vx::testing::tls
