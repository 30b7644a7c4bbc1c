#pragma once
// A small W3C WebDriver client over loopback HTTP (libcurl), enough to drive
// the window through WebKitWebDriver.
#include <chrono>
#include <functional>
#include <string>

#include "core/json.h"

namespace zephra::e2e {

class WebDriver {
 public:
  explicit WebDriver(int port);
  ~WebDriver();

  // Waits for the driver to answer /status.
  void wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void new_session(const Json& always_match);
  void delete_session();

  Json execute(const std::string& script, const Json& args = Json::array());
  // The script gets a callback as its last argument (arguments[arguments.length-1]).
  Json execute_async(const std::string& script, const Json& args = Json::array());
  std::string find(const std::string& css);  // element reference
  void click(const std::string& element);
  void send_keys(const std::string& element, const std::string& text);
  void clear(const std::string& element);
  std::string text(const std::string& element);
  std::string screenshot_png();
  void set_script_timeout(std::chrono::milliseconds limit);
  void set_window_size(int width, int height);

  // Polls `condition` (a script returning a value; truthy = done) until it
  // holds; returns its last value. Throws with `what` on time-out.
  Json wait_until(const std::string& condition, const std::string& what,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  Json request(const std::string& method, const std::string& path, const Json& body = nullptr);
  std::string base_;
  std::string session_;
};

}  // namespace zephra::e2e
