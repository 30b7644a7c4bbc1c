#pragma once
// Child processes and the process table, as Claude Desktop control needs them.
//
// run_captured, start_program and open_shell_app exist on every platform.
// The process-table functions (list_user_processes, end_tree_politely,
// end_one_forcibly) are the POSIX stand-in for what Windows answers through
// PowerShell and taskkill; on Windows they fail as not supported.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zephra::platform {

// A child ran past its time limit; it has been ended.
class ChildTimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChildOutput {
  int exit_status = 0;
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
};

// Runs args[0] with the remaining arguments (no shell, no console window,
// empty standard input), capturing both outputs. Past `limit` the child is
// killed and ChildTimeoutError is thrown. A program that cannot be started is
// a std::system_error. A bare program name is looked up in the system folders
// and PATH, never in the current folder.
ChildOutput run_captured(const std::vector<std::string>& args, std::chrono::milliseconds limit);

// Starts `executable` without arguments, in its own folder, without a console
// window and without waiting for it. Failure to start: std::system_error.
void start_program(const std::filesystem::path& executable);

// Asks the shell to open "shell:AppsFolder\<app_user_model_id>" with its
// default action. Windows only; elsewhere std::system_error (not supported).
void open_shell_app(const std::string& app_user_model_id);

// One process of the current user whose executable path could be read.
struct ProcessEntry {
  long long pid = 0;
  long long parent = 0;
  std::string executable;                   // full path of the image
  std::string started;                      // start time, only compared for equality
  std::optional<std::string> command_line;  // arguments joined by spaces; nothing when unreadable
};

std::vector<ProcessEntry> list_user_processes();

// Asks `pid` and all its descendants to close (SIGTERM). Processes already
// gone are skipped silently.
void end_tree_politely(long long pid);

// Ends the single process `pid` at once (SIGKILL), but only while it is still
// the process that started at `started`; its children are left alone.
void end_one_forcibly(long long pid, const std::string& started);

}  // namespace zephra::platform
