#pragma once
// An ephemeral certificate authority and a server certificate for loopback
// addresses, made in memory at every start. Nothing secret is ever written
// except the CA certificate itself (public), for clients to trust.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace zephra::sim {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

struct CertificateSet {
  X509Ptr ca_cert;
  KeyPtr ca_key;
  X509Ptr server_cert;
  KeyPtr server_key;
  std::string ca_pem;  // the CA certificate in PEM form
};

// A fresh CA ("Zephra Gateway Simulator CA") and a server certificate signed
// by it whose subject alternative names are exactly `ip_addresses` (IPv4 text)
// and `dns_names`. P-256 keys, valid from an hour ago for two days.
// Throws std::runtime_error on any OpenSSL failure.
CertificateSet make_certificates(const std::vector<std::string>& ip_addresses,
                                 const std::vector<std::string>& dns_names = {});

}  // namespace zephra::sim
