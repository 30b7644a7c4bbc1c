#include "gateway/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "gateway/endpoints.h"
#include "gateway/http_errors.h"

namespace zephra {

TlsContext::TlsContext(const std::filesystem::path& mozilla_pem) {
  std::ifstream in(mozilla_pem, std::ios::binary);
  if (!in) throw ConnectionFailure(ConnectionFailure::Reason::other, "the root-certificate file cannot be read");
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ConnectionFailure(ConnectionFailure::Reason::other, "the root-certificate file cannot be read");
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) throw ConnectionFailure(ConnectionFailure::Reason::other, "out of memory");
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) roots_.push_back(cert);
  BIO_free(bio);
  // The loop ends on the "no more PEM" error; anything else means a damaged file.
  const unsigned long error = ERR_peek_last_error();
  const bool clean_end = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
  ERR_clear_error();
  if (roots_.empty() || (error != 0 && !clean_end)) {
    for (X509* cert : roots_) X509_free(cert);
    roots_.clear();
    throw ConnectionFailure(ConnectionFailure::Reason::other, "the root-certificate file holds no usable certificate");
  }
}

TlsContext::~TlsContext() {
  for (X509* cert : roots_) X509_free(cert);
}

void TlsContext::add_roots_to(SSL_CTX* ctx) const {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  // The store takes its own reference; a certificate it already holds is kept once.
  for (X509* cert : roots_) X509_STORE_add_cert(store, cert);
  ERR_clear_error();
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
  if (!shared().context) shared().context = std::make_shared<const TlsContext>(gateway_endpoints().mozilla_roots_pem);
  return shared().context;
}

void reset_tls_context() {
  std::lock_guard lock(shared().mutex);
  shared().context.reset();
}

}  // namespace zephra
