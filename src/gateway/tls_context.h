#pragma once
// The TLS trust shared by every verified request of the run: the operating
// system's store (curl's default, or the override of GatewayEndpoints) plus
// the Mozilla root-certificate set read once from its PEM file.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

namespace zephra {

class TlsContext {
 public:
  // Reads every certificate of `mozilla_pem`. Throws ConnectionFailure
  // (reason other) when the file is missing, unreadable or holds none.
  explicit TlsContext(const std::filesystem::path& mozilla_pem);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // Adds the set to the trust store of `ctx` (a connection's SSL_CTX, which
  // already holds the system store). Safe from several threads at once.
  void add_roots_to(SSL_CTX* ctx) const;
  std::size_t size() const { return roots_.size(); }

 private:
  std::vector<X509*> roots_;
};

// The shared context, created on first use from the configured PEM path. A
// creation that fails is not remembered: the next call tries again. Two
// threads that need it first at the same time get the same one.
std::shared_ptr<const TlsContext> _tls_context();
// Forgets the shared context (the trust settings changed).
void reset_tls_context();

}  // namespace zephra
