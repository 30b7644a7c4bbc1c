#pragma once
// The TLS trust shared by every verified request of the run: the operating
// system's store (or the override of GatewayEndpoints) together with the
// Mozilla root-certificate set, loaded once and then handed to each new
// connection without loading anything again.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace zephra {

struct GatewayEndpoints;

class TlsContext {
 public:
  // Loads the system store (or its override) and every certificate of the
  // Mozilla PEM file. Throws ConnectionFailure (reason other) when the PEM
  // file is missing, unreadable or holds none, or an override cannot be read.
  explicit TlsContext(const GatewayEndpoints& endpoints);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // Gives a new connection's SSL_CTX this trust. Safe from several threads.
  void apply_to(SSL_CTX* ctx) const;
  // Certificates read from the Mozilla PEM file.
  std::size_t size() const { return roots_.size(); }
  // True when the system part comes from curl (Windows: its native store),
  // so requests must let curl load it; false when the store is complete here.
  static bool system_store_from_curl();

 private:
  std::vector<X509*> roots_;
  X509_STORE* store_ = nullptr;  // system + Mozilla, shared by every connection
};

// The shared context, created on first use from the configured endpoints. A
// creation that fails is not remembered: the next call tries again. Threads
// that need it first at the same time get the same one.
std::shared_ptr<const TlsContext> _tls_context();
// Forgets the shared context (the trust settings changed).
void reset_tls_context();

}  // namespace zephra
