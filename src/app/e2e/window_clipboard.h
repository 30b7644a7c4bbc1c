#pragma once
// The X clipboard as xterm and most X tools hold it: text offered only as
// UTF8_STRING (no "text/plain" type), served from a thread of the test until
// this goes away. libX11 is loaded when used, so the tests link nothing more.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace zephra::e2e {

class Utf8OnlyClipboard {
 public:
  // Takes the CLIPBOARD selection of `display` (":99") with `text`. Throws
  // std::runtime_error when the display or libX11 cannot be reached.
  Utf8OnlyClipboard(const std::string& display, std::string text);
  ~Utf8OnlyClipboard();
  Utf8OnlyClipboard(const Utf8OnlyClipboard&) = delete;
  Utf8OnlyClipboard& operator=(const Utf8OnlyClipboard&) = delete;

  // How many times a client asked for the text itself.
  int served() const { return served_.load(); }

 private:
  void serve();
  struct X;
  std::unique_ptr<X> x_;
  std::string text_;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

}  // namespace zephra::e2e
