// The browser seam on Win32 (ShellExecuteW "open"). Nothing is opened for
// real: in the throwaway Wine prefix the https and http associations are
// pointed at the helper child program, which records the URL it was given.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser.h"
#include "platform/env.h"
#include "testing/test_env.h"
#include "wine_host.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets HKCR\<scheme>\shell\open\command to `command` for the scope's lifetime.
class ScopedAssociation {
 public:
  // Takes the key's default value as the old command, then overwrites it. ok() stays false if the
  // key can't be created or the value can't be written, so a test must check ok() before it opens
  // a URL; otherwise the URL could reach whatever handler was registered before.
  ScopedAssociation(const std::wstring& scheme, const std::wstring& command)
      : path_(scheme + L"\\shell\\open\\command") {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path_.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return;
    wchar_t old[2048];
    // Sizes here are bytes, not characters: the query takes the buffer's byte size and returns the
    // stored byte count.
    DWORD size = sizeof old;
    DWORD type = 0;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // The stored size may include the terminator. "abc" kept as 8 bytes gives 4 characters, and
      // the loop drops the trailing null so that the destructor can add exactly one again.
      saved_ = std::wstring(old, size / sizeof(wchar_t));
      while (!saved_->empty() && saved_->back() == L'\0') saved_->pop_back();
      // Kept because a REG_EXPAND_SZ command written back as REG_SZ would no longer have its
      // %VARIABLES% expanded.
      saved_type_ = type;
    }
    ok_ = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~ScopedAssociation() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path_.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    // An empty optional means no string value was read, so the default value is removed instead of
    // being written back as an empty command.
    if (saved_)
      RegSetValueExW(key, nullptr, 0, saved_type_, reinterpret_cast<const BYTE*>(saved_->c_str()),
                     static_cast<DWORD>((saved_->size() + 1) * sizeof(wchar_t)));
    else
      RegDeleteValueW(key, nullptr);
    RegCloseKey(key);
  }
  bool ok() const { return ok_; }

 private:
  std::wstring path_;
  std::optional<std::wstring> saved_;
  DWORD saved_type_ = REG_SZ;
  bool ok_ = false;
};

// The handler runs as a separate process, so its record shows up some time after open_url returns.
// Polls up to 200 times, 100 ms apart, about 20 seconds; on timeout the result is empty and the
// caller's comparison fails.
std::vector<std::string> wait_for_record(const fs::path& file) {
  for (int i = 0; i < 200; ++i) {
    std::error_code ec;
    // The child creates the file before it writes to it, so existence alone is not enough.
    if (fs::exists(file, ec) && fs::file_size(file, ec) > 0) break;
    std::this_thread::sleep_for(100ms);
  }
  std::vector<std::string> lines;
  std::error_code ec;
  if (!fs::exists(file, ec)) return lines;
  std::string text = testing::read_bytes(file), line;
  // Only text ended by a newline counts as a line. The child writes one line per argument, so a
  // URL split on its way would give more than one entry.
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return lines;
}

// Needs no throwaway prefix, because a refused URL never gets as far as a handler. The near misses
// matter too: a scheme without its colon, and a good address behind a leading space.
TEST(BrowserTest, OnlyHttpAndHttpsAreHandedOver) {
  // Refused before the shell is asked: no program could start from these.
  for (const char* url : {"", "file:///C:/windows/system32/cmd.exe", "C:\\windows\\system32\\cmd.exe",
                          "cmd.exe", "javascript:alert(1)", "HTTPS//zephraondara.com.br", "ftp://example.com/",
                          "shell:AppsFolder\\x!y", " https://zephraondara.com.br/"}) {
    EXPECT_FALSE(platform::open_url(url)) << url;
  }
}

class BrowserShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wintest::in_throwaway_prefix())
      GTEST_SKIP() << "replaces the machine's http/https associations: runs only in the throwaway Wine prefix "
                      "of scripts/test-windows.sh";
    // Built only after the skip check, which is why the member is optional. The child inherits the
    // variable set below and appends its arguments to that file.
    user.emplace();
    record = user->root() / "opened.txt";
    user->env().set("ZEPHRA_WINTEST_RECORD", platform::path_to_utf8(record));
  }
  // The quotes around %1 keep the URL a single argument for the child.
  std::wstring recorder() const { return L"\"" + wintest::child_program().wstring() + L"\" record \"%1\""; }

  std::optional<testing::TempUser> user;
  fs::path record;
};

TEST_F(BrowserShellTest, HttpsUrlGoesToTheRegisteredHandlerWhole) {
  ScopedAssociation https(L"https", recorder());
  ASSERT_TRUE(https.ok());
  // The literal is split after \xAD because the "c" that follows is a hex digit and would be read
  // as part of the escape.
  const std::string url = "https://zephraondara.com.br/docs/?q=a%20b&lang=pt-BR#in\xC3\xAD" "cio";
  EXPECT_TRUE(platform::open_url(url));
  EXPECT_EQ(wait_for_record(record), std::vector<std::string>{url});
}

TEST_F(BrowserShellTest, HttpUrlGoesToItsHandlerToo) {
  ScopedAssociation http(L"http", recorder());
  ASSERT_TRUE(http.ok());
  EXPECT_TRUE(platform::open_url("http://127.0.0.1:9/site"));
  EXPECT_EQ(wait_for_record(record), std::vector<std::string>{"http://127.0.0.1:9/site"});
}

// COM state belongs to a thread, so the case runs on a fresh worker whose apartment it controls.
TEST_F(BrowserShellTest, WorksOnAThreadAlreadyInTheMultiThreadedApartment) {
  ScopedAssociation https(L"https", recorder());
  ASSERT_TRUE(https.ok());
  bool opened = false;
  HRESULT after = E_FAIL;
  std::thread worker([&] {
    const HRESULT before = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    opened = platform::open_url("https://zephraondara.com.br/");
    // Still in its own apartment: the call neither changed nor ended it.
    after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE counts as success and also needs its own CoUninitialize, so both calls are balanced
    // separately.
    if (SUCCEEDED(after)) CoUninitialize();
    if (SUCCEEDED(before)) CoUninitialize();
  });
  worker.join();
  EXPECT_TRUE(opened);
  // S_FALSE means COM was already initialised on this thread in the same mode. S_OK would show
  // that open_url had ended the apartment, RPC_E_CHANGED_MODE that it had left another kind.
  EXPECT_EQ(after, S_FALSE);
  EXPECT_EQ(wait_for_record(record), std::vector<std::string>{"https://zephraondara.com.br/"});
}

// The association itself is valid and only the program is missing, so the false result has to come
// from the failed launch, not from the scheme check.
TEST_F(BrowserShellTest, AHandlerThatCannotStartIsReportedAsNotOpened) {
  ScopedAssociation https(L"https", L"\"C:\\zephra\\no-such-browser.exe\" \"%1\"");
  ASSERT_TRUE(https.ok());
  EXPECT_FALSE(platform::open_url("https://zephraondara.com.br/"));
}

}  // namespace
}  // namespace zephra
