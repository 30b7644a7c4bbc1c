/*
 * Fills one process-wide table of OpenSSL function pointers and hands it out by reference. A
 * single macro list pairs a table slot with the library function behind it, and the two platform
 * branches expand that list differently: Windows takes addresses from normal linking, other
 * systems look the names up in a shared library opened at run time. The first caller of
 * openssl_api() pays for the filling, and later callers share the result.
 */
#include "platform/openssl_api.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/shared_library.h"

namespace zephra::platform {
namespace {

// A slot named here must be a member of OpenSslApi with the type of its function. A member left
// out of the list would stay null, because both platforms start from a zeroed table.
#define ZEPHRA_OPENSSL_FUNCTIONS(X)                        \
  X(rand_bytes, RAND_bytes)                                \
  X(cleanse, OPENSSL_cleanse)                              \
  X(cipher_ctx_new, EVP_CIPHER_CTX_new)                    \
  X(cipher_ctx_free, EVP_CIPHER_CTX_free)                  \
  X(cipher_ctx_ctrl, EVP_CIPHER_CTX_ctrl)                  \
  X(aes_256_gcm, EVP_aes_256_gcm)                          \
  X(encrypt_init, EVP_EncryptInit_ex)                      \
  X(encrypt_update, EVP_EncryptUpdate)                     \
  X(encrypt_final, EVP_EncryptFinal_ex)                    \
  X(decrypt_init, EVP_DecryptInit_ex)                      \
  X(decrypt_update, EVP_DecryptUpdate)                     \
  X(decrypt_final, EVP_DecryptFinal_ex)                    \
  X(err_clear, ERR_clear_error)                            \
  X(err_peek_last, ERR_peek_last_error)                    \
  X(bio_new_mem_buf, BIO_new_mem_buf)                      \
  X(bio_free, BIO_free)                                    \
  X(pem_read_bio_x509, PEM_read_bio_X509)                  \
  X(x509_free, X509_free)                                  \
  X(store_new, X509_STORE_new)                             \
  X(store_free, X509_STORE_free)                           \
  X(store_load_file, X509_STORE_load_file)                 \
  X(store_load_path, X509_STORE_load_path)                 \
  X(store_set_default_paths, X509_STORE_set_default_paths) \
  X(store_add_cert, X509_STORE_add_cert)                   \
  X(ssl_ctx_set1_cert_store, SSL_CTX_set1_cert_store)      \
  X(ssl_ctx_get_cert_store, SSL_CTX_get_cert_store)

#ifdef _WIN32

OpenSslApi linked() {
  OpenSslApi api{};
#define ZEPHRA_OPENSSL_LINK(slot, function) api.slot = &::function;
  ZEPHRA_OPENSSL_FUNCTIONS(ZEPHRA_OPENSSL_LINK)
#undef ZEPHRA_OPENSSL_LINK
  return api;
}

#else

// OpenSSL 3 (Debian's libssl3); libssl brings libcrypto with it, and the
// same copies libcurl uses, so a TLS context built here is one it accepts.
constexpr const char* LIBSSL = "libssl.so.3";

void load(OpenSslApi& api) {
  SharedLibrary library(LIBSSL);
  // libssl also finds what it takes from libcrypto.
#define ZEPHRA_OPENSSL_BIND(slot, function) library.bind(#function, api.slot);
  // The pair (cleanse, OPENSSL_cleanse) becomes library.bind("OPENSSL_cleanse", api.cleanse).
  ZEPHRA_OPENSSL_FUNCTIONS(ZEPHRA_OPENSSL_BIND)
#undef ZEPHRA_OPENSSL_BIND
  library.check();
}

#endif

}  // namespace

const OpenSslApi& openssl_api() {
#ifdef _WIN32
  static const OpenSslApi api = linked();
  return api;
#else
  static std::once_flag once;
  static OpenSslApi api{};
  // When load() throws, call_once leaves the flag unset, so the error reaches this caller and a
  // later call tries again. Concurrent callers wait here until the table is filled.
  std::call_once(once, [] { load(api); });
  return api;
#endif
}

}  // namespace zephra::platform
