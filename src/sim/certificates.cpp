/*
 * Makes a short-lived certificate authority and a server certificate signed by it with OpenSSL,
 * entirely in memory. make_certificates takes both through the same stages: key, unsigned
 * certificate, issuer, extensions, signature. The order matters, because a signature covers what
 * was set before it and the server's authority key identifier is taken from the finished CA
 * certificate. OpenSSL failures go through check(), which turns them into exceptions.
 */
#include "sim/certificates.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace zephra::sim {
namespace {

// Empties OpenSSL's error queue before throwing. The queue belongs to the thread, and entries left
// in it could be mistaken for the cause of a later TLS error there.
void check(bool ok, const char* what) {
  if (!ok) {
    ERR_clear_error();
    throw std::runtime_error(std::string("simulator certificates: ") + what);
  }
}

KeyPtr make_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void set_random_serial(X509* cert) {
  unsigned char bytes[16];
  check(RAND_bytes(bytes, sizeof bytes) == 1, "serial");
  bytes[0] &= 0x7F;  // a positive serial number
  BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
  check(bn != nullptr, "serial");
  // Writes into the certificate's own serial object, so the returned pointer is not ours to free;
  // the BIGNUM is only read and can go at once.
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  check(serial != nullptr, "serial");
}

// `issuer` and `cert` give the text values their meaning: "hash" is computed from the
// certificate's public key and "keyid" is read from the issuer, so both must be in place before
// the call.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so ours is freed on either outcome, and before check() can throw.
  const int added = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  check(added == 1, "extension");
}

// The result has no issuer and no signature yet; the caller has to add both, the signature last.
X509Ptr new_certificate(EVP_PKEY* key, const std::string& common_name) {
  X509Ptr cert(X509_new());
  check(cert != nullptr, "certificate");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  check(X509_set_version(cert.get(), 2) == 1, "version");
  set_random_serial(cert.get());
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity");
  check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600) != nullptr, "validity");
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Zephra Gateway Simulator"), -1, -1,
                                   0) == 1,
        "subject");
  check(
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0) == 1,
      "subject");
  return cert;
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr, "PEM");
  const bool ok = PEM_write_bio_X509(bio, cert) == 1;
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own buffer, so the text must be copied before BIO_free.
  std::string pem = ok ? std::string(data, static_cast<size_t>(length)) : std::string();
  BIO_free(bio);
  check(ok, "PEM");
  return pem;
}

}  // namespace

CertificateSet make_certificates(const std::vector<std::string>& ip_addresses,
                                 const std::vector<std::string>& dns_names) {
  CertificateSet set;
  set.ca_key = make_key();
  set.ca_cert = new_certificate(set.ca_key.get(), "Zephra Gateway Simulator CA");
  X509* ca = set.ca_cert.get();
  check(X509_set_issuer_name(ca, X509_get_subject_name(ca)) == 1, "issuer");
  // pathlen:0 lets this CA sign end certificates but no further CA.
  add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The server's "keyid:always" below fails if the CA lacks this identifier.
  add_extension(ca, ca, NID_subject_key_identifier, "hash");
  check(X509_sign(ca, set.ca_key.get(), EVP_sha256()) > 0, "CA signature");

  set.server_key = make_key();
  const std::string common_name = ip_addresses.empty() ? "localhost" : ip_addresses.front();
  set.server_cert = new_certificate(set.server_key.get(), common_name);
  X509* server = set.server_cert.get();
  check(X509_set_issuer_name(server, X509_get_subject_name(ca)) == 1, "issuer");
  add_extension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server, ca, NID_key_usage, "critical,digitalSignature");
  add_extension(server, ca, NID_ext_key_usage, "serverAuth");
  add_extension(server, ca, NID_subject_key_identifier, "hash");
  add_extension(server, ca, NID_authority_key_identifier, "keyid:always");
  std::string san;
  auto add_name = [&san](const char* kind, const std::string& value) {
    if (!san.empty()) san.append(",");
    san.append(kind).append(value);
  };
  for (const auto& ip : ip_addresses) add_name("IP:", ip);
  for (const auto& dns : dns_names) add_name("DNS:", dns);
  if (!san.empty()) add_extension(server, ca, NID_subject_alt_name, san);
  check(X509_sign(server, set.ca_key.get(), EVP_sha256()) > 0, "server signature");

  set.ca_pem = to_pem(ca);
  return set;
}

}  // namespace zephra::sim
