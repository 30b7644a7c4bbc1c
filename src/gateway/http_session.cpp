/*
 * Runs one HTTPS request at a time on a libcurl multi handle, driven step by step by the caller's
 * thread. open() resets the per-answer state, obtains the trust settings and perhaps a kept
 * connection, configures the handle and pumps until on_header() has seen the final header block.
 * read() and read_line() then raise want_ and pump for more, while on_body() pauses the transfer
 * once want_ is met, so data is drained only as fast as the caller asks. Transfer errors become
 * ConnectionFailure; a status outside 2xx is raised only by _open_verified().
 */
#include "gateway/http_session.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "gateway/curl_api.h"
#include "gateway/endpoints.h"
#include "gateway/tls_context.h"
#include "gateway/warm_connections.h"
#include "platform/env.h"
#include "platform/proxy.h"

namespace zephra {
namespace {

using Clock = std::chrono::steady_clock;

// A library that cannot be loaded is no network failure: say so by its reason.
[[noreturn]] void library_missing(const std::exception& failure) {
  throw ConnectionFailure(ConnectionFailure::Reason::library, failure.what());
}

// Loading is tried outside call_once, so a failed load reaches the caller as a ConnectionFailure
// and the one-time initialisation runs only with the library present.
void global_init() {
  try {
    (void)curl_api();
  } catch (const std::runtime_error& failure) {
    library_missing(failure);
  }
  static std::once_flag once;
  std::call_once(once, [] { curl_api().global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Names under the reserved ".invalid" domain never resolve (RFC 6761): answer
// at once, without asking any resolver.
bool is_reserved_invalid_host(const std::string& url) {
  CURLU* parsed = curl_api().url();
  if (!parsed) return false;
  bool invalid = false;
  char* host = nullptr;
  if (curl_api().url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_api().url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    // Case and one final dot do not matter: "GATEWAY.Zephra.INVALID." is compared as
    // "gateway.zephra.invalid".
    std::string name = lower(host);
    if (!name.empty() && name.back() == '.') name.pop_back();
    // ".invalid" has 8 characters, so a longer name has at least one character before the suffix.
    invalid = name == "invalid" || (name.size() > 8 && name.ends_with(".invalid"));
  }
  curl_api().free(host);
  curl_api().url_cleanup(parsed);
  return invalid;
}

// libcurl calls this while preparing a new TLS connection, after applying its own certificate
// options, so the extra roots add to what those loaded. `context` is the raw pointer set in
// configure(), kept alive by tls_.
CURLcode apply_trust(CURL*, void* ssl_ctx, void* context) {
  static_cast<const TlsContext*>(context)->apply_to(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

}  // namespace

ConnectionFailure::Reason failure_reason(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
      return ConnectionFailure::Reason::certificate;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ConnectionFailure::Reason::name_resolution;
    case CURLE_OPERATION_TIMEDOUT:
      return ConnectionFailure::Reason::timeout;
    default:
      return ConnectionFailure::Reason::other;
  }
}

HttpSession::HttpSession(Trust trust) : trust_(trust) {
  global_init();
  multi_ = curl_api().multi_init();
  easy_ = curl_api().easy_init();
  // The destructor does not run when a constructor throws, so whichever handle was created is
  // released here.
  if (!multi_ || !easy_) {
    if (easy_) curl_api().easy_cleanup(easy_);
    if (multi_) curl_api().multi_cleanup(multi_);
    throw ConnectionFailure(ConnectionFailure::Reason::other, "cannot create an HTTP session");
  }
}

HttpSession::~HttpSession() {
  // Detaches the handle before it is reset or freed. done_ and result_ survive close(), so the
  // test below still sees how the last transfer ended.
  close();
  // A connection whose last answer arrived whole can serve the next session
  // to the same root; anything else is closed.
  if (reuse_ && transfer_ > 0 && done_ && result_ == CURLE_OK && !origin_.empty()) {
    curl_api().easy_reset(easy_);  // forgets this session's buffers and callbacks, keeps the connection
    keep_warm_connection({origin_, static_cast<int>(trust_), tls_}, {multi_, easy_});
  } else {
    curl_api().easy_cleanup(easy_);
    curl_api().multi_cleanup(multi_);
  }
  // Freed last: libcurl keeps a pointer to the list instead of a copy, and the handle has been
  // reset or freed by now.
  curl_api().slist_free_all(header_list_);
}

// Status, headers and transfer_ stay as they are, so header() still answers afterwards. With
// attached_ false, read() and read_line() no longer pump.
void HttpSession::close() {
  if (attached_) {
    curl_api().multi_remove_handle(multi_, easy_);
    attached_ = false;
  }
  buffer_.clear();
  paused_ = false;
}

void HttpSession::configure(const HttpRequest& request, std::chrono::milliseconds timeout) {
  // Connecting is bounded by whichever ends first: the time-out or the deadline.
  const auto until_deadline = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  timeout = std::min(timeout, until_deadline);
  const GatewayEndpoints endpoints = gateway_endpoints();
  // Also clears the previous request's method, body and callbacks, so every option needed must be
  // set again below.
  curl_api().easy_reset(easy_);  // keeps the connection cache
  curl_api().easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
  curl_api().easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
  curl_api().easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_api().easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_api().easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // This sets the lowest version accepted; TLS 1.3 can still be negotiated.
  curl_api().easy_setopt(easy_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_api().easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_api().easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without this a proxy's answer to CONNECT would reach on_header(), and its "200" block would
  // pass for the gateway's own headers.
  curl_api().easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Zero would select libcurl's long default, so a remainder that is used up is passed as 1 ms.
  curl_api().easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max<long long>(1, timeout.count())));
  curl_api().easy_setopt(easy_, CURLOPT_FORBID_REUSE, reuse_ ? 0L : 1L);
  curl_api().easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_text_);
  // The user's fixed proxy where the system keeps one (Windows); elsewhere
  // libcurl reads the proxy environment variables itself.
  if (const auto proxy = platform::system_proxy()) {
    curl_api().easy_setopt(easy_, CURLOPT_PROXY, proxy->proxy.c_str());
    curl_api().easy_setopt(easy_, CURLOPT_NOPROXY, proxy->no_proxy.c_str());
  }
  const bool shared_store = trust_ == Trust::system_and_mozilla && !TlsContext::system_store_from_curl();
  if (shared_store) {
    // The shared context brings the whole store: curl loads nothing per connection.
    curl_api().easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
    curl_api().easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  } else if (endpoints.system_ca_file || endpoints.system_ca_dir) {
    const std::string file = endpoints.system_ca_file ? platform::path_to_utf8(*endpoints.system_ca_file) : std::string();
    const std::string dir = endpoints.system_ca_dir ? platform::path_to_utf8(*endpoints.system_ca_dir) : std::string();
    // The one that is not configured is set to null, which keeps libcurl's built-in default
    // location from being trusted beside the configured one.
    curl_api().easy_setopt(easy_, CURLOPT_CAINFO, file.empty() ? nullptr : file.c_str());
    curl_api().easy_setopt(easy_, CURLOPT_CAPATH, dir.empty() ? nullptr : dir.c_str());
  } else {
#ifdef _WIN32
    curl_api().easy_setopt(easy_, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  }
  // With system_only no callback is installed, so the Mozilla set never enters that connection.
  if (trust_ == Trust::system_and_mozilla) {
    curl_api().easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, apply_trust);
    curl_api().easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, const_cast<TlsContext*>(tls_.get()));
  }
  curl_api().slist_free_all(header_list_);
  header_list_ = nullptr;
  for (const auto& [name, value] : request.headers)
    header_list_ = curl_api().slist_append(header_list_, (name + ": " + value).c_str());
  if (request.method == "POST") {
    header_list_ = curl_api().slist_append(header_list_, "Expect:");  // no 100-continue round trip
    const std::string& body = request.body ? *request.body : std::string();
    // The size must be set before the body is copied: otherwise libcurl measures it with strlen
    // and cuts it at the first zero byte.
    curl_api().easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_api().easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else if (request.method != "GET") {
    curl_api().easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_api().easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  curl_api().easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body);
  curl_api().easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_api().easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
  curl_api().easy_setopt(easy_, CURLOPT_HEADERDATA, this);
}

void HttpSession::open(const HttpRequest& request, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds deadline) {
  close();
  deadline_ = Clock::now() + deadline;
  // Counted before anything can throw, so an HttpStatusError from the previous answer becomes
  // unreadable even when this request fails.
  ++transfer_;
  done_ = false;
  result_ = CURLE_OK;
  headers_done_ = false;
  block_status_ = 0;
  status_ = 0;
  headers_.clear();
  want_ = 0;
  armed_ = false;
  timeout_ = timeout;
  error_text_[0] = '\0';
  if (is_reserved_invalid_host(request.url))
    throw ConnectionFailure(ConnectionFailure::Reason::name_resolution, "reserved .invalid host name");
  if (trust_ == Trust::system_and_mozilla) {
    // The order of the handlers matters: ConnectionFailure and std::system_error both derive from
    // std::runtime_error, and the last handler would otherwise report them as a missing library.
    try {
      tls_ = _tls_context();
    } catch (const ConnectionFailure&) {
      throw;
    } catch (const std::system_error&) {
      throw;
    } catch (const std::runtime_error& failure) {
      library_missing(failure);  // OpenSSL could not be loaded
    }
  }
  origin_ = warm_origin(request.url);
  if (transfer_ == 1 && reuse_ && !origin_.empty()) {
    // The session's first request: a connection kept warm for this root and
    // trust replaces the fresh, unconnected handles.
    if (auto kept = take_warm_connection({origin_, static_cast<int>(trust_), tls_})) {
      // Both handles are swapped together because the open connection lives in the multi handle's
      // cache. configure() comes after this, so its options land on the handle that is really
      // used.
      curl_api().easy_cleanup(easy_);
      curl_api().multi_cleanup(multi_);
      multi_ = kept->multi;
      easy_ = kept->easy;
    }
  }
  configure(request, timeout);
  if (curl_api().multi_add_handle(multi_, easy_) != CURLM_OK)
    throw ConnectionFailure(ConnectionFailure::Reason::other, "cannot start the request");
  attached_ = true;
  // If the headers and the end of the transfer arrive in the same step, the loop simply ends; an
  // error in that transfer then surfaces in read() or read_line().
  while (!headers_done_) {
    if (done_) {
      if (result_ != CURLE_OK) fail_transfer();
      close();
      throw ConnectionFailure(ConnectionFailure::Reason::other, "the answer carried no status");
    }
    want_ = 0;  // hold the body back until someone reads it
    pump_once();
  }
}

std::string HttpSession::header(std::string_view name) const {
  const std::string wanted = lower(name);
  // Searched from the back so that the last of several equal names wins; on_header() stored the
  // names in lower case.
  for (auto it = headers_.rbegin(); it != headers_.rend(); ++it)
    if (it->first == wanted) return it->second;
  return {};
}

std::string HttpSession::take(std::size_t n) {
  n = std::min(n, buffer_.size());
  std::string out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return out;
}

std::string HttpSession::read(std::size_t max) {
  while (buffer_.size() < max && attached_ && !done_) {
    want_ = max;
    pump_once();
  }
  // A broken transfer is reported only when it leaves the caller short. With 100 of 1000 wanted
  // bytes received it throws, and the 100 are dropped; with enough buffered they are returned
  // first and the error waits for a later read.
  if (done_ && result_ != CURLE_OK && buffer_.size() < max) fail_transfer();
  return take(max);
}

std::optional<std::string> HttpSession::read_line(std::size_t max_length) {
  std::size_t scanned = 0;
  for (;;) {
    const std::size_t newline = buffer_.find('\n', scanned);
    // The newline counts towards the limit. With a limit of 6, "longer line\n" has its newline at
    // index 11, so "longer" is returned and " line\n" stays for the next call.
    if (newline != std::string::npos && newline < max_length) return take(newline + 1);
    if (buffer_.size() >= max_length) return take(max_length);
    // Nothing is removed from the buffer inside this loop, so the next search can start at the
    // newly arrived bytes.
    scanned = buffer_.size();
    if (!attached_ || done_) {
      if (done_ && result_ != CURLE_OK) fail_transfer();
      if (buffer_.empty()) return std::nullopt;
      return take(buffer_.size());
    }
    // One more than is buffered lets on_body() accept the next chunk, whatever its size.
    want_ = buffer_.size() + 1;
    pump_once();
  }
}

// Makes one step of progress or waits briefly for the socket. Callers loop around it and test
// their own condition after each step.
void HttpSession::pump_once() {
  // Checked before anything else: data that keeps trickling in resets the
  // inactivity wait but never the deadline.
  if (Clock::now() >= deadline_) {
    close();
    throw ConnectionFailure(ConnectionFailure::Reason::timeout, "the answer did not end within its deadline");
  }
  // Taken before the transfer is resumed, since easy_pause() itself can call on_body() and grow
  // the buffer.
  const std::size_t buffered = buffer_.size();
  const bool had_headers = headers_done_;
  if (paused_) {
    paused_ = false;
    curl_api().easy_pause(easy_, CURLPAUSE_CONT);  // may hand over held-back data right here
  }
  int running = 0;
  const CURLMcode code = curl_api().multi_perform(multi_, &running);
  if (code != CURLM_OK) {
    close();
    throw ConnectionFailure(ConnectionFailure::Reason::other, curl_api().multi_strerror(code));
  }
  collect_done();
  // Any change returns without polling, because the caller may already have what it needs. A
  // transfer paused by on_body() would otherwise wait for nothing.
  if (done_ || paused_ || buffer_.size() != buffered || headers_done_ != had_headers) return;

  const auto now = Clock::now();
  if (!armed_) {
    // Connecting (name, TCP, TLS) is bounded by curl's connect time-out; the
    // waits for data start once the request has gone out.
    curl_off_t pretransfer = 0;
    curl_api().easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer > 0) {
      armed_ = true;
      last_activity_ = now;
    }
  }
  // While still connecting, short waits let the start of the data phase be noticed soon.
  int wait_ms = 50;
  if (armed_) {
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_activity_);
    if (idle >= timeout_) {
      close();
      throw ConnectionFailure(ConnectionFailure::Reason::timeout, "no data within the time-out");
    }
    // With a 300 ms time-out and 120 ms of silence, the wait is 180 ms.
    wait_ms = static_cast<int>(std::min<long long>(1000, (timeout_ - idle).count()));
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
  // The cast drops fractions of a millisecond, so one is added to wake at or after the deadline:
  // 40.6 ms left becomes a 41 ms wait instead of one that ends early.
  wait_ms = static_cast<int>(std::min<long long>(wait_ms, left.count() + 1));
  curl_api().multi_poll(multi_, nullptr, 0, std::max(1, wait_ms), nullptr);
}

void HttpSession::collect_done() {
  int queued = 0;
  while (CURLMsg* message = curl_api().multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      done_ = true;
      result_ = message->data.result;
    }
  }
}

void HttpSession::fail_transfer() {
  const CURLcode code = result_;
  // The buffer holds libcurl's specific message for this transfer; when it is empty the general
  // text for the code is used.
  const std::string detail =
      error_text_[0] ? std::string(error_text_) : std::string(curl_api().easy_strerror(code));
  close();
  throw ConnectionFailure(failure_reason(code), detail);
}

size_t HttpSession::on_body(char* data, size_t size, size_t count, void* self) {
  auto* session = static_cast<HttpSession*>(self);
  const size_t length = size * count;
  // After a pause libcurl offers the same chunk again, so nothing is lost. An accepted chunk is
  // taken whole: with 4096 wanted and 4000 buffered, 1000 more bytes make 5000, and the surplus
  // waits for the next read.
  if (session->buffer_.size() >= session->want_) {
    session->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  session->buffer_.append(data, length);
  session->last_activity_ = Clock::now();
  return length;
}

size_t HttpSession::on_header(char* data, size_t size, size_t count, void* self) {
  auto* session = static_cast<HttpSession*>(self);
  const size_t length = size * count;
  session->last_activity_ = Clock::now();
  if (session->headers_done_) return length;  // trailers
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new header block: an interim 1xx answer is followed by the real one.
    session->headers_.clear();
    const size_t space = line.find(' ');
    // In "HTTP/1.1 200 OK" the space is at index 8, and the three characters after it give 200.
    session->block_status_ =
        space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return length;
  }
  if (line.empty()) {
    // The blank line after a 1xx block does not end the wait, as the real answer follows. A status
    // that could not be parsed (0) does end it.
    if (session->block_status_ >= 200 || session->block_status_ == 0) {
      session->headers_done_ = true;
      long status = 0;
      curl_api().easy_getinfo(session->easy_, CURLINFO_RESPONSE_CODE, &status);
      session->status_ = status != 0 ? status : session->block_status_;
    }
    return length;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  session->headers_.emplace_back(lower(line.substr(0, colon)), std::string(value));
  return length;
}

void _open_verified(HttpSession& session, const HttpRequest& request, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds deadline) {
  session.open(request, timeout, deadline);
  if (session.status() < 200 || session.status() > 299) throw HttpStatusError(session.status(), &session);
}

HttpStatusError::HttpStatusError(long status, HttpSession* session)
    : std::runtime_error("HTTP status " + std::to_string(status)),
      status_(status),
      session_(session),
      transfer_(session ? session->transfer_id() : 0) {}

std::string HttpStatusError::read_body(std::size_t cap) const {
  // The session must outlive this error, since its counter is read here. An error made without a
  // session throws too.
  if (!session_ || session_->transfer_id() != transfer_)
    throw std::logic_error("the answer of this HTTP error is gone");
  return session_->read(cap);
}

std::string _connection_code(const ConnectionFailure& failure) {
  switch (failure.reason()) {
    case ConnectionFailure::Reason::certificate:
      return "CERTIFICADO";
    case ConnectionFailure::Reason::name_resolution:
      return "DNS";
    case ConnectionFailure::Reason::timeout:
      return "TEMPO";
    case ConnectionFailure::Reason::other:
    case ConnectionFailure::Reason::library:
      break;
  }
  return "REDE";
}

std::string _connection_code(const std::exception& failure) {
  // Overloads are chosen by static type, so a ConnectionFailure caught as std::exception arrives
  // here and needs the cast to get its own code.
  if (const auto* connection = dynamic_cast<const ConnectionFailure*>(&failure))
    return _connection_code(*connection);
  return "REDE";
}

}  // namespace zephra
