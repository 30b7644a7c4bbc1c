/*
 * Holds the process-wide roots and selection in one State, built on first use, behind a
 * reader-writer lock; the getters return copies made under the shared lock, so callers keep no
 * reference into data that a setter may replace.
 */
#include "core/gateway_roots.h"

#include <mutex>
#include <shared_mutex>

#include "core/constants.h"

namespace zephra {
namespace {

struct State {
  std::shared_mutex mutex;
  GatewayRoots roots = default_gateway_roots();
  SelectedRoot selected{std::string(ZEPHRA_PRIMARY_URL), std::string(ZEPHRA_PRIMARY_URL) + "/v1"};
};

State& state() {
  static State s;
  return s;
}

}  // namespace

GatewayRoots default_gateway_roots() {
  return {std::string(ZEPHRA_PRIMARY_URL), std::string(ZEPHRA_LEGACY_URL),
          std::string(ZEPHRA_ALIAS_URL), std::string(ZEPHRA_DEPLOYMENT_ID)};
}

GatewayRoots gateway_roots() {
  std::shared_lock lock(state().mutex);
  return state().roots;
}

void set_gateway_roots(const GatewayRoots& roots) {
  std::unique_lock lock(state().mutex);
  state().roots = roots;
  state().selected = {roots.primary, roots.primary + "/v1"};
}

SelectedRoot selected_root() {
  std::shared_lock lock(state().mutex);
  return state().selected;
}

// Builds the pair before taking the exclusive lock, so its string building does not hold up
// readers. `root` is stored without a check against the known roots.
void select_root(const std::string& root) {
  SelectedRoot next{root, root + "/v1"};
  std::unique_lock lock(state().mutex);
  state().selected = std::move(next);
}

}  // namespace zephra
