#include "memory/store.h"

#include "core/coded_error.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "memory/base64.h"
#include "platform/data_protection.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace zephra {
namespace fs = std::filesystem;

std::string invalid_record_text(const fs::path& record) {
  return "O registro protegido desta conexão (" + native_path_text(record) +
         ") está inválido. Conecte de novo informando a chave Zephra Ondara: um registro novo será criado. Os "
         "arquivos de configuração foram preservados.";
}

namespace {

[[noreturn]] void invalid_record(const fs::path& record) { throw ZephraEngineError(invalid_record_text(record)); }

}  // namespace

fs::path state_directory() {
  auto local = platform::get_env("LOCALAPPDATA");
  if (!local || local->empty()) throw ZephraEngineError(std::string(NO_LOCAL_FOLDER_TEXT));
  return platform::path_from_utf8(*local) / "Zephra" / "connections";
}

std::string protection_refused_text() {
#ifdef _WIN32
  return std::string(PROTECTION_REFUSED_TEXT);
#else
  std::string key_file = "LOCALAPPDATA/Zephra/keys/user.key";
  try {
    key_file = native_path_text(platform::user_key_file());
  } catch (const std::exception&) {
    // No local folder: the generic place still tells the user where to look.
  }
  return "A chave local que protege as conexões salvas deste usuário (" + key_file +
         ") não abre este registro. Conecte de novo informando a chave Zephra Ondara: um registro novo será "
         "criado. Os arquivos de configuração foram preservados.";
#endif
}

std::string user_key_unreadable_text(const fs::path& key_file) {
  return "A chave local que protege as conexões salvas deste usuário (" + native_path_text(key_file) +
         ") não pôde ser lida: sem permissão de leitura. Ela não foi alterada; confira o dono e as permissões "
         "desse arquivo e tente de novo. Os arquivos de configuração foram preservados.";
}

std::string _crypt(std::string_view payload, bool decrypt) {
  try {
    return decrypt ? platform::unprotect_for_user(payload) : platform::protect_for_user(payload);
#ifndef _WIN32
  } catch (const platform::UserKeyUnreadable& unreadable) {
    throw ZephraEngineError(user_key_unreadable_text(unreadable.file));
#endif
  } catch (const platform::DataProtectionRefused&) {
    throw ZephraEngineError(protection_refused_text());
  }
}

fs::path _state_path(std::string_view tool) {
  if (!is_supported_tool(tool)) throw ZephraEngineError(std::string(UNKNOWN_TOOL_TEXT));
  return state_directory() / (std::string(tool) + ".json");
}

Json read_state(std::string_view tool) {
  const fs::path path = _state_path(tool);
  if (!file_is_present(path)) return Json::object();
  // The size and kind refusals of the read name the record's file; a damaged
  // envelope is the record's own fault, not a configuration file's.
  const std::string bytes = read_file_bytes(path);
  Json envelope;
  try {
    envelope = parse_json(decode_text(bytes));
  } catch (const MalformedDataError&) {
    invalid_record(path);
  }
  if (!envelope.is_object()) invalid_record(path);
  const Json& sealed_text = member_or_null(envelope, "protected");
  if (!sealed_text.is_string()) invalid_record(path);
  const auto sealed = base64_decode_strict(sealed_text.get_ref<const std::string&>());
  if (!sealed) invalid_record(path);
  const std::string plain = _crypt(*sealed, true);
  Json record;
  try {
    if (!is_valid_utf8(plain)) invalid_record(path);
    record = parse_json(plain);
  } catch (const MalformedDataError&) {
    invalid_record(path);
  }
  if (!record.is_object()) invalid_record(path);
  const Json& owner = member_or_null(record, "tool");
  if (!owner.is_string() || owner.get_ref<const std::string&>() != tool) invalid_record(path);
  return record;
}

void _save_state(std::string_view tool, const Json& data) {
  // The path is checked before sealing so that a missing LOCALAPPDATA or an
  // unknown tool gives its own text even where sealing needs LOCALAPPDATA too.
  const fs::path path = _state_path(tool);
  const std::string sealed = base64_encode(_crypt(json_compact(data), false));
  Json envelope = Json::object();
  envelope["version"] = 1;
  envelope["protected"] = sealed;
  const std::string text = json_text(envelope);
  platform::create_private_directory(path.parent_path().parent_path());
  platform::create_private_directory(path.parent_path());
  try {
    _backup(path);
  } catch (const FailureCode& refused) {
    if (refused.code() != "permission") throw;
    // We may not read the old envelope, so it cannot be copied: it stays as
    // it is under its backup's name, and the new record takes its place.
    fs::path aside = path;
    aside += std::string(BACKUP_MARKER) + std::to_string(platform::now_unix_nanoseconds());
    fs::rename(path, aside);
  }
  _atomic_write(path, text);
}

}  // namespace zephra
