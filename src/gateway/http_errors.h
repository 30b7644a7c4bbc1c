#pragma once
// How a verified HTTPS exchange fails: the connection (reduced to a short code
// the user may report) or an HTTP status outside 2xx.
#include <stdexcept>
#include <string>

namespace zephra {

class HttpSession;

// The exchange could not take place or broke off. The message is technical
// (host names, library texts); it never holds the key and is never shown.
class ConnectionFailure : public std::runtime_error {
 public:
  // `library`: libcurl or OpenSSL could not be loaded (nothing was sent).
  enum class Reason { certificate, name_resolution, timeout, other, library };
  ConnectionFailure(Reason reason, const std::string& detail) : std::runtime_error(detail), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

// "CERTIFICADO", "DNS", "TEMPO" or "REDE" (a library that cannot be loaded is "REDE" too).
std::string _connection_code(const ConnectionFailure& failure);
// Any other failure of the exchange (an operating-system error and the like) is "REDE".
std::string _connection_code(const std::exception& failure);

// An answer with a status outside 200..299 (redirects included: none is ever
// followed). While the session that received it is still open and has not
// started another request, the answer's body can be read.
class HttpStatusError : public std::runtime_error {
 public:
  HttpStatusError(long status, HttpSession* session);
  long status() const { return status_; }
  // Up to `cap` bytes of the error body. Throws ConnectionFailure when reading
  // fails, std::logic_error when the session moved on.
  std::string read_body(std::size_t cap) const;

 private:
  long status_;
  HttpSession* session_;
  unsigned long transfer_;
};

}  // namespace zephra
