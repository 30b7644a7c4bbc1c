#pragma once
// The page's only door into the program: seven operations, every failure
// turned into a short Portuguese text, and one write at a time. Independent
// of the window toolkit: the window and the CLI both drive it.
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/engine.h"
#include "core/json.h"

namespace zephra::app {

inline constexpr std::string_view APPLY_BUSY_TEXT = "Uma configuração já está em andamento. Aguarde a conclusão.";
inline constexpr std::string_view SWITCH_BUSY_TEXT = "Outra alteração já está em andamento. Aguarde.";
inline constexpr std::string_view LINK_UNAVAILABLE_TEXT = "Link indisponível.";
inline constexpr std::string_view BROWSER_FAILED_TEXT = "Não foi possível abrir o navegador.";
inline constexpr std::string_view FOLDER_FAILED_TEXT = "Não foi possível abrir a pasta.";

// Link name → URL, in this order.
extern const std::array<std::pair<std::string_view, std::string_view>, 2> PUBLIC_LINKS;

// The seven operations in the order the page sees them, then the ones that
// let the user see, test and undo what the program changed.
inline constexpr std::array<std::string_view, 12> BRIDGE_OPERATIONS = {
    "validate_key",    "apply_connection", "get_connection_status", "switch_connection_mode",
    "open_link",       "minimize_window",  "close_window",          "test_connection",
    "list_backups",    "diff_backup",      "restore_backup",        "open_backup_folder"};

// The window the bridge serves. The window's implementation decides which
// thread really acts (GTK work always happens on the main thread).
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void minimize() = 0;
  virtual void destroy() = 0;
};

// A short stable code for a failure, beside its text (`text` is what
// _safe_error gave): the FailureCode a failure carries, else by kind.
std::string _failure_code(const std::exception_ptr& failure, std::string_view text);

// The failure form every operation answers: {"ok": false, "error": text,
// "code", "title", "cause", "next_step", "retry"} (failure_kind of `code`;
// "cause" and "next_step" are null when the kind has none).
Json failure_result(std::string_view text, std::string_view code);

// Gives each backup of a list (`list_backups`'s "backups") a "short_id": a
// few letters and digits, the same for the same backup in every listing,
// which `restore_backup` and `diff_backup` take in place of the full name.
void add_short_ids(Json& backups);

// A lock that is only ever tried, never waited for; free when created.
class OperationLock {
 public:
  bool try_acquire() { return !held_.exchange(true, std::memory_order_acq_rel); }
  void release() { held_.store(false, std::memory_order_release); }
  bool is_held() const { return held_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> held_{false};
};

class ZephraBridge {
 public:
  explicit ZephraBridge(Engine engine, WindowControl* window = nullptr);

  Json validate_key(const std::string& api_key, const std::string& tool = "codex");
  Json apply_connection(const std::string& tool, const std::string& api_key, const std::string& model_id);
  Json get_connection_status(const std::string& tool);
  Json switch_connection_mode(const std::string& tool, const std::string& mode);
  Json open_link(const std::string& destination);
  // No lock: they only read. {"ok": true, "test": ...}, {"ok": true,
  // "folder", "backups"}, {"ok": true, "diff": ...}.
  Json test_connection(const std::string& tool);
  Json list_backups(const std::string& tool);
  Json diff_backup(const std::string& tool, const std::string& id);
  // A writing operation: takes the lock like a switch. {"ok": true, "details"}.
  Json restore_backup(const std::string& tool, const std::string& id);
  // {"ok": true|false}: the tool's folder in the file manager.
  Json open_backup_folder(const std::string& tool);
  void minimize_window();
  void close_window();

  // Why `tool` cannot be connected on this system, or nothing.
  std::optional<std::string> unavailable_reason(const std::string& tool) const;

  // The window's closing event (any way of closing: keys, taskbar, our own
  // close). True = the window may close. Once it answers true the lock stays
  // held for good, so no write can start while the program ends.
  bool request_close();
  bool is_busy() const { return _operation.is_held(); }

  // A page call by name with its positional arguments as a JSON array.
  // Non-text arguments count as empty text and missing ones as absent, so a
  // malformed call gets an ordinary refusal. Window operations answer null.
  Json call(std::string_view operation, const Json& arguments);

  // Window operations must run on the toolkit's thread; the others may not.
  static bool is_window_operation(std::string_view operation);

 private:
  // `id` as given when it is a backup's full name, else the backup whose short id it is.
  std::string full_backup_id(const std::string& tool, const std::string& id);

  Engine engine_;
  WindowControl* _window;
  OperationLock _operation;
};

}  // namespace zephra::app
