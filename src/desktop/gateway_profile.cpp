/*
 * Switches the desktop app between the gateway and the user's account by editing its library: a
 * profile file, and an index whose "appliedId" names the profile in force. Connecting checks
 * everything first, keeps the old bytes, stops the app, writes the profile and then the index, and
 * starts the app again. Disconnecting only removes "appliedId" from the index. Both write the
 * library between stop and launch, and a failed write brings the kept bytes back before the error
 * goes on to the caller.
 */
#include "desktop/gateway_profile.h"

#include <mutex>
#include <optional>

#include "core/constants.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/gateway_roots.h"
#include "core/text.h"
#include "core/vocabulary.h"
#include "desktop/desktop_models.h"
#include "desktop/library.h"
#include "desktop/policy.h"
#include "desktop/process_control.h"
#include "gateway/inference.h"
#include "gateway/validation.h"
#include "memory/capture.h"
#include "memory/store.h"
#include "platform/fs.h"

namespace zephra {
namespace fs = std::filesystem;

namespace {

std::mutex writer_mutex;
LibraryWriter& writer_slot() {
  static LibraryWriter writer;
  return writer;
}

// The writer is copied under the lock but called outside it, so a slow writer does not hold up
// others and one that replaces the writer itself cannot deadlock.
void write_library_file(const fs::path& path, const Json& value) {
  LibraryWriter writer;
  {
    std::lock_guard<std::mutex> lock(writer_mutex);
    writer = writer_slot();
  }
  const std::string text = json_text(value);
  if (writer)
    writer(path, text);
  else
    _atomic_write(path, text);
}

// A library file as it was before we wrote: its exact bytes, or no file.
struct KeptFile {
  fs::path path;
  std::optional<std::string> bytes;
};

KeptFile keep(const fs::path& path) {
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  // When it cannot be told whether the file exists, this must throw: taking it for absent would
  // make put_back delete a real file.
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("read", path, ec);
  return {path, exists ? std::optional<std::string>(read_file_bytes(path)) : std::nullopt};
}

// Puts the file back exactly as it was (a byte-order mark and line ends
// included); a file that did not exist is deleted again.
void put_back(const KeptFile& kept) {
  // Writes directly instead of through the replaceable writer, so a writer that has just failed is
  // not needed for the way back.
  if (kept.bytes)
    _atomic_write(kept.path, *kept.bytes);
  else
    remove_file_if_exists(kept.path);
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

// Sets only these members, so any others in a reused profile survive. The model list is replaced
// as a whole, not merged.
void set_gateway_members(Json& profile, const std::string& base_url, const std::string& key, Json models) {
  profile["inferenceProvider"] = "gateway";
  profile["inferenceCredentialKind"] = "static";
  profile["inferenceGatewayBaseUrl"] = base_url;
  profile["inferenceGatewayApiKey"] = key;
  profile["inferenceGatewayAuthScheme"] = "bearer";
  profile["disableDeploymentModeChooser"] = true;
  profile["deploymentDisplayName"] = DISPLAY_NAME;
  profile["deploymentDisplaySubtitle"] = DEPLOYMENT_SUBTITLE;
  profile["inferenceModels"] = std::move(models);
  profile["modelDiscoveryEnabled"] = false;
  profile["modelPrefer1mContext"] = true;
  profile["alwaysStartWithDefaultModel"] = true;
  profile["desktopHome"] = "standard";
  profile["isClaudeCodeForDesktopEnabled"] = true;
}

// Disconnecting with no saved connection keeps the profile's key and first
// model, so a later switch back to the gateway needs no key.
void remember_profile_connection(const Json& profile) {
  const bool nothing_saved = read_state(TOOL_CLAUDE_DESKTOP).empty();
  const Json& key = member_or_null(profile, "inferenceGatewayApiKey");
  const Json& models = member_or_null(profile, "inferenceModels");
  // Only a list of models names one; anything else saves nothing.
  if (!nothing_saved || !key.is_string() || !key.get_ref<const std::string&>().starts_with("zp_") ||
      !models.is_array() || models.empty())
    return;
  const Json& first = models.front();
  // The first model may be an object with a "name" or a bare value; both forms are accepted.
  const Json model = first.is_object() ? member_or_null(first, "name") : first;
  remember_connection(TOOL_CLAUDE_DESKTOP, key.get<std::string>(), model);
}

}  // namespace

std::string new_profile_id() {
  std::string bytes = platform::random_bytes(16);
  // The high four bits become the version: 0xAB turns into 0x4B.
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
  // The top two bits become 10, the UUID variant: 0xFF turns into 0xBF.
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Each byte gives two digits, so dashes before bytes 4, 6, 8 and 10 yield groups of 8, 4, 4, 4
    // and 12.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    // Without the unsigned type, a byte of 0x80 or more could be negative where char is signed,
    // and the shift would give a negative index.
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

ScopedLibraryWriter::ScopedLibraryWriter(LibraryWriter writer) {
  std::lock_guard<std::mutex> lock(writer_mutex);
  previous_ = std::exchange(writer_slot(), std::move(writer));
}

ScopedLibraryWriter::~ScopedLibraryWriter() {
  std::lock_guard<std::mutex> lock(writer_mutex);
  writer_slot() = std::move(previous_);
}

Json configure_claude_desktop(std::string_view api_key, std::string_view selected_model) {
  // Nothing below writes before the backups, and nothing touches the app
  // before stop(): every early failure leaves library and app as they were.
  WindowsDesktop desktop;
  check_managed_policy();
  const fs::path library = config_library();
  Json meta = _read_meta(library);
  // Key and model are checked, and the model is tried, while nothing has changed yet. From here on
  // the key in use is the checked one, not the raw argument.
  const CheckedModels checked = _checked_models(api_key, selected_model, TOOL_CLAUDE_DESKTOP);
  const Json verification = verify_inference(checked.key, selected_model);
  const std::string base_url = strip_trailing_slashes(selected_root().base_url);

  // Reuse the first gateway profile of ours; later profile files are not read.
  Json& entries = meta["entries"];
  std::optional<size_t> reused;
  Json profile = Json::object();
  for (size_t i = 0; i < entries.size(); ++i) {
    Json candidate = _read_json_object(profile_path(library, entries[i]["id"].get<std::string>()));
    if (is_gateway_profile(candidate)) {
      reused = i;
      profile = std::move(candidate);
      break;
    }
  }
  // With none of ours found, a new entry goes at the end: in a list of two it gets index 2.
  // Entries of other profiles stay untouched.
  if (!reused) {
    Json entry = Json::object();
    entry["id"] = new_profile_id();
    entry["name"] = DISPLAY_NAME;
    entries.push_back(std::move(entry));
    reused = entries.size() - 1;
  }
  // This reference is taken only after the push_back, which may move the array's elements.
  Json& entry = entries[*reused];
  entry["name"] = DISPLAY_NAME;
  const std::string id = entry["id"].get<std::string>();
  const fs::path profile_file = profile_path(library, id);
  const fs::path index_file = meta_path(library);
  meta["appliedId"] = id;
  set_gateway_members(profile, base_url, checked.key, desktop_models(checked.models, selected_model));

  // Two safeguards with different uses: the bytes kept in memory serve the rollback below, while
  // the backups are files whose path is reported to the caller.
  const KeptFile kept_profile = keep(profile_file);
  const KeptFile kept_index = keep(index_file);
  const std::optional<std::string> profile_backup = _backup(profile_file);
  const std::optional<std::string> index_backup = _backup(index_file);
  // Runs while the app is still up, so an exception here ends the call before the app is stopped.
  remember_connection(TOOL_CLAUDE_DESKTOP, checked.key, Json(std::string(selected_model)));
  desktop.stop();

  try {
    // The profile goes first, so the index never names a profile that has not been written.
    write_library_file(profile_file, profile);
    write_library_file(index_file, meta);
    // Reads the index back from disk, because a writer can return without an error and still not
    // have put the new id there.
    const Json written = _read_json_object(index_file);
    const Json& applied = member_or_null(written, "appliedId");
    if (!applied.is_string() || applied.get_ref<const std::string&>() != id)
      throw ZephraEngineError(std::string(PROFILE_NOT_CONFIRMED_TEXT));
  } catch (...) {
    // Both files are restored before the launch, so the app starts on its old library. It is
    // started only if it was running before; the success path launches it in either case.
    put_back(kept_profile);
    put_back(kept_index);
    if (desktop.was_running()) desktop.launch();
    throw;
  }

  // Outside the try block: an error from here on no longer rolls back the library files.
  desktop.launch();
  Json restart = desktop.wait_for_gateway_mode(library.parent_path());

  Json details = Json::object();
  details["ok"] = true;
  details["tool"] = TOOL_CLAUDE_DESKTOP;
  details["provider"] = ZEPHRA_PROVIDER_NAME;
  details["model"] = selected_model;
  details["models_count"] = checked.models.size();
  details["config_path"] = native_path_text(profile_file);
  // A newly created profile had no earlier file to back up, so the index backup is reported
  // instead.
  details["backup_path"] = optional_text(kept_profile.bytes ? profile_backup : index_backup);
  details["display_name"] = DISPLAY_NAME;
  details["profile_id"] = id;
  details["verification"] = verification;
  details["restart"] = std::move(restart);
  return details;
}

Json disconnect_claude_desktop() {
  check_managed_policy();
  const fs::path library = config_library();
  Json meta = _read_meta(library);
  const fs::path index_file = meta_path(library);

  Json result = Json::object();
  result["tool"] = TOOL_CLAUDE_DESKTOP;
  result["mode"] = "account";
  result["config_path"] = native_path_text(index_file);

  const Json applied = member_or_null(meta, "appliedId");
  // An id naming no profile file applies nothing either: the status shows such
  // a library as "account", so the return agrees and leaves everything as it is.
  const bool names_a_profile = is_profile_id(applied) && [&] {
    std::error_code ec;
    const bool exists = fs::exists(profile_path(library, applied.get<std::string>()), ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      throw fs::filesystem_error("read", profile_path(library, applied.get<std::string>()), ec);
    return exists;
  }();
  if (!names_a_profile) {
    // Nothing applied: the app is neither looked for nor touched.
    result["backup_path"] = nullptr;
    // This result has no "restart" member, unlike the one returned after a real change.
    result["changed"] = false;
    return result;
  }
  const Json profile = _read_json_object(profile_path(library, applied.get<std::string>()));
  // Another provider's profile ends the call before anything is saved, backed up or stopped.
  if (!is_gateway_profile(profile)) throw ZephraEngineError(std::string(OTHER_PROVIDER_ACTIVE_TEXT));
  remember_profile_connection(profile);

  WindowsDesktop desktop;
  // Keeps the raw bytes, since writing the parsed index out again might not reproduce its
  // formatting.
  const std::string kept_index = read_file_bytes(index_file);
  const std::optional<std::string> backup = _backup(index_file);
  // Only the reference is dropped; the entry stays in the list, so a later connect can find and
  // reuse the profile.
  meta.erase("appliedId");
  desktop.stop();
  try {
    write_library_file(index_file, meta);
  } catch (...) {
    _atomic_write(index_file, kept_index);
    if (desktop.was_running()) desktop.launch();
    throw;
  }
  desktop.launch();
  Json restart = desktop.wait_for_account_mode(library.parent_path());

  result["backup_path"] = optional_text(backup);
  result["restart"] = std::move(restart);
  result["changed"] = true;
  return result;
}

}  // namespace zephra
