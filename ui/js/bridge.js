// The page's only way into the program: the host's operations (and the
// window gestures of the frameless title bar). Every call answers a plain
// object; a failure is {ok: false, error: text, code?} with a text ready to show.

const NO_HOST =
  "A página perdeu a ligação com o programa. Feche e abra o instalador e tente novamente.";

function handler() {
  return window.webkit?.messageHandlers?.zephra ?? null;
}

function call(op, args = []) {
  const host = handler();
  if (!host) return Promise.resolve({ ok: false, error: NO_HOST });
  return Promise.resolve(host.postMessage({ op, args })).catch(() => ({ ok: false, error: NO_HOST }));
}

export const bridge = {
  validateKey: (apiKey, tool) => call("validate_key", [apiKey, tool]),
  applyConnection: (tool, apiKey, modelId) => call("apply_connection", [tool, apiKey, modelId]),
  getConnectionStatus: (tool) => call("get_connection_status", [tool]),
  switchConnectionMode: (tool, mode) => call("switch_connection_mode", [tool, mode]),
  openLink: (destination) => call("open_link", [destination]),
  testConnection: (tool) => call("test_connection", [tool]),
  listBackups: (tool) => call("list_backups", [tool]),
  diffBackup: (tool, id) => call("diff_backup", [tool, id]),
  restoreBackup: (tool, id) => call("restore_backup", [tool, id]),
  openBackupFolder: (tool) => call("open_backup_folder", [tool]),
  minimizeWindow: () => call("minimize_window"),
  closeWindow: () => call("close_window"),
  // Window gestures handled by the host itself.
  startDrag: () => call("start_drag"),
  startResize: (edge) => call("start_resize", [edge]),
  toggleMaximize: () => call("toggle_maximize"),
  setZoom: (level) => call("set_zoom", [level]),
  gatewayRoot: () => call("gateway_root"),
};
