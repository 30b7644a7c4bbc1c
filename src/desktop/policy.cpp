/*
 * Refuses to continue when either registry hive holds a policy value outside APP_BEHAVIOR_KEYS.
 * The check without arguments takes the reader installed by a ScopedPolicyReader, or else the
 * platform's, and passes it to the overload that does the work. The installed reader is state
 * shared by the whole process, guarded by a mutex.
 */
#include "desktop/policy.h"

#include <algorithm>
#include <mutex>

#include "core/errors.h"

namespace zephra {
namespace {

std::mutex reader_mutex;
std::shared_ptr<const PolicyReader>& reader_slot() {
  static std::shared_ptr<const PolicyReader> slot;
  return slot;
}

// Returns the reader that was installed before, or null if there was none.
std::shared_ptr<const PolicyReader> swap_reader(std::shared_ptr<const PolicyReader> next) {
  std::lock_guard<std::mutex> lock(reader_mutex);
  std::swap(reader_slot(), next);
  return next;
}

// Hands out a shared copy, so a reader in use stays alive even if another thread replaces it
// meanwhile.
std::shared_ptr<const PolicyReader> current_reader() {
  std::lock_guard<std::mutex> lock(reader_mutex);
  return reader_slot();
}

}  // namespace

bool is_app_behavior_key(std::string_view name) {
  return std::find(APP_BEHAVIOR_KEYS.begin(), APP_BEHAVIOR_KEYS.end(), name) != APP_BEHAVIOR_KEYS.end();
}

void check_managed_policy(const PolicyReader& reader) {
  for (auto hive : {platform::RegistryHive::local_machine, platform::RegistryHive::current_user}) {
    const std::optional<std::vector<std::string>> names = reader(hive);
    if (!names) continue;
    for (const std::string& name : *names)
      if (!is_app_behavior_key(name)) throw ZephraEngineError(std::string(MANAGED_POLICY_TEXT));
  }
}

void check_managed_policy() {
  if (auto reader = current_reader()) return check_managed_policy(*reader);
  check_managed_policy(PolicyReader(platform::read_policy_value_names));
}

ScopedPolicyReader::ScopedPolicyReader(PolicyReader reader)
    : previous_(swap_reader(std::make_shared<const PolicyReader>(std::move(reader)))) {}

// Nested scopes must end in reverse order, or an older reader comes back too early.
ScopedPolicyReader::~ScopedPolicyReader() { swap_reader(previous_); }

}  // namespace zephra
