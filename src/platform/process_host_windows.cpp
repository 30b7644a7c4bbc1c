/*
 * Starts programs through CreateProcessW and opens shell apps through ShellExecuteW. run_captured
 * resolves the program, quotes the command line, creates the child suspended, puts it in a job,
 * and lets two threads drain its outputs while the caller waits for the process. Handles are owned
 * by Handle objects, so an exception on the way closes them, and closing the job ends what still
 * runs in it. The process-table functions only throw.
 */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <system_error>

#include "platform/process_host.h"
#include "platform/wide.h"
#include "platform/shell_com_windows.h"

namespace zephra::platform {
namespace fs = std::filesystem;

namespace {

// GetLastError() is overwritten by later calls on the same thread, so this belongs directly after
// the call that failed.
[[noreturn]] void throw_last_error(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// Owns one handle. Both null and INVALID_HANDLE_VALUE count as empty, because CreateFileW reports
// failure with the latter and other calls with null.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  // Lets an API call write the handle in place. Nothing held before is closed, so use it only on
  // an empty object.
  HANDLE* out() { return &h_; }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// One argument quoted for CommandLineToArgvW / the C runtime's parser.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line.push_back(L' ');
  // An empty argument goes on to the quoted form; without quotes it would vanish from the child's
  // argument list.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // One backslash followed by a quote becomes three backslashes and the quote: two stand for
      // the backslash and the third escapes the quote.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      // Backslashes before an ordinary character are literal and stay as they are.
      line.append(backslashes, L'\\');
    }
    line.push_back(arg[i]);
  }
  line.push_back(L'"');
}

bool is_file(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A bare program name is taken from the system folder (and Windows
// PowerShell's folder) first, then from PATH; the current folder, which
// CreateProcessW would otherwise search, is never looked at.
std::wstring resolve_program(const std::wstring& name) {
  // A name with a separator or a drive colon is already a path and is not searched for.
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  wchar_t system_dir[MAX_PATH];
  UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
  // On success the length leaves out the null; when the buffer is too small it is the size needed,
  // so a value from MAX_PATH up means there is nothing usable in it.
  if (length > 0 && length < MAX_PATH) {
    const std::wstring system(system_dir, length);
    for (const std::wstring& candidate : {system + L"\\" + name, system + L"\\WindowsPowerShell\\v1.0\\" + name})
      if (is_file(candidate)) return candidate;
  }
  DWORD path_length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (path_length > 0) {
    std::wstring path(path_length, L'\0');
    // The first call counted the terminating null and this one does not, so the resize drops it
    // from the string.
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), path_length));
    wchar_t found[MAX_PATH];
    DWORD n = SearchPathW(path.c_str(), name.c_str(), nullptr, MAX_PATH, found, nullptr);
    if (n > 0 && n < MAX_PATH) return std::wstring(found, n);
  }
  throw std::system_error(ERROR_FILE_NOT_FOUND, std::system_category(), "cannot find program");
}

struct PipeReader {
  HANDLE pipe;
  std::string data;
};

// Thread body that drains one pipe until its last write end is closed. The PipeReader must outlive
// the thread, and its data may be read only after the thread has ended.
DWORD WINAPI read_pipe(LPVOID parameter) {
  auto* reader = static_cast<PipeReader*>(parameter);
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(reader->pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) reader->data.append(buffer, n);
  return 0;
}

}  // namespace

ChildOutput run_captured(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  if (args.empty()) throw std::system_error(ERROR_INVALID_PARAMETER, std::system_category(), "no program to run");
  const std::wstring program = resolve_program(widen(args.front()));
  std::wstring command_line;
  // The resolved path, not the name given, becomes the child's first argument.
  append_quoted(command_line, program);
  for (size_t i = 1; i < args.size(); ++i) append_quoted(command_line, widen(args[i]));

  // Makes both ends of the pipes inheritable. The read ends lose that again below, while the write
  // ends must keep it to be accepted in the handle list.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  if (!CreatePipe(out_read.out(), out_write.out(), &inherit, 0)) throw_last_error("CreatePipe");
  if (!CreatePipe(err_read.out(), err_write.out(), &inherit, 0)) throw_last_error("CreatePipe");
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (null_in.get() == INVALID_HANDLE_VALUE) throw_last_error("CreateFileW NUL");

  // Only the three standard handles are handed to the child.
  HANDLE inherited[3] = {null_in.get(), out_write.get(), err_write.get()};
  SIZE_T attribute_size = 0;
  // This call is expected to fail; it only reports how large the attribute list must be.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
  std::string attribute_buffer(attribute_size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size))
    throw_last_error("InitializeProcThreadAttributeList");
  // Declared after the buffer and the `inherited` array, so it is destroyed before them: the list
  // refers to both until it is deleted.
  struct AttributeListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeListGuard() { DeleteProcThreadAttributeList(list); }
  } attribute_guard{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                 nullptr, nullptr))
    throw_last_error("UpdateProcThreadAttribute");

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = attributes;

  // A job holds the child and whatever it starts, so a time-out ends them all.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job.get() == nullptr) throw_last_error("CreateJobObjectW");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // When the job's last handle closes, its processes are ended, so an exception thrown after the
  // assignment below leaves no child running.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring mutable_line = command_line;
  if (!CreateProcessW(program.c_str(), mutable_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &startup.StartupInfo, &process))
    throw_last_error("CreateProcessW");
  Handle process_handle(process.hProcess), thread_handle(process.hThread);
  // The child is still suspended here, so it cannot start anything outside the job first. If the
  // assignment fails, a time-out falls back to ending the child alone.
  const bool in_job = AssignProcessToJobObject(job.get(), process_handle.get()) != FALSE;
  ResumeThread(thread_handle.get());
  // Our copies of the write ends must go, or the reader threads would not see the end of the
  // pipes.
  out_write.reset();
  err_write.reset();
  null_in.reset();

  PipeReader out_reader{out_read.get(), {}}, err_reader{err_read.get(), {}};
  // Each output has its own thread: reading them one after the other could leave the child blocked
  // on the full pipe while we wait on the empty one.
  Handle out_thread(CreateThread(nullptr, 0, read_pipe, &out_reader, 0, nullptr));
  Handle err_thread(CreateThread(nullptr, 0, read_pipe, &err_reader, 0, nullptr));
  if (out_thread.get() == nullptr || err_thread.get() == nullptr) {
    // The reader threads point at local variables, so a thread that did start must finish before
    // the exception unwinds this frame.
    TerminateJobObject(job.get(), 1);
    if (out_thread.get() != nullptr) WaitForSingleObject(out_thread.get(), INFINITE);
    if (err_thread.get() != nullptr) WaitForSingleObject(err_thread.get(), INFINITE);
    throw_last_error("CreateThread");
  }

  // A zero or negative limit only checks whether the child has already ended.
  const DWORD wait_ms = limit.count() <= 0 ? 0 : static_cast<DWORD>(limit.count());
  const DWORD waited = WaitForSingleObject(process_handle.get(), wait_ms);
  // Whatever the child left running is ended; that also closes the pipes.
  if (!in_job && waited != WAIT_OBJECT_0) TerminateProcess(process_handle.get(), 1);
  TerminateJobObject(job.get(), 1);
  // Both readers must be done before their data is moved out below.
  WaitForSingleObject(out_thread.get(), INFINITE);
  WaitForSingleObject(err_thread.get(), INFINITE);
  if (waited != WAIT_OBJECT_0) {
    WaitForSingleObject(process_handle.get(), INFINITE);
    throw ChildTimeoutError("the child process " + args.front() + " passed its time limit and was ended");
  }
  DWORD code = 0;
  // A child that ended by itself keeps its own code, as the job was terminated after that. Codes
  // above 2147483647 turn negative in the int.
  GetExitCodeProcess(process_handle.get(), &code);
  ChildOutput result;
  result.exit_status = static_cast<int>(code);
  result.out = std::move(out_reader.data);
  result.err = std::move(err_reader.data);
  return result;
}

void start_program(const fs::path& executable) {
  const std::wstring program = executable.wstring();
  std::wstring command_line;
  append_quoted(command_line, program);
  const std::wstring folder = executable.parent_path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The app outlives us: it gets no standard handles of ours, so a caller
  // reading our output through a pipe is not kept waiting until it ends.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nullptr;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, folder.empty() ? nullptr : folder.c_str(),
                      &startup, &process))
    throw_last_error("CreateProcessW");
  // Closing the handles only gives up our access; the program runs on.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void open_shell_app(const std::string& app_user_model_id) {
  const std::wstring target = L"shell:AppsFolder\\" + widen(app_user_model_id);
  ShellComScope com;
  HINSTANCE result = ShellExecuteW(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns a number dressed as a handle: above 32 means success, the rest are
  // errors.
  if (reinterpret_cast<INT_PTR>(result) <= 32) {
    DWORD error = GetLastError();
    // An error of 0 would read as success in the exception, so ERROR_FILE_NOT_FOUND takes its
    // place.
    throw std::system_error(error != 0 ? static_cast<int>(error) : ERROR_FILE_NOT_FOUND, std::system_category(),
                            "ShellExecuteW");
  }
}

// Windows answers these through PowerShell and taskkill.exe instead.
std::vector<ProcessEntry> list_user_processes() {
  throw std::system_error(ERROR_NOT_SUPPORTED, std::system_category(), "process table");
}

void end_tree_politely(long long) {
  throw std::system_error(ERROR_NOT_SUPPORTED, std::system_category(), "process table");
}

void end_one_forcibly(long long, const std::string&) {
  throw std::system_error(ERROR_NOT_SUPPORTED, std::system_category(), "process table");
}

}  // namespace zephra::platform
