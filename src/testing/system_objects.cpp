/*
 * Makes real processes, symbolic links and a free port for tests, with one implementation for
 * Windows and one for POSIX chosen at compile time. Windows processes come from start_command,
 * which runs the system's cmd.exe; POSIX ones are forked children. Each branch also defines a
 * Sockets type with the same member names, which lets unused_loopback_port be written once for
 * both.
 */
#include "testing/system_objects.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "testing/wine.h"

namespace zephra::testing {
namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// Must be called straight after the failing call, since another Windows call in between may
// overwrite the last error.
[[noreturn]] void throw_last(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// Starts the system's command interpreter with `arguments`, without a window.
PROCESS_INFORMATION start_command(const wchar_t* arguments, DWORD flags) {
  wchar_t system[MAX_PATH];
  // Returns the length without the final null, 0 on failure, or the size needed when the buffer is
  // too small; both bad cases are refused.
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) throw_last("GetSystemDirectoryW");
  const std::wstring program = std::wstring(system) + L"\\cmd.exe";
  // CreateProcessW may write into its command line, so it gets a mutable string and not a literal.
  // The program is passed by full path, so no search of the current folder or PATH takes place.
  std::wstring line = L"cmd.exe " + std::wstring(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags | CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info))
    throw_last("CreateProcessW");
  // Only the process handle is needed further on; the caller owns it and must close it.
  CloseHandle(info.hThread);
  return info;
}

}  // namespace

unsigned long ended_process_id() {
  PROCESS_INFORMATION info = start_command(L"/d /c exit 0", 0);
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);  // the id is free once its last handle is closed
  return info.dwProcessId;
}

RunningProcess::RunningProcess() {
  // Suspended: it never runs a line, and only TerminateProcess ends it.
  PROCESS_INFORMATION info = start_command(L"/d /c exit 0", CREATE_SUSPENDED);
  id_ = info.dwProcessId;
  // Keeping the handle open also keeps the id from being given to another process while this
  // object lives.
  handle_ = info.hProcess;
}

RunningProcess::~RunningProcess() {
  TerminateProcess(static_cast<HANDLE>(handle_), 1);
  // TerminateProcess only starts the ending, so this waits for it, for at most five seconds.
  WaitForSingleObject(static_cast<HANDLE>(handle_), 5000);
  CloseHandle(static_cast<HANDLE>(handle_));
}

std::string make_symlink(const fs::path& target, const fs::path& link) {
  if (running_under_wine()) return "Wine 8's CreateSymbolicLinkW reports success but makes no link";
  std::error_code ec;
  // A relative target is resolved from the link's folder, not the current one: target "b" for link
  // "/x/a" is looked up as "/x/b". This path serves only the folder check; the link stores
  // `target` as given.
  const fs::path absolute_target = target.is_absolute() ? target : link.parent_path() / target;
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Windows fixes the kind of link, file or folder, when it is made. A target that does not exist
  // yet gets a file link.
  if (fs::is_directory(absolute_target, ec)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
    const DWORD error = GetLastError();
    if (error == ERROR_PRIVILEGE_NOT_HELD)
      return "symbolic links need Developer Mode or an administrator on Windows, and this account has neither";
    throw std::system_error(static_cast<int>(error), std::system_category(), "CreateSymbolicLinkW");
  }
  // Reported success is checked on the link itself, whose attributes must show a reparse point.
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return "this system reported a symbolic link made but has none";
  return "";
}

namespace {

// The socket library is started for one use.
struct Sockets {
  Sockets() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  }
  ~Sockets() { WSACleanup(); }
  using Socket = SOCKET;
  using Length = int;
  static bool valid(Socket s) { return s != INVALID_SOCKET; }
  static void close(Socket s) { ::closesocket(s); }
};

}  // namespace

#else

// waitpid reaps the child; until then it would remain as a zombie and its id would still be taken.
unsigned long ended_process_id() {
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  // _exit skips exit handlers and the flushing of buffers copied from the test process, which
  // could otherwise print its output twice.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<unsigned long>(child);
}

RunningProcess::RunningProcess() {
  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    // pause returns after a handled signal, so the loop puts the child back to sleep. It also
    // keeps the child from returning into the test's code.
    for (;;) ::pause();
  }
  id_ = static_cast<unsigned long>(child);
}

RunningProcess::~RunningProcess() {
  ::kill(static_cast<pid_t>(id_), SIGKILL);
  int status = 0;
  ::waitpid(static_cast<pid_t>(id_), &status, 0);
}

std::string make_symlink(const fs::path& target, const fs::path& link) {
  // This overload throws on failure, so here a refusal arrives as an exception and not as a reason
  // to skip.
  fs::create_symlink(target, link);
  return "";
}

namespace {

struct Sockets {
  using Socket = int;
  using Length = socklen_t;
  static bool valid(Socket s) { return s >= 0; }
  static void close(Socket s) { ::close(s); }
};

}  // namespace

#endif

// The port in `address` stays 0, which makes bind choose a free one, and getsockname reads back
// the choice. Nothing reserves the port after the close, so another process may take it later.
int unused_loopback_port() {
  [[maybe_unused]] const Sockets sockets;  // Windows: the socket library, for this use
  const Sockets::Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (!Sockets::valid(s)) throw std::runtime_error("no socket could be made");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Sockets::Length length = sizeof address;
  const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // Closed before the result is checked, so the socket is released on the failing path too.
  Sockets::close(s);
  if (!ok) throw std::runtime_error("no loopback port could be bound");
  return ntohs(address.sin_port);
}

}  // namespace zephra::testing
