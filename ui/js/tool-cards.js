// The tool list: one card per tool with its live status, a way to pick it as
// the one to connect, and its switch between gateway and account.
import { displayName } from "./display-name.js";
import { $, el, icon } from "./dom.js";
import { MODES, TOOLS, TOOL_ICONS } from "./tools.js";

// handlers: { onPick(toolId), onSwitch(toolId, mode) }
export function renderToolList(handlers) {
  const list = $("#tool-list");
  list.replaceChildren(
    ...TOOLS.map((tool) => {
      const pick = el(
        "button",
        { type: "button", class: "tool-pick", "aria-pressed": "false", "aria-describedby": `status-${tool.id}`, onclick: () => handlers.onPick(tool.id) },
        icon(TOOL_ICONS[tool.id], "tool-icon"),
        el("span", { class: "tool-text" }, el("span", { class: "tool-name", text: tool.name }), el("span", { class: "tool-kind", text: tool.kind })),
      );
      const status = el("div", { class: "tool-status", id: `status-${tool.id}` }, el("span", { class: "pill loading", text: "Verificando…" }));
      const modeButton = (mode, label) =>
        el("button", { type: "button", "data-mode": mode, "aria-pressed": "false", onclick: () => handlers.onSwitch(tool.id, mode) }, label);
      const switcher = el(
        "div",
        { class: "mode-switch", role: "group", "aria-label": `Modo do ${tool.name}` },
        modeButton("api", "Gateway"),
        modeButton("account", "Conta"),
      );
      return el("li", { class: "tool", "data-tool": tool.id }, pick, switcher, status);
    }),
  );
}

export function markPicked(toolId) {
  for (const card of document.querySelectorAll(".tool")) {
    const picked = card.dataset.tool === toolId;
    card.classList.toggle("picked", picked);
    $(".tool-pick", card).setAttribute("aria-pressed", String(picked));
  }
}

function card(toolId) {
  return document.querySelector(`.tool[data-tool="${toolId}"]`);
}

export function showStatusLoading(toolId) {
  const status = $(".tool-status", card(toolId));
  if (!status.querySelector(".pill")) status.replaceChildren(el("span", { class: "pill loading", text: "Verificando…" }));
  status.setAttribute("aria-busy", "true");
}

// answer: the bridge's status answer ({ok, connection} or {ok: false, error}).
export function showStatus(toolId, answer) {
  const node = card(toolId);
  const status = $(".tool-status", node);
  status.removeAttribute("aria-busy");
  status.classList.remove("failed");
  node.dataset.mode = "";
  if (!answer?.ok) {
    status.classList.add("failed");
    status.replaceChildren(
      el("span", { class: "pill error", text: "Não verificado" }),
      el("p", { class: "status-error", text: answer?.error ?? "" }),
    );
    setSwitch(node, null);
    return;
  }
  const c = answer.connection ?? {};
  const mode = MODES[c.mode] ?? MODES.other;
  node.dataset.mode = c.mode;
  const pills = [el("span", { class: `pill ${mode.tone}`, text: mode.label })];
  if (c.needs_repair) pills.push(el("span", { class: "pill repair", text: "Precisa de reparo" }));
  const model = typeof c.model === "string" && c.model !== ""
    ? el("span", { class: "tool-model", title: c.model }, el("span", { class: "label", text: "Modelo " }), displayName(c.model))
    : el("span", { class: "tool-model muted", text: c.mode === "api" ? "Sem modelo definido" : "Modelo escolhido pela ferramenta" });
  const notes = [];
  if (c.needs_repair) notes.push(el("p", { class: "status-note warn", text: "Restos de uma versão antiga na configuração. Conecte de novo ou volte para a conta para reparar." }));
  else if (c.has_saved_connection && c.mode !== "api") notes.push(el("p", { class: "status-note", text: "Conexão salva: volta ao gateway sem pedir a chave." }));
  status.replaceChildren(el("div", { class: "status-line" }, ...pills, model), ...notes);
  setSwitch(node, c.mode);
}

function setSwitch(node, mode) {
  for (const button of node.querySelectorAll(".mode-switch button")) {
    button.setAttribute("aria-pressed", String(button.dataset.mode === mode));
  }
}

export function setWritesEnabled(enabled) {
  for (const button of document.querySelectorAll(".mode-switch button")) button.disabled = !enabled;
}
