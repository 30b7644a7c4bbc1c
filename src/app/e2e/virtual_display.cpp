/*
 * Starts an Xvfb child and learns over a pipe which display it took. The constructor hands the
 * write end to the child, reads the number from the other end and keeps it as the name that
 * clients connect to. It returns only once that number is complete, and throws otherwise.
 */
#include "app/e2e/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace zephra::e2e {

VirtualDisplay::VirtualDisplay(int width, int height) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // -displayfd: Xvfb picks a free display number and writes it to fd 3.
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
      environment_with({}), std::nullopt, fds[1]);
  ::close(fds[1]);
  std::string number;
  // Waits up to 200 polls of 100 ms, about 20 seconds of silence. The newline ends the number
  // because a read may bring only part of it: "4" and then "2\n" gives ":42". End of file stops
  // the wait early.
  for (int waited = 0; waited < 200 && number.find('\n') == std::string::npos; ++waited) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buffer[32];
      ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not report a display");
  name_ = ":" + number.substr(0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() = default;  // the child stops by its PID

}  // namespace zephra::e2e
