/*
 * Parks idle libcurl handle pairs in one process-wide list behind a mutex and gives a pair back to
 * the next caller with an equal WarmKey. Taking removes the entry, so a pair belongs either to the
 * pool or to one caller. Taking and keeping both sweep out expired entries first. Handles to be
 * closed are collected under the lock and closed after its release, so a slow TLS shutdown does
 * not hold up other threads.
 */
#include "gateway/warm_connections.h"

#include <mutex>
#include <vector>

#include "gateway/curl_api.h"

namespace zephra {
namespace {

using Clock = std::chrono::steady_clock;

struct Kept {
  WarmKey key;
  WarmHandles handles;
  Clock::time_point since;
};

struct Pool {
  std::mutex mutex;
  std::vector<Kept> kept;
  std::chrono::milliseconds limit = WARM_IDLE_LIMIT;
};

// Never destroyed: closing TLS connections while the process exits could
// run after the TLS library's own clean-up; the system closes the sockets.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

void close_handles(const WarmHandles& h) {
  if (h.easy) curl_api().easy_cleanup(h.easy);
  if (h.multi) curl_api().multi_cleanup(h.multi);
}

// Moves out every entry past the limit (closed by the caller, outside the lock).
void expire(Pool& p, Clock::time_point now, std::vector<WarmHandles>& closing) {
  for (auto it = p.kept.begin(); it != p.kept.end();) {
    // An entry aged exactly the limit is already expired: with 30000 ms, one parked 30000 ms ago
    // goes.
    if (now - it->since >= p.limit) {
      closing.push_back(it->handles);
      it = p.kept.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

std::string warm_origin(const std::string& url) {
  CURLU* parsed = curl_api().url();
  if (!parsed) return {};
  std::string origin;
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (curl_api().url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_api().url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_api().url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_api().url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    origin = std::string(scheme) + "://" + host + ":" + port;
  curl_api().free(scheme);
  curl_api().free(host);
  curl_api().free(port);
  curl_api().url_cleanup(parsed);
  return origin;
}

std::optional<WarmHandles> take_warm_connection(const WarmKey& key) {
  std::vector<WarmHandles> closing;
  std::optional<WarmHandles> found;
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    expire(p, Clock::now(), closing);
    for (auto it = p.kept.begin(); it != p.kept.end(); ++it) {
      if (it->key == key) {
        found = it->handles;
        p.kept.erase(it);
        break;
      }
    }
  }
  for (const auto& h : closing) close_handles(h);
  return found;
}

void keep_warm_connection(const WarmKey& key, WarmHandles handles) {
  std::vector<WarmHandles> closing;
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    const auto now = Clock::now();
    expire(p, now, closing);
    // An unreadable URL has the origin "", and keeping it would let two unrelated unreadable URLs
    // match each other.
    if (p.limit.count() <= 0 || key.origin.empty()) {
      closing.push_back(handles);
    } else {
      // One kept connection per root and trust: the newest.
      for (auto it = p.kept.begin(); it != p.kept.end(); ++it) {
        if (it->key == key) {
          closing.push_back(it->handles);
          p.kept.erase(it);
          break;
        }
      }
      p.kept.push_back({key, handles, now});
    }
  }
  for (const auto& h : closing) close_handles(h);
}

void drop_warm_connections() {
  std::vector<Kept> closing;
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    closing.swap(p.kept);
  }
  for (const auto& k : closing) close_handles(k.handles);
}

void set_warm_idle_limit(std::chrono::milliseconds limit) {
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    p.limit = limit;
  }
  // Runs after the lock is released, because dropping locks the same non-recursive mutex. A lower
  // limit above zero takes effect at the next take or keep.
  if (limit.count() <= 0) drop_warm_connections();
}

std::chrono::milliseconds warm_idle_limit() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return p.limit;
}

}  // namespace zephra
