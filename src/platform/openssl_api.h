#pragma once
// OpenSSL, loaded when the first encryption or TLS set-up needs it rather
// than when the program starts: its libraries cost about a quarter of the
// start of a command that only reads configuration files. On Windows it is
// linked as usual.
//
// openssl_api() loads libcrypto and libssl once (thread-safe) and throws
// std::runtime_error when they cannot be loaded.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace zephra::platform {

struct OpenSslApi {
  decltype(&::RAND_bytes) rand_bytes;
  decltype(&::OPENSSL_cleanse) cleanse;
  decltype(&::EVP_CIPHER_CTX_new) cipher_ctx_new;
  decltype(&::EVP_CIPHER_CTX_free) cipher_ctx_free;
  decltype(&::EVP_CIPHER_CTX_ctrl) cipher_ctx_ctrl;
  decltype(&::EVP_aes_256_gcm) aes_256_gcm;
  decltype(&::EVP_EncryptInit_ex) encrypt_init;
  decltype(&::EVP_EncryptUpdate) encrypt_update;
  decltype(&::EVP_EncryptFinal_ex) encrypt_final;
  decltype(&::EVP_DecryptInit_ex) decrypt_init;
  decltype(&::EVP_DecryptUpdate) decrypt_update;
  decltype(&::EVP_DecryptFinal_ex) decrypt_final;
  decltype(&::ERR_clear_error) err_clear;
  decltype(&::ERR_peek_last_error) err_peek_last;
  decltype(&::BIO_new_mem_buf) bio_new_mem_buf;
  decltype(&::BIO_free) bio_free;
  decltype(&::PEM_read_bio_X509) pem_read_bio_x509;
  decltype(&::X509_free) x509_free;
  decltype(&::X509_STORE_new) store_new;
  decltype(&::X509_STORE_free) store_free;
  decltype(&::X509_STORE_load_file) store_load_file;
  decltype(&::X509_STORE_load_path) store_load_path;
  decltype(&::X509_STORE_set_default_paths) store_set_default_paths;
  decltype(&::X509_STORE_add_cert) store_add_cert;
  decltype(&::SSL_CTX_set1_cert_store) ssl_ctx_set1_cert_store;
  decltype(&::SSL_CTX_get_cert_store) ssl_ctx_get_cert_store;
};

const OpenSslApi& openssl_api();

}  // namespace zephra::platform
