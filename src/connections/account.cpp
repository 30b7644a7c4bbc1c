#include "connections/account.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "connections/previous.h"
#include "connections/providers.h"
#include "connections/status.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "memory/capture.h"
#include "memory/slots.h"
#include "memory/store.h"
#include "toml/document.h"
#include "toml/keep_comments.h"
#include "toml/plain.h"
#include "toml/tomlplusplus_check.h"
#include "tools/codex_config.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

const Json kDefaultSlot = Json::object({{"present", false}});

Json account_result(std::string_view tool, const fs::path& config, const std::optional<std::string>& backup,
                    bool changed) {
  Json out = Json::object();
  out["tool"] = std::string(tool);
  out["mode"] = "account";
  out["config_path"] = native_path_text(config);
  out["backup_path"] = backup ? Json(*backup) : Json(nullptr);
  out["changed"] = changed;
  return out;
}

Json default_slots(std::initializer_list<std::string_view> names) {
  Json slots = Json::object();
  for (auto name : names) slots[std::string(name)] = kDefaultSlot;
  return slots;
}

Json claude_env_default_slots() {
  Json slots = Json::object();
  for (auto name : CLAUDE_ENV_KEYS) slots[std::string(name)] = kDefaultSlot;
  return slots;
}

// The record of `tool` for a return to the account. A record that cannot be
// read (damaged, truncated, sealed under a lost key) must not trap the tool on
// the gateway: it counts as missing, so the return rebuilds it from the file,
// and `unreadable` tells the caller to say so. A missing local folder or an
// unknown tool still fails with its own text.
Json record_for_return(std::string_view tool, bool& unreadable) {
  (void)_state_path(tool);
  try {
    return read_state(tool);
  } catch (const ZephraEngineError&) {
    unreadable = true;
    return Json::object();
  }
}

// A member as text for the "begins with zp_" tests: anything but a string is "".
std::string text_or_empty(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " e " : ", ") + names[i];
  return text;
}

// The names among `before` that `after` no longer has, in order.
std::vector<std::string> removed_names(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::vector<std::string> gone;
  for (const auto& name : before)
    if (std::find(after.begin(), after.end(), name) == after.end()) gone.push_back(name);
  return gone;
}

// Which notice a return gives, from what it found.
struct ReturnFacts {
  bool unreadable = false;     // the record could not be read
  bool rebuilt = false;        // ...and a new one was made from our key in the file
  bool from_file = false;      // ...from the file itself, which was off the gateway
  bool account_backup = false; // ...with a backup on the account to take values from
  bool account_known = false;  // the record holds the user's account values
};

ReturnNotice notice_for(const ReturnFacts& f) {
  if (f.unreadable) {
    if (!f.rebuilt) return ReturnNotice::record_unreadable;
    if (f.from_file) return ReturnNotice::record_rebuilt_from_file;
    return f.account_backup ? ReturnNotice::record_rebuilt_from_backup : ReturnNotice::record_rebuilt_without_backup;
  }
  return f.account_known ? ReturnNotice::none : ReturnNotice::no_account_values;
}

void add_notice(Json& result, const ReturnFacts& facts, const std::vector<std::string>& removed, std::string_view tool,
                const Json& record) {
  const ReturnNotice kind = notice_for(facts);
  if (kind == ReturnNotice::none) return;
  // The other provider stays available only while the account values are unknown.
  std::optional<std::string> previous;
  if (!connection_memories(tool, record).account) previous = captured_previous_provider(tool, record);
  result["notice"] = return_notice_text(kind, removed, tool, previous);
}

// The managed names a Claude Code settings object holds now.
std::vector<std::string> claude_managed_names(const ClaudeSettings& file) {
  std::vector<std::string> names;
  for (auto key : CLAUDE_ENV_KEYS)
    if (file.env.contains(key)) names.push_back("env." + std::string(key));
  if (file.settings.contains("model")) names.push_back("model");
  return names;
}

// The managed names a Codex document holds now.
std::vector<std::string> codex_managed_names(const toml::Table& root) {
  std::vector<std::string> names;
  for (auto key : CODEX_ROOT_KEYS)
    if (root.contains(key)) names.push_back(std::string(key));
  const std::string ours(ZEPHRA_PROVIDER_NAME);
  if (const toml::Table* providers = root.get_table("model_providers"); providers && providers->contains(ours))
    names.push_back("[model_providers." + ours + "]");
  if (const toml::Table* profiles = root.get_table("profiles"); profiles && profiles->contains(ours))
    names.push_back("[profiles." + ours + "]");
  return names;
}

// Without account values: removes from the document only what is provably
// ours (our provider and the model set with it, a pointer to our catalog, the
// tables named after us). The user's own model, catalog and providers stay. A tool that came
// from another provider gets the vendor's provider named ("openai") where ours
// stood, as a return from another provider's capture always did.
void remove_our_codex_values(toml::Table& root, bool came_from_another_provider) {
  const toml::Item* provider = root.get("model_provider");
  if (provider && provider->as_string() && *provider->as_string() == ZEPHRA_PROVIDER_NAME) {
    if (came_from_another_provider)
      root.set("model_provider", Json("openai"));
    else
      toml::remove_keeping_comments(root, "model_provider");
    // The model was written with it: the gateway's model, not the account's.
    toml::remove_keeping_comments(root, "model");
  }
  if (const toml::Item* catalog = root.get("model_catalog_json");
      catalog && catalog->as_string() && is_our_catalog_pointer(Json(*catalog->as_string())))
    toml::remove_keeping_comments(root, "model_catalog_json");
  // Our provider and the retired profile carry our name.
  if (toml::Table* providers = root.get_table("model_providers")) providers->remove(ZEPHRA_PROVIDER_NAME);
  if (toml::Table* profiles = root.get_table("profiles")) profiles->remove(ZEPHRA_PROVIDER_NAME);
}

}  // namespace

std::string return_notice_text(ReturnNotice kind, const std::vector<std::string>& removed, std::string_view tool,
                               const std::optional<std::string>& previous) {
  const std::string what =
      removed.empty() ? "nada precisou ser removido" : "só as configurações do gateway foram removidas (" + joined(removed) + ")";
  const std::string kept_previous =
      previous ? " As configurações de " + *previous +
                     ", o provedor anterior, continuam guardadas: para voltar a elas, escolha voltar ao provedor "
                     "anterior."
               : std::string();
  const std::string old_kept = " O registro antigo foi guardado como cópia ao lado do novo.";
  switch (kind) {
    case ReturnNotice::none:
      return {};
    case ReturnNotice::record_rebuilt_from_backup:
      return "O registro protegido desta conexão estava ilegível e foi refeito: os valores da sua conta vieram do "
             "backup mais recente do arquivo na conta própria e foram restaurados." +
             old_kept;
    case ReturnNotice::record_rebuilt_from_file:
      return "O registro protegido desta conexão estava ilegível e foi refeito a partir do próprio arquivo, que já "
             "usava a conta própria: " +
             what + "; o resto foi preservado." + old_kept;
    case ReturnNotice::record_rebuilt_without_backup:
      return "O registro protegido desta conexão estava ilegível e foi refeito. Não havia backup do arquivo na "
             "conta própria: " +
             what + "; o resto do arquivo foi preservado." + kept_previous + old_kept;
    case ReturnNotice::record_unreadable:
      return "O registro protegido desta conexão estava ilegível e não havia chave Zephra no arquivo para "
             "refazê-lo: " +
             what + "; o resto do arquivo foi preservado. O registro antigo também foi preservado.";
    case ReturnNotice::no_account_values:
      if (previous)
        return "Antes da primeira conexão, o " + tool_display_name(tool) + " usava outro provedor (" + *previous +
               "), e os valores da conta própria nunca foram guardados: " + what +
               ", e ele passa a usar o login da própria conta." + kept_previous;
      return "Não havia valores da conta própria guardados: " + what + "; o resto do arquivo foi preservado.";
  }
  return {};
}

ClaudeSettings read_claude_settings(const fs::path& path) {
  ClaudeSettings file{_read_json_object(path), Json::object()};
  if (auto it = file.settings.find("env"); it != file.settings.end()) {
    if (!it->is_object()) throw ZephraEngineError(std::string(CLAUDE_TERMINAL_ENV_INVALID_TEXT));
    file.env = *it;
  }
  return file;
}

std::optional<std::string> write_restored_claude_settings(const fs::path& path, ClaudeSettings file,
                                                         const Json& root_slots, const Json& env_slots) {
  _restore(file.settings, root_slots);
  _restore(file.env, env_slots);
  if (!file.env.empty())
    file.settings["env"] = std::move(file.env);
  else
    file.settings.erase("env");
  const std::string content = json_text(file.settings);
  // The user's own file had its own permissions; ours kept group and other
  // out while the key was in it.
  const auto mode = original_file_mode(TOOL_CLAUDE_CODE);
  const auto backup = _backup(path);
  _atomic_write(path, content, mode);
  return backup;
}

Json disconnect_claude_code() {
  const fs::path path = config_path_for(TOOL_CLAUDE_CODE);
  ClaudeSettings file = read_claude_settings(path);
  const Json& settings = file.settings;
  const Json& env = file.env;

  const Json& url = member_or_null(env, "ANTHROPIC_BASE_URL");
  if (!is_zephra_url(url)) {
    if (!url.is_null() && !url.is_string()) throw MalformedDataError("ANTHROPIC_BASE_URL is not text");
    const std::string trimmed = strip_trailing_slashes(url.is_string() ? url.get<std::string>() : "");
    if (!trimmed.empty() && trimmed != ANTHROPIC_PUBLIC_API_URL)
      throw ZephraEngineError(std::string(CLAUDE_TERMINAL_OTHER_PROVIDER_TEXT));
    return account_result(TOOL_CLAUDE_CODE, path, std::nullopt, false);
  }

  ReturnFacts facts;
  Json record = record_for_return(TOOL_CLAUDE_CODE, facts.unreadable);
  if (record.empty()) {
    const std::string token = text_or_empty(member_or_null(env, "ANTHROPIC_AUTH_TOKEN"));
    if (token.starts_with("zp_")) {
      Json model = "";
      if (settings.contains("model"))
        model = settings["model"];
      else if (env.contains("ANTHROPIC_MODEL"))
        model = env["ANTHROPIC_MODEL"];
      facts.account_backup = has_account_backup(TOOL_CLAUDE_CODE);
      remember_connection(TOOL_CLAUDE_CODE, token, model, settings);
      record = read_state(TOOL_CLAUDE_CODE);
      facts.rebuilt = true;
    }
  }

  // The file is on the gateway: without account values, all nine are ours.
  const ConnectionMemories memories = connection_memories(TOOL_CLAUDE_CODE, record);
  facts.account_known = memories.account.has_value();
  Json root_slots = default_slots({"model"});
  Json env_slots = claude_env_default_slots();
  if (memories.account) {
    if (memories.account->contains("root")) root_slots = (*memories.account)["root"];
    if (memories.account->contains("env")) env_slots = (*memories.account)["env"];
  }
  const auto before = claude_managed_names(file);
  ClaudeSettings after = file;
  _restore(after.settings, root_slots);
  _restore(after.env, env_slots);
  const auto backup = write_restored_claude_settings(path, std::move(file), root_slots, env_slots);
  Json result = account_result(TOOL_CLAUDE_CODE, path, backup, true);
  add_notice(result, facts, removed_names(before, claude_managed_names(after)), TOOL_CLAUDE_CODE, record);
  return result;
}

Json disconnect_codex() {
  const fs::path path = config_path_for(TOOL_CODEX);
  toml::Document document;
  if (file_is_present(path)) document = toml::Document::parse(read_text_file(path));

  const Json status = connection_status(TOOL_CODEX);
  if (status["mode"] == "other") throw ZephraEngineError(std::string(CODEX_OTHER_PROVIDER_TEXT));
  if (status["mode"] != "api" && !status["needs_repair"].get<bool>())
    return account_result(TOOL_CODEX, path, std::nullopt, false);

  toml::Table& root = document.root();
  const auto before = codex_managed_names(root);
  remove_legacy_codex_profile(root);

  ReturnFacts facts;
  Json record = record_for_return(TOOL_CODEX, facts.unreadable);
  if (record.empty()) {
    std::string token;
    if (const toml::Table* providers = root.get_table("model_providers"))
      if (const toml::Table* ours = providers->get_table(ZEPHRA_PROVIDER_NAME))
        if (const toml::Item* t = ours->get("experimental_bearer_token"); t && t->as_string())
          token = *t->as_string();
    if (token.starts_with("zp_")) {
      Json model = "";
      if (const toml::Item* m = root.get("model")) model = toml::to_json(m->to_plain());
      if (!model.is_string()) model = model.dump();  // taken as text
      const Json view = codex_capture_view(document.render());
      facts.from_file = config_place(TOOL_CODEX, view) != ConfigPlace::gateway;
      facts.account_backup = !facts.from_file && has_account_backup(TOOL_CODEX);
      remember_connection(TOOL_CODEX, token, model, view);
      record = read_state(TOOL_CODEX);
      facts.rebuilt = true;
    }
  }

  const ConnectionMemories memories = connection_memories(TOOL_CODEX, record);
  facts.account_known = memories.account.has_value();
  if (memories.account) {
    const Json& original = *memories.account;
    _restore(root, original.contains("root")
                       ? original["root"]
                       : default_slots({"model", "model_provider", "model_catalog_json", "profile"}));
    if (toml::Table* providers = root.get_table("model_providers")) {
      Json slots = Json::object();
      slots[std::string(ZEPHRA_PROVIDER_NAME)] = original.contains("provider") ? original["provider"] : kDefaultSlot;
      _restore(*providers, slots);
    }
    if (toml::Table* profiles = root.get_table("profiles")) {
      Json slots = Json::object();
      slots[std::string(ZEPHRA_PROVIDER_NAME)] = original.contains("profile") ? original["profile"] : kDefaultSlot;
      _restore(*profiles, slots);
    }
  } else {
    remove_our_codex_values(root, memories.previous.has_value());
  }

  // Whatever provider the user had, the account return ends on the vendor's own.
  if (const toml::Item* provider = root.get("model_provider")) {
    if (!(provider->as_string() && *provider->as_string() == "openai")) {
      root.set("model_provider", Json("openai"));
      toml::remove_keeping_comments(root, "model");
      toml::remove_keeping_comments(root, "model_catalog_json");
    }
  }

  if (const toml::Item* profile = root.get("profile"); profile && profile->as_string()) {
    const std::string name = *profile->as_string();
    if (name == ZEPHRA_PROVIDER_NAME) {
      toml::remove_keeping_comments(root, "profile");
    } else if (const toml::Table* profiles = root.get_table("profiles")) {
      if (const toml::Table* selected = profiles->get_table(name)) {
        const toml::Item* p = selected->get("model_provider");
        if (p && !(p->as_string() && *p->as_string() == "openai")) toml::remove_keeping_comments(root, "profile");
      }
    }
  }
  remove_legacy_codex_profile(root);

  const std::string content = document.render();
  const toml::Plain parsed = toml::parse_plain(content);
  toml::check_with_tomlplusplus(content);
  if (const toml::Plain* p = parsed.find("model_provider");
      p && p->is_string() && std::get<std::string>(p->value) == ZEPHRA_PROVIDER_NAME)
    throw ZephraEngineError(std::string(CODEX_RESTORE_FAILED_TEXT));

  const auto mode = original_file_mode(TOOL_CODEX);
  const auto backup = _backup(path);
  _atomic_write(path, content, mode);
  Json result = account_result(TOOL_CODEX, path, backup, true);
  add_notice(result, facts, removed_names(before, codex_managed_names(root)), TOOL_CODEX, record);
  return result;
}

}  // namespace zephra
