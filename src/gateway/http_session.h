#pragma once
// Verified HTTPS over libcurl. One HttpSession is one easy handle with its own
// connection cache: consecutive requests to the same root share one TLS
// connection, and when the session ends that connection is kept warm for the
// next session to the same root (gateway/warm_connections.h). Redirects are
// never followed, the system's proxy settings apply, the time-out bounds the
// connection and every wait for data separately, and a deadline bounds the
// whole request (headers and body), so a server that sends a byte now and
// then cannot hold the user indefinitely.
//
// A session is used by one thread at a time and holds one open answer at a time.
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/http_errors.h"

namespace zephra {

class TlsContext;

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::optional<std::string> body;                           // POST body
};

enum class Trust {
  system_and_mozilla,  // key validation: the system store plus the Mozilla set (_tls_context)
  system_only,         // inference check: the system store alone
};

class HttpSession {
 public:
  explicit HttpSession(Trust trust);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Sends `request` and waits for the answer's status and headers. Closes a
  // previous answer first. `timeout` bounds each wait (inactivity), `deadline`
  // the whole exchange from now until the answer has been read. Throws
  // ConnectionFailure (reason timeout when either runs out).
  void open(const HttpRequest& request, std::chrono::milliseconds timeout,
            std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
  static constexpr std::chrono::milliseconds DEFAULT_DEADLINE{60000};
  long status() const { return status_; }
  // The last value of header `name` (any letter case); "" when absent.
  std::string header(std::string_view name) const;

  // Up to `max` bytes of the body; fewer only when the body ends. Nothing past
  // `max` is handed over. Throws ConnectionFailure (a time-out included).
  std::string read(std::size_t max);
  // The next line, with its "\n" (the last line may lack one), cut at
  // `max_length` bytes; nullopt at the end of the body.
  std::optional<std::string> read_line(std::size_t max_length);
  // Drops the rest of the answer; the connection stays for the next request
  // only when the answer had been read to its end.
  void close();

  // Counts the requests this session opened (HttpStatusError uses it).
  unsigned long transfer_id() const { return transfer_; }
  // Closes every connection after its request, and neither takes nor keeps a
  // warm one (benchmarks' baseline).
  void set_connection_reuse(bool reuse) { reuse_ = reuse; }

 private:
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  void configure(const HttpRequest& request, std::chrono::milliseconds timeout);
  void pump_once();
  void collect_done();
  [[noreturn]] void fail_transfer();
  std::string take(std::size_t n);

  Trust trust_;
  std::shared_ptr<const TlsContext> tls_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char error_text_[CURL_ERROR_SIZE] = {};
  bool reuse_ = true;
  std::string origin_;  // of the latest request: where a kept connection leads

  // The answer in progress.
  unsigned long transfer_ = 0;
  bool attached_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  bool headers_done_ = false;
  long block_status_ = 0;
  long status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string buffer_;
  std::size_t want_ = 0;
  bool paused_ = false;
  std::chrono::milliseconds timeout_{0};
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false;  // the request went out: inactivity counts from here
  std::chrono::steady_clock::time_point last_activity_;
};

// Opens `request` on `session`; an answer outside 200..299 throws
// HttpStatusError (its body still readable through the session).
void _open_verified(HttpSession& session, const HttpRequest& request,
                    std::chrono::milliseconds timeout = std::chrono::seconds(15),
                    std::chrono::milliseconds deadline = HttpSession::DEFAULT_DEADLINE);

// The reason a finished libcurl transfer failed.
ConnectionFailure::Reason failure_reason(CURLcode code);

}  // namespace zephra
