// The demo's banner: says that nothing real is touched and offers the demo keys.
import { $, el } from "./dom.js";

export function setupDemoBanner(host, onUseKey) {
  const demo = host?.demo;
  if (!demo) return;
  const banner = $("#demo-banner");
  banner.hidden = false;
  document.body.classList.add("demo");
  $("#demo-sandbox").textContent = demo.sandbox ?? "";
  const keys = Array.isArray(demo.keys) ? demo.keys : [];
  $("#demo-keys").replaceChildren(
    ...keys.map(({ key, label }) =>
      el(
        "div",
        { class: "demo-key", role: "listitem", title: `${label}: ${key}` },
        el("span", { class: "demo-key-label", text: label }),
        el("code", { text: key }),
        el("button", { type: "button", class: "chip-button", "aria-label": `Usar a chave de demonstração: ${label}`, onclick: () => onUseKey(key) }, "Usar"),
      ),
    ),
  );
}
