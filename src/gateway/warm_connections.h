#pragma once
// Connections kept warm between sessions. When an HttpSession ends with its
// last answer read to the end, its libcurl handles, and the open TLS
// connection they hold, wait here for the next session to the same root with
// the same trust, so a connect right after a validation costs no new
// handshake. A kept connection serves one root only (origin: scheme, host and
// port), is never handed to another trust setting or another TLS context, and
// is closed once it has waited longer than the idle limit.
//
// No thread watches the limit: a connection past it is closed by the next
// session that looks (and never reused); the server's own idle time-out
// closes it otherwise.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace zephra {

class TlsContext;

inline constexpr std::chrono::milliseconds WARM_IDLE_LIMIT{30000};

struct WarmKey {
  std::string origin;  // "https://host:port"
  int trust = 0;
  std::shared_ptr<const TlsContext> tls;  // identity only; null for the system store alone
  bool operator==(const WarmKey& other) const {
    return origin == other.origin && trust == other.trust && tls == other.tls;
  }
};

// Owned libcurl handles; cleaned up on destruction unless released.
struct WarmHandles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

// The origin of `url`, "" when it cannot be read.
std::string warm_origin(const std::string& url);

// The kept handles for `key`, when some waited less than the idle limit.
std::optional<WarmHandles> take_warm_connection(const WarmKey& key);
// Keeps `handles` for `key`, replacing (and closing) what was kept for it.
// With an idle limit of zero they are closed at once.
void keep_warm_connection(const WarmKey& key, WarmHandles handles);
// Closes every kept connection (the gateway's trust settings changed).
void drop_warm_connections();

// Zero turns keeping off (each session opens its own connections).
void set_warm_idle_limit(std::chrono::milliseconds limit);
std::chrono::milliseconds warm_idle_limit();

// Sets the idle limit for a scope (tests, benchmarks), then puts it back.
class ScopedWarmIdleLimit {
 public:
  explicit ScopedWarmIdleLimit(std::chrono::milliseconds limit) : previous_(warm_idle_limit()) {
    set_warm_idle_limit(limit);
  }
  ~ScopedWarmIdleLimit() { set_warm_idle_limit(previous_); }
  ScopedWarmIdleLimit(const ScopedWarmIdleLimit&) = delete;
  ScopedWarmIdleLimit& operator=(const ScopedWarmIdleLimit&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace zephra
