/*
 * Builds the certificate trust for TLS connections and hands it to each connection's SSL_CTX. The
 * constructor reads the Mozilla PEM file first, then either fills a store of its own with system
 * and Mozilla certificates or leaves store_ null when curl supplies the system part. apply_to
 * follows that choice: it shares the finished store or adds the Mozilla certificates to the
 * connection's own. _tls_context keeps one instance behind a mutex until reset_tls_context drops
 * it.
 */
#include "gateway/tls_context.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "gateway/curl_api.h"
#include "gateway/endpoints.h"
#include "gateway/http_errors.h"
#include "platform/env.h"
#include "platform/openssl_api.h"

namespace zephra {
namespace {

// OpenSSL keeps its errors in a per-thread queue; emptying it keeps this failure from being read
// as the result of a later call.
[[noreturn]] void fail(const std::string& what) {
  platform::openssl_api().err_clear();
  throw ConnectionFailure(ConnectionFailure::Reason::other, what);
}

// The caller owns the returned certificates and must free each one; on failure they are freed here
// before the throw.
std::vector<X509*> read_pem_certificates(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("the root-certificate file cannot be read");
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("the root-certificate file cannot be read");
  // The BIO reads straight from pem's memory without copying, so pem must outlive it.
  BIO* bio = platform::openssl_api().bio_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) fail("out of memory");
  std::vector<X509*> certs;
  // Emptied first, so that the error examined after the loop comes from the loop itself.
  platform::openssl_api().err_clear();
  while (X509* cert = platform::openssl_api().pem_read_bio_x509(bio, nullptr, nullptr, nullptr))
    certs.push_back(cert);
  platform::openssl_api().bio_free(bio);
  // The loop ends on "no more PEM"; any other error means a damaged file.
  const unsigned long error = platform::openssl_api().err_peek_last();
  const bool clean_end = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
  platform::openssl_api().err_clear();
  if (certs.empty() || (error != 0 && !clean_end)) {
    for (X509* cert : certs) platform::openssl_api().x509_free(cert);
    fail("the root-certificate file holds no usable certificate");
  }
  return certs;
}

}  // namespace

bool TlsContext::system_store_from_curl() {
#ifdef _WIN32
  return true;  // CURLSSLOPT_NATIVE_CA reads the Windows store into each connection
#else
  return false;
#endif
}

TlsContext::TlsContext(const GatewayEndpoints& endpoints) {
  roots_ = read_pem_certificates(endpoints.mozilla_roots_pem);
  // store_ stays null here, which is how apply_to knows to add the certificates to the
  // connection's store.
  if (system_store_from_curl() && !endpoints.system_ca_file && !endpoints.system_ca_dir) return;
  store_ = platform::openssl_api().store_new();
  if (!store_) fail("out of memory");
  try {
    if (endpoints.system_ca_file || endpoints.system_ca_dir) {
      if (endpoints.system_ca_file &&
          platform::openssl_api().store_load_file(store_, platform::path_to_utf8(*endpoints.system_ca_file).c_str()) != 1)
        fail("the system certificate file cannot be read");
      if (endpoints.system_ca_dir &&
          platform::openssl_api().store_load_path(store_, platform::path_to_utf8(*endpoints.system_ca_dir).c_str()) != 1)
        fail("the system certificate folder cannot be read");
    } else {
      // The same system store curl itself would load; a missing part is no error.
      const curl_version_info_data* curl = curl_api().version_info(CURLVERSION_NOW);
      bool loaded = false;
      if (curl->cainfo) loaded |= platform::openssl_api().store_load_file(store_, curl->cainfo) == 1;
      if (curl->capath) loaded |= platform::openssl_api().store_load_path(store_, curl->capath) == 1;
      // The OpenSSL default paths are a fallback for when neither of curl's two locations loaded;
      // one success is enough to skip them.
      if (!loaded) platform::openssl_api().store_set_default_paths(store_);
      platform::openssl_api().err_clear();
    }
    // The store takes its own reference to each certificate, so roots_ still owns its references
    // and releases them separately.
    for (X509* cert : roots_)
      platform::openssl_api().store_add_cert(store_, cert);  // one copy of a certificate in both sets
    platform::openssl_api().err_clear();
  } catch (...) {
    // A destructor does not run for an object whose constructor throws, so the store and
    // certificates are released here.
    platform::openssl_api().store_free(store_);
    for (X509* cert : roots_) platform::openssl_api().x509_free(cert);
    throw;
  }
}

// Connections that received the store hold their own reference, so it outlives this object for as
// long as they need it.
TlsContext::~TlsContext() {
  if (store_) platform::openssl_api().store_free(store_);
  for (X509* cert : roots_) platform::openssl_api().x509_free(cert);
}

void TlsContext::apply_to(SSL_CTX* ctx) const {
  if (store_) {
    platform::openssl_api().ssl_ctx_set1_cert_store(ctx, store_);  // shared, reference counted
    return;
  }
  // The system store is already in the connection's store: add the set to it.
  X509_STORE* store = platform::openssl_api().ssl_ctx_get_cert_store(ctx);
  for (X509* cert : roots_) platform::openssl_api().store_add_cert(store, cert);
  platform::openssl_api().err_clear();
}

namespace {

struct Shared {
  std::mutex mutex;
  std::shared_ptr<const TlsContext> context;
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

std::shared_ptr<const TlsContext> _tls_context() {
  std::lock_guard lock(shared().mutex);
  if (!shared().context) shared().context = std::make_shared<const TlsContext>(gateway_endpoints());
  return shared().context;
}

// Holders of the old context keep it alive through their shared_ptr; the next _tls_context call
// builds a new one.
void reset_tls_context() {
  std::lock_guard lock(shared().mutex);
  shared().context.reset();
}

}  // namespace zephra
