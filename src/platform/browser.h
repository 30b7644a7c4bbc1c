#pragma once
// Opens a public web page in the user's default browser.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zephra::platform {

struct BrowserRequest {
  std::string url;
  // The browser's environment as NAME=VALUE entries; nothing = this process's
  // own. The demo passes the user's real environment so the browser does not
  // start inside the demo's sandbox folder.
  std::optional<std::vector<std::string>> environment;
  // POSIX: how long to wait for xdg-open's verdict before taking a still
  // running opener as success (some openers stay until the browser exits).
  std::chrono::milliseconds verdict_wait{10000};
};

// True when the system reports that it opened the page, false when it reports
// that it did not. Throws std::system_error when the request cannot be made at
// all (no opener program). Only http and https URLs are handed over; any other
// text gives false without starting anything.
bool open_url(const BrowserRequest& request);
bool open_url(const std::string& url);

}  // namespace zephra::platform
