// The page's only way into the program: the host's seven operations (and two
// window gestures of the frameless title bar). Every call answers a plain
// object; a failure is {ok: false, error: text} with a text ready to show.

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
  minimizeWindow: () => call("minimize_window"),
  closeWindow: () => call("close_window"),
  startDrag: () => call("start_drag"),
  toggleMaximize: () => call("toggle_maximize"),
};
