#include "platform/stop_request.h"

#include <windows.h>

#include <iostream>
#include <string>
#include <thread>

namespace zephra::platform {
namespace {

HANDLE stop_event() {
  static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI on_console_event(DWORD) {
  ::SetEvent(stop_event());
  return TRUE;
}

}  // namespace

void prepare_stop_request() {
  stop_event();
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
  // A caller without a console (a test driver) writes "stop" or closes the pipe.
  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line))
      if (line == "stop") break;
    ::SetEvent(stop_event());
  }).detach();
}

void wait_for_stop_request() { ::WaitForSingleObject(stop_event(), INFINITE); }

}  // namespace zephra::platform
