/*
 * Carries calls from the page or the CLI to the engine and wraps what comes back as JSON: a result
 * under "ok": true, or the failure form with a text and a code. A caught exception becomes text
 * first and a code second, because some codes are read off the text. Applying, switching and
 * restoring hold a WriteTurn, which joins the bridge's own lock to the user's write lock, while
 * reads take neither. Closing the window takes that same bridge lock and keeps it. Short backup
 * ids are stored nowhere: they are hashed from the full names and resolved by listing again.
 */
#include "app/bridge.h"

#include <cstdint>
#include <exception>
#include <set>
#include <vector>

#include "app/safe_error.h"
#include "connections/dispatch.h"
#include "core/coded_error.h"
#include "core/constants.h"
#include "core/files.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "desktop/process_control.h"
#include "memory/store.h"
#include "platform/user_write_lock.h"

namespace zephra::app {

const std::array<std::pair<std::string_view, std::string_view>, 2> PUBLIC_LINKS = {{
    {"site", ZEPHRA_SITE_URL},
    {"docs", ZEPHRA_DOCS_URL},
}};

namespace {

// Lets the page test for null instead of treating an empty text as something to show.
Json text_or_null(std::string_view text) { return text.empty() ? Json(nullptr) : Json(text); }

}  // namespace

// Members keep the order in which they are inserted here, and the tests compare that order, so a
// new member belongs where readers should find it.
Json failure_result(std::string_view text, std::string_view code) {
  const FailureKind& kind = failure_kind(code);
  Json result = Json::object();
  result["ok"] = false;
  result["error"] = text;
  result["code"] = code;
  result["title"] = kind.title;
  result["cause"] = text_or_null(kind.cause);
  result["next_step"] = text_or_null(kind.next_step);
  result["retry"] = kind.retry;
  return result;
}

namespace {

Json failure(std::string_view text, std::string_view code) { return failure_result(text, code); }

// The text must be made first: _failure_code compares it with known texts to choose the code.
Json failure(const std::exception_ptr& caught) {
  const std::string text = _safe_error(caught);
  return failure(text, _failure_code(caught, text));
}

Json success(std::string_view member, Json value) {
  Json result = Json::object();
  result["ok"] = true;
  result[std::string(member)] = std::move(value);
  return result;
}

// Holds the operation lock for one writing operation, if it was free, and
// the user's write lock, so that another process of the same user (the window
// and a CLI, two CLIs) is refused too instead of the last writer winning.
class WriteTurn {
 public:
  // Takes the bridge's lock first and the user's lock second. If the first is already held, the
  // second is not tried, so a busy bridge answers without touching the lock file.
  explicit WriteTurn(OperationLock& lock) : lock_(lock), owned_(lock.try_acquire()) {
    if (!owned_) return;
    try {
      user_ = platform::try_user_write_lock();
    } catch (const platform::UserWriteLockUnavailable& unavailable) {
      // Never unlocked: the operation is refused, naming the lock file.
      refused_ = std::make_exception_ptr(
          Coded<ZephraEngineError>("file", write_lock_unavailable_text(unavailable.lock_file)));
    }
    // Reached with no user lock both when another process holds it and when the lock file failed.
    // The bridge's lock is given back in either case, or this bridge would stay busy after a
    // refusal.
    if (!user_) {
      lock_.release();
      owned_ = false;
    }
  }
  // Released in the reverse order of taking. Were the bridge's lock freed first, another thread
  // could take it, find the user's lock still held by this turn and be refused for nothing.
  ~WriteTurn() {
    user_.reset();
    if (owned_) lock_.release();
  }
  WriteTurn(const WriteTurn&) = delete;
  WriteTurn& operator=(const WriteTurn&) = delete;
  explicit operator bool() const { return owned_; }
  // The answer when the turn was not had: busy, or the lock file's refusal.
  Json refusal(std::string_view busy_text) const {
    return refused_ ? failure(refused_) : failure(busy_text, "busy");
  }

 private:
  OperationLock& lock_;
  bool owned_;
  std::optional<platform::UserWriteLock> user_;
  std::exception_ptr refused_;
};

}  // namespace

// The handlers go from specific to general. A carried code wins over the exception's type, so a
// Coded<NetworkError> with "test_http" gives "test_http" and not "network". InvalidKeyError and
// NetworkError must stay above ZephraEngineError, whose handler ends in "refused". A null pointer
// throws nothing and is judged by its text alone.
std::string _failure_code(const std::exception_ptr& caught, std::string_view text) {
  try {
    if (caught) std::rethrow_exception(caught);
  } catch (const FailureCode& coded) {
    return coded.code();
  } catch (const InvalidKeyError&) {
    // Refused here for its form: nothing was sent.
    if (text == INVALID_KEY_FORMAT_TEXT) return "key_format";
    return "invalid_key";
  } catch (const NetworkError&) {
    return "network";
  } catch (const ZephraEngineError&) {
    if (text == UNSUPPORTED_TOOL_TEXT || text == UNKNOWN_TOOL_TEXT) return "unsupported_tool";
    if (text == UNKNOWN_MODE_TEXT) return "unknown_mode";
    if (text == WINDOWS_ONLY_TEXT) return "unavailable";
    // A tool's file the program will not read or rewrite as it is.
    for (std::string_view mark : {"A configuração existente contém JSON inválido",
                                  "A configuração existente deve ser um objeto JSON", "O arquivo TOML existente é inválido",
                                  "O campo env ", " é grande demais para um arquivo de configuração",
                                  " não é um arquivo comum"})
      if (text.find(mark) != std::string_view::npos) return "invalid_file";
    return "refused";
  } catch (...) {
  }
  // Exceptions of other types, such as file system errors, arrive here. Their kind is told by the
  // text _safe_error chose, so these comparisons depend on its using the same constants.
  if (text == PERMISSION_DENIED_TEXT) return "permission";
  if (text == FILE_ERROR_TEXT) return "file";
  return "unexpected";
}

ZephraBridge::ZephraBridge(Engine engine, WindowControl* window) : engine_(std::move(engine)), _window(window) {}

// An engine that leaves this function unset counts as able to connect every tool.
std::optional<std::string> ZephraBridge::unavailable_reason(const std::string& tool) const {
  if (!engine_.unavailable_reason) return std::nullopt;
  return engine_.unavailable_reason(tool);
}

namespace {

// Letters and digits that cannot be mistaken for one another (no i, l, o, 0, 1).
constexpr std::string_view SHORT_ID_ALPHABET = "abcdefghjkmnpqrstuvwxyz23456789";

// Writes the hash in base 31, the size of the alphabet, lowest digit first. A longer id therefore
// starts with the shorter one of the same backup: going from length 4 to 5 only adds a character
// at the end.
std::string short_id_of(std::string_view id, std::size_t length) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : id) hash = (hash ^ c) * 1099511628211ull;
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    out += SHORT_ID_ALPHABET[hash % SHORT_ID_ALPHABET.size()];
    hash /= SHORT_ID_ALPHABET.size();
  }
  return out;
}

// The shortest length (at least 4) at which every id of the list has its own short id.
std::size_t short_id_length(const std::vector<std::string>& ids) {
  // Four characters give 31^4 = 923521 ids, so short lists rarely need more. The stop at 12 ends
  // the loop even when the list holds the same id twice, which no length could tell apart. An
  // empty list gives 4.
  for (std::size_t length = 4;; ++length) {
    std::set<std::string> seen;
    bool unique = true;
    for (const auto& id : ids) unique = unique && seen.insert(short_id_of(id, length)).second;
    if (unique || length >= 12) return length;
  }
}

std::vector<std::string> backup_ids(const Json& backups) {
  std::vector<std::string> ids;
  if (backups.is_array())
    for (const Json& b : backups)
      if (const Json& id = member_or_null(b, "id"); id.is_string()) ids.push_back(id.get<std::string>());
  return ids;
}

}  // namespace

// The length is chosen over the whole list before any row changes, so all rows get ids of one
// length. Rows that are not objects or have no text id stay as they are, and a value that is not a
// list is left alone.
void add_short_ids(Json& backups) {
  const std::size_t length = short_id_length(backup_ids(backups));
  if (!backups.is_array()) return;
  for (Json& b : backups) {
    const Json& id = member_or_null(b, "id");
    if (!id.is_string() || !b.is_object()) continue;
    // Right after "id", so each row reads id, short id, then the rest.
    Json row = Json::object();
    for (auto& [name, value] : b.items()) {
      row[name] = value;
      if (name == "id") row["short_id"] = short_id_of(id.get<std::string>(), length);
    }
    // Replaced only after the loop, which still reads the old row's members and its id.
    b = std::move(row);
  }
}

// Matches a short id by computing the ids of the current list again, with the same length rule as
// add_short_ids. An id that matches nothing is returned unchanged, so the engine gives the
// refusal.
std::string ZephraBridge::full_backup_id(const std::string& tool, const std::string& id) {
  // A full name is used as it is; anything else may be a short id of the list.
  if (id.find('.') != std::string::npos || id.empty() || !engine_.list_backups) return id;
  Json listing;
  try {
    listing = engine_.list_backups(tool);
  } catch (...) {
    return id;  // the operation itself says what is wrong
  }
  const std::vector<std::string> ids = backup_ids(member_or_null(listing, "backups"));
  const std::size_t length = short_id_length(ids);
  std::string wanted = id;
  // The alphabet has only lower-case letters, so an id typed in capitals still matches. Only ASCII
  // letters are changed, whatever the locale.
  for (char& c : wanted)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& full : ids)
    if (short_id_of(full, length) == wanted) return full;
  return id;
}

// The key is validated first, then its models are narrowed to those of the tool, and both the list
// and the default model come from the narrowed set. No lock is taken, so this also answers while a
// write runs.
Json ZephraBridge::validate_key(const std::string& api_key, const std::string& tool) {
  try {
    // An unsupported tool is refused here, before any request leaves.
    const auto config_path = config_path_for(tool);
    // So is one this system cannot connect: its models would serve nothing.
    if (auto reason = unavailable_reason(tool)) return failure(*reason, "unavailable");
    const ModelList models = engine_.models_for_tool(engine_.validate_zephra_key(api_key), tool);
    // rfind with position 0 tests for a prefix. Tools that start with "claude-" get names made by
    // display_name, with the gateway's name as a hint; for the others the gateway's name passes
    // through, or null if there is none.
    const bool claude_tool = tool.rfind("claude-", 0) == 0;
    Json listed = Json::array();
    for (const Json& model : models) {
      const Json& id = model.at("id");
      const Json& name = member_or_null(model, "name");
      Json entry = Json::object();
      entry["id"] = id;
      if (claude_tool) {
        std::optional<std::string> supplied;
        if (name.is_string()) supplied = name.get<std::string>();
        entry["name"] = engine_.display_name(id.get<std::string>(), supplied);
      } else {
        entry["name"] = name;
      }
      listed.push_back(std::move(entry));
    }
    Json result = success("models", std::move(listed));
    result["default_model"] = engine_.default_model_for(models, tool);
    result["config_path"] = native_path_text(config_path);
    return result;
  } catch (...) {
    return failure(std::current_exception());
  }
}

// The turn lasts until the return, so it also covers the naming of the model after the write. A
// busy bridge answers "busy" even for a tool that is unavailable, since the turn is asked for
// first.
Json ZephraBridge::apply_connection(const std::string& tool, const std::string& api_key,
                                    const std::string& model_id) {
  WriteTurn turn(_operation);
  if (!turn) return turn.refusal(APPLY_BUSY_TEXT);
  try {
    // A tool this system cannot run is refused before the key is validated.
    if (auto reason = unavailable_reason(tool)) return failure(*reason, "unavailable");
    Json details = engine_.configure_tool(tool, api_key, model_id);
    if (details.is_object()) {
      const Json& model = member_or_null(details, "model");
      // Every configurator names its model as text; anything else is left
      // unnamed rather than turning a finished write into a failure.
      if (model.is_string()) details["model_name"] = engine_.display_name(model.get<std::string>(), std::nullopt);
    }
    return success("details", std::move(details));
  } catch (...) {
    return failure(std::current_exception());
  }
}

Json ZephraBridge::get_connection_status(const std::string& tool) {
  try {
    return success("connection", engine_.connection_status(tool));
  } catch (...) {
    return failure(std::current_exception());
  }
}

Json ZephraBridge::switch_connection_mode(const std::string& tool, const std::string& mode) {
  WriteTurn turn(_operation);
  if (!turn) return turn.refusal(SWITCH_BUSY_TEXT);
  try {
    Json details = engine_.switch_mode(tool, mode);
    if (details.is_object()) {
      // A record may have no model, or an empty one, for instance when a key is still needed. Then
      // "model_name" is left out rather than set to an empty name.
      const Json& model = member_or_null(details, "model");
      if (is_set(model) && model.is_string())
        details["model_name"] = engine_.display_name(model.get<std::string>(), std::nullopt);
    }
    return success("details", std::move(details));
  } catch (...) {
    return failure(std::current_exception());
  }
}

// The caller chooses a name from PUBLIC_LINKS and never a URL; the match is exact, so "Site" is
// refused. A browser that answers false gives a bare {"ok": false}, while an exception gives the
// full failure form.
Json ZephraBridge::open_link(const std::string& destination) {
  const std::string_view* url = nullptr;
  for (const auto& [name, target] : PUBLIC_LINKS) {
    // The loop binds by reference, so this points into PUBLIC_LINKS and outlives the loop.
    if (name == destination) url = &target;
  }
  if (url == nullptr) return failure(LINK_UNAVAILABLE_TEXT, "unknown_link");
  try {
    Json result = Json::object();
    result["ok"] = engine_.open_url(std::string(*url));
    return result;
  } catch (...) {
    return failure(BROWSER_FAILED_TEXT, "unexpected");
  }
}

Json ZephraBridge::test_connection(const std::string& tool) {
  try {
    // Nothing to test where the tool cannot be connected: say why, not "connect it first".
    if (auto reason = unavailable_reason(tool)) return failure(*reason, "unavailable");
    return success("test", engine_.test_connection(tool));
  } catch (...) {
    return failure(std::current_exception());
  }
}

Json ZephraBridge::list_backups(const std::string& tool) {
  try {
    Json listing = engine_.list_backups(tool);
    Json result = Json::object();
    result["ok"] = true;
    // The listing's members are laid beside "ok" rather than nested under one name, unlike the
    // other operations' results.
    for (auto& [name, value] : listing.items()) result[name] = value;
    add_short_ids(result["backups"]);
    return result;
  } catch (...) {
    return failure(std::current_exception());
  }
}

Json ZephraBridge::diff_backup(const std::string& tool, const std::string& id) {
  try {
    return success("diff", engine_.diff_backup(tool, full_backup_id(tool, id)));
  } catch (...) {
    return failure(std::current_exception());
  }
}

Json ZephraBridge::restore_backup(const std::string& tool, const std::string& id) {
  WriteTurn turn(_operation);
  if (!turn) return turn.refusal(SWITCH_BUSY_TEXT);
  try {
    // The short id is resolved while the turn is held, so no other write that takes these locks
    // can change the list between the lookup and the restore.
    return success("details", engine_.restore_backup(tool, full_backup_id(tool, id)));
  } catch (...) {
    return failure(std::current_exception());
  }
}

Json ZephraBridge::open_backup_folder(const std::string& tool) {
  if (!is_supported_tool(tool)) return failure(UNSUPPORTED_TOOL_TEXT, "unsupported_tool");
  try {
    Json result = Json::object();
    result["ok"] = engine_.open_tool_folder(tool);
    return result;
  } catch (...) {
    return failure(FOLDER_FAILED_TEXT, "unexpected");
  }
}

void ZephraBridge::minimize_window() {
  if (_window) _window->minimize();
}

// Destroys the window only if the lock was free. A second call finds it held by the first and does
// nothing.
void ZephraBridge::close_window() {
  if (request_close() && _window) _window->destroy();
}

// Nothing here releases the lock after a true answer; later writes are refused as busy.
bool ZephraBridge::request_close() { return _operation.try_acquire(); }

bool ZephraBridge::is_window_operation(std::string_view operation) {
  return operation == "minimize_window" || operation == "close_window";
}

Json ZephraBridge::call(std::string_view operation, const Json& arguments) {
  auto text = [&arguments](std::size_t index) -> std::string {
    if (!arguments.is_array() || index >= arguments.size()) return {};
    const Json& value = arguments[index];
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  // Tells a missing argument from an empty one. With one argument validate_key falls back to
  // Codex; with ["key", null] the tool becomes empty text and is refused.
  auto given = [&arguments](std::size_t index) { return arguments.is_array() && index < arguments.size(); };

  if (operation == "validate_key") return validate_key(text(0), given(1) ? text(1) : std::string(TOOL_CODEX));
  if (operation == "apply_connection") return apply_connection(text(0), text(1), text(2));
  if (operation == "get_connection_status") return get_connection_status(text(0));
  if (operation == "switch_connection_mode") return switch_connection_mode(text(0), text(1));
  if (operation == "open_link") return open_link(text(0));
  if (operation == "test_connection") return test_connection(text(0));
  if (operation == "list_backups") return list_backups(text(0));
  if (operation == "diff_backup") return diff_backup(text(0), text(1));
  if (operation == "restore_backup") return restore_backup(text(0), text(1));
  if (operation == "open_backup_folder") return open_backup_folder(text(0));
  if (operation == "minimize_window") {
    minimize_window();
    return nullptr;
  }
  if (operation == "close_window") {
    close_window();
    return nullptr;
  }
  return failure(GENERIC_ERROR_TEXT, "unexpected");
}

}  // namespace zephra::app
