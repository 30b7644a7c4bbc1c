/*
 * Turns each browser action into one blocking HTTP request to a WebDriver server on this machine.
 * The public methods build a path and a JSON body, and request() sends them, throws on failure and
 * unwraps the answer. new_session() must come before the page methods, because they put the stored
 * session id in their paths. wait_until() and screenshot_png() are built on execute().
 */
#include "app/e2e/webdriver.h"

#include <curl/curl.h>

#include <stdexcept>
#include <thread>

namespace zephra::e2e {
namespace {

// The driver returns an element as an object with this fixed key; find() takes the reference from
// under it, and click(), send_keys() and the like put that reference in their paths.
constexpr const char* ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

// libcurl may deliver one answer in several pieces, so each is appended. Returning anything but
// the full byte count would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

std::string base64_decode(const std::string& in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // bits is the number of collected bits beyond one full byte, so it starts at -8 and a byte is
  // ready once it reaches 0. For "TWFu", T gives -2, then W gives 4: the value is 19 * 64 + 22 =
  // 1238, and 1238 >> 4 is 77, "M". bits drops to -4 and the four spare bits wait for the next
  // character.
  int value = 0, bits = -8;
  for (char c : in) {
    auto pos = chars.find(c);
    if (pos == std::string::npos) continue;  // padding, line breaks
    value = (value << 6) + static_cast<int>(pos);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

}  // namespace

WebDriver::WebDriver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

// Deleting the session can throw, for instance when the driver has already gone, and an exception
// leaving a destructor would end the program.
WebDriver::~WebDriver() {
  try {
    if (!session_.empty()) delete_session();
  } catch (...) {
  }
}

Json WebDriver::request(const std::string& method, const std::string& path, const Json& body) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init");
  std::string url = base_ + path, answer, payload = body.is_null() ? std::string() : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // loopback only, whatever the environment says
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  // Caps the whole transfer at three minutes, so a driver that never answers ends in an exception
  // instead of a hang.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 180L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (method == "POST") {
    // libcurl keeps only the pointer, so payload has to live until the transfer is done.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("webdriver: ") + curl_easy_strerror(rc) + " " + path);
  // Parsing without exceptions yields a discarded value for malformed text, so the error below can
  // show the raw answer with its status. An empty answer becomes null and is no error by itself.
  Json parsed = answer.empty() ? Json(nullptr) : Json::parse(answer, nullptr, false);
  if (status >= 400 || parsed.is_discarded())
    throw std::runtime_error("webdriver " + method + " " + path + " -> " + std::to_string(status) + ": " + answer);
  // WebDriver wraps results as {"value": ...}; callers get the inner part, which is why
  // new_session() finds sessionId at the top level.
  return parsed.is_object() && parsed.contains("value") ? parsed["value"] : parsed;
}

void WebDriver::wait_ready(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Until the driver listens, the connection is refused and request() throws. That counts as
    // "not ready yet", the same as a false ready flag, until the deadline passes.
    try {
      Json status = request("GET", "/status");
      if (status.value("ready", false)) return;
    } catch (...) {
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("WebKitWebDriver did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void WebDriver::new_session(const Json& always_match) {
  Json answer = request("POST", "/session", Json{{"capabilities", {{"alwaysMatch", always_match}}}});
  session_ = answer.at("sessionId").get<std::string>();
}

void WebDriver::delete_session() {
  if (session_.empty()) return;
  std::string id = session_;
  // Cleared before the request, so if the DELETE fails the destructor does not try it again.
  session_.clear();
  request("DELETE", "/session/" + id);
}

Json WebDriver::execute(const std::string& script, const Json& args) {
  return request("POST", "/session/" + session_ + "/execute/sync", Json{{"script", script}, {"args", args}});
}

Json WebDriver::execute_async(const std::string& script, const Json& args) {
  return request("POST", "/session/" + session_ + "/execute/async", Json{{"script", script}, {"args", args}});
}

// Without a match the driver answers with an error status, so this throws instead of returning an
// empty reference. Wait for elements that appear late before looking them up.
std::string WebDriver::find(const std::string& css) {
  Json answer = request("POST", "/session/" + session_ + "/element", Json{{"using", "css selector"}, {"value", css}});
  return answer.at(ELEMENT_KEY).get<std::string>();
}

void WebDriver::click(const std::string& element) {
  request("POST", "/session/" + session_ + "/element/" + element + "/click", Json::object());
}

void WebDriver::send_keys(const std::string& element, const std::string& text) {
  request("POST", "/session/" + session_ + "/element/" + element + "/value", Json{{"text", text}});
}

void WebDriver::clear(const std::string& element) {
  request("POST", "/session/" + session_ + "/element/" + element + "/clear", Json::object());
}

std::string WebDriver::text(const std::string& element) {
  return request("GET", "/session/" + session_ + "/element/" + element + "/text").get<std::string>();
}

std::string WebDriver::screenshot_png() {
  // WebKitGTK takes the snapshot at the page's next paint; an idle page under
  // Xvfb never paints again and the request would hang. A 1-pixel, nearly
  // invisible element that changes every frame for a moment gives it paints.
  execute(
      "const d = document.createElement('div');"
      "d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';"
      "document.body.append(d); let n = 0; const t = Date.now();"
      "(function f() { d.style.background = (n++ % 2) ? 'rgba(8,9,10,0.01)' : 'rgba(8,9,10,0.02)';"
      "  if (Date.now() - t < 3000) requestAnimationFrame(f); else d.remove(); })();");
  // The script above returns at once while its frames go on for 3 seconds, so this request arrives
  // while the page is still painting.
  return base64_decode(request("GET", "/session/" + session_ + "/screenshot").get<std::string>());
}

void WebDriver::set_script_timeout(std::chrono::milliseconds limit) {
  request("POST", "/session/" + session_ + "/timeouts", Json{{"script", limit.count()}});
}

void WebDriver::set_window_size(int width, int height) {
  request("POST", "/session/" + session_ + "/window/rect", Json{{"width", width}, {"height", height}});
}

Json WebDriver::wait_until(const std::string& condition, const std::string& what, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Json last;
  for (;;) {
    last = execute(condition);
    // Only null, false and an empty string mean "not yet". Unlike in JavaScript, 0 counts as done,
    // so a condition on a count must compare it, as in "length > 0".
    bool truthy = !(last.is_null() || (last.is_boolean() && !last.get<bool>()) ||
                    (last.is_string() && last.get<std::string>().empty()));
    if (truthy) return last;
    // Checked after the script has run, so the condition is tried at least once even with a zero
    // limit.
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("timed out waiting for " + what + " (last: " + last.dump() + ")");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace zephra::e2e
