// The tool list: one card per tool with its live status, a way to pick it as
// the one to connect, its switch between gateway and account, a test of the
// tool's own setup and its backups. Each card is one Tab stop; the arrow keys
// move between the card's own buttons.
import { $, el, icon, pathNode } from "./dom.js";
import { modelName } from "./models.js";
import { MODES, TOOLS, TOOL_ICONS } from "./tools.js";

// handlers: { onPick(toolId), onSwitch(toolId, mode), onTest(toolId), onBackups(toolId), onOpenFolder(toolId) }
export function renderToolList(handlers) {
  const list = $("#tool-list");
  list.replaceChildren(
    ...TOOLS.map((tool) => {
      const pick = el(
        "button",
        { type: "button", class: "tool-pick", "data-rove": "", "aria-pressed": "false", "aria-describedby": `status-${tool.id}`, onclick: () => handlers.onPick(tool.id) },
        icon(TOOL_ICONS[tool.id], "tool-icon"),
        el("span", { class: "tool-text" }, el("span", { class: "tool-name", text: tool.name }), el("span", { class: "tool-kind", text: tool.kind })),
      );
      const status = el("div", { class: "tool-status", id: `status-${tool.id}` }, el("span", { class: "pill loading", text: "Verificando…" }));
      const modeButton = (mode, label) =>
        el("button", { type: "button", "data-mode": mode, "data-rove": "", "aria-pressed": "false", onclick: () => handlers.onSwitch(tool.id, mode) }, label);
      const switcher = el(
        "div",
        { class: "mode-switch", role: "group", "aria-label": `Modo do ${tool.name}` },
        modeButton("api", "Gateway"),
        modeButton("account", "Conta"),
      );
      const action = (cls, label, onclick, extra = {}) =>
        el("button", { type: "button", class: `tool-action ${cls}`, "data-rove": "", onclick, ...extra }, label);
      const actions = el(
        "div",
        { class: "tool-actions" },
        action("tool-previous", "Voltar ao provedor anterior", () => handlers.onSwitch(tool.id, "previous"), { hidden: true }),
        action("tool-test", "Testar", () => handlers.onTest(tool.id), { "aria-label": `Testar o ${tool.name}` }),
        action("tool-backups", "Cópias de segurança", () => handlers.onBackups(tool.id), { "aria-label": `Cópias de segurança do ${tool.name}` }),
        action("tool-open", "Abrir pasta", () => handlers.onOpenFolder(tool.id), { hidden: true, "aria-label": `Abrir a pasta do arquivo do ${tool.name}` }),
      );
      const card = el("li", { class: "tool", "data-tool": tool.id }, pick, switcher, status, actions);
      card.addEventListener("keydown", (event) => rove(card, event));
      card.addEventListener("focusin", (event) => {
        if (event.target.matches("[data-rove]")) setTabStop(card, event.target);
      });
      setTabStop(card, pick);
      return card;
    }),
  );
}

function roveTargets(card) {
  return [...card.querySelectorAll("[data-rove]")].filter((b) => !b.disabled && !b.hidden && b.offsetParent !== null);
}

function setTabStop(card, target) {
  for (const b of card.querySelectorAll("[data-rove]")) b.tabIndex = b === target ? 0 : -1;
}

// Keeps exactly one reachable Tab stop per card after buttons change state.
function fixTabStop(card) {
  const targets = roveTargets(card);
  const current = targets.find((b) => b.tabIndex === 0);
  if (!current && targets.length) setTabStop(card, targets[0]);
}

function rove(card, event) {
  if (!event.target.matches("[data-rove]")) return;
  const keys = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1, Home: "first", End: "last" };
  const move = keys[event.key];
  if (move === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
  const targets = roveTargets(card);
  const index = targets.indexOf(event.target);
  if (index < 0) return;
  const next =
    move === "first" ? targets[0] : move === "last" ? targets[targets.length - 1] : targets[(index + move + targets.length) % targets.length];
  event.preventDefault();
  setTabStop(card, next);
  next.focus();
}

export function markPicked(toolId) {
  for (const node of document.querySelectorAll(".tool")) {
    const picked = node.dataset.tool === toolId;
    node.classList.toggle("picked", picked);
    $(".tool-pick", node).setAttribute("aria-pressed", String(picked));
  }
}

export function card(toolId) {
  return document.querySelector(`.tool[data-tool="${toolId}"]`);
}

export function showStatusLoading(toolId) {
  const status = $(".tool-status", card(toolId));
  if (!status.querySelector(".pill")) status.replaceChildren(el("span", { class: "pill loading", text: "Verificando…" }));
  status.setAttribute("aria-busy", "true");
}

// A status that could not be read because of the tool's own file.
function isFileFailure(answer) {
  return answer?.code === "file" || answer?.code === "invalid_file" || answer?.code === "permission" || /arquivo|inválid|JSON|TOML/iu.test(answer?.error ?? "");
}

// answer: the bridge's status answer ({ok, connection} or {ok: false, error}).
// configPath: where the tool's file lives (for a file that cannot be read).
export function showStatus(toolId, answer, configPath) {
  const node = card(toolId);
  const status = $(".tool-status", node);
  status.removeAttribute("aria-busy");
  status.classList.remove("failed");
  node.dataset.mode = "";
  node.dataset.available = "true";
  node.dataset.invalidFile = "false";
  $(".tool-previous", node).hidden = true;
  $(".tool-open", node).hidden = true;
  if (!answer?.ok) {
    status.classList.add("failed");
    const fileProblem = isFileFailure(answer);
    node.dataset.invalidFile = String(fileProblem);
    status.replaceChildren(...[
      el("span", { class: "pill error", text: fileProblem ? "Arquivo inválido" : "Não verificado" }),
      el("p", { class: "status-error", text: answer?.error ?? "" }),
      fileProblem && configPath
        ? el("p", { class: "status-note" }, "Arquivo: ", pathNode(configPath))
        : null,
      fileProblem
        ? el("p", { class: "status-note", text: "Nada foi alterado. Corrija ou restaure uma cópia de segurança; depois clique em Atualizar." })
        : null,
    ].filter(Boolean));
    $(".tool-open", node).hidden = !fileProblem;
    setSwitch(node, null);
    fixTabStop(node);
    return;
  }
  const c = answer.connection ?? {};
  const mode = MODES[c.mode] ?? MODES.other;
  node.dataset.mode = c.mode;
  node.dataset.available = String(c.available !== false);
  const unavailable = c.available === false;
  // The tools that can be connected come first, so one of them and its
  // switch are in view at start; the others follow, compact.
  if (unavailable && node.nextElementSibling) node.parentElement.append(node);
  const pills = unavailable
    ? [el("span", { class: "pill unavailable", text: "Indisponível neste sistema" })]
    : [el("span", { class: `pill ${mode.tone}`, text: mode.label })];
  if (c.needs_repair) pills.push(el("span", { class: "pill repair", text: "Precisa de reparo" }));
  const model = unavailable ? null : typeof c.model === "string" && c.model !== ""
    ? el("span", { class: "tool-model", title: c.model }, el("span", { class: "label", text: "Modelo " }), modelName(c.model))
    : el("span", { class: "tool-model muted", text: c.mode === "api" ? "Sem modelo definido" : "Modelo escolhido pela ferramenta" });
  const notes = [];
  if (c.available === false) {
    notes.push(el("p", { class: "status-note", text: c.unavailable_reason ?? "Não pode ser conectado neste sistema." }));
  } else if (c.needs_repair) {
    notes.push(el("p", { class: "status-note warn", text: "Restos de uma versão antiga na configuração. Conecte de novo ou volte para a conta para reparar." }));
  } else if (c.has_saved_connection && c.mode !== "api") {
    notes.push(el("p", { class: "status-note", text: "Conexão salva: volta ao gateway sem pedir a chave." }));
  }
  if (c.mode === "other" && typeof c.provider === "string" && c.provider) {
    notes.push(el("p", { class: "status-note", text: `Provedor atual: ${c.provider}. Ele é preservado até você conectar.` }));
  }
  if (c.previous_provider && c.mode !== "other") {
    notes.push(el("p", { class: "status-note", text: `Antes do gateway: ${c.previous_provider}.` }));
    const previous = $(".tool-previous", node);
    previous.hidden = false;
    previous.setAttribute("aria-label", `Voltar ao provedor anterior (${c.previous_provider})`);
  }
  status.replaceChildren(el("div", { class: "status-line" }, ...pills, model), ...notes);
  setSwitch(node, c.mode);
  applyEnabled(node);
}

function setSwitch(node, mode) {
  for (const button of node.querySelectorAll(".mode-switch button")) {
    button.setAttribute("aria-pressed", String(button.dataset.mode === mode));
  }
}

let writesEnabled = true;

// Which of a card's buttons can act now: nothing while a write runs; no
// switch or test for a tool this system cannot connect; a test only on the gateway.
function applyEnabled(node) {
  const available = node.dataset.available !== "false";
  const onGateway = node.dataset.mode === "api";
  $(".tool-pick", node).disabled = !writesEnabled;
  for (const button of node.querySelectorAll(".mode-switch button")) button.disabled = !writesEnabled || !available;
  $(".tool-previous", node).disabled = !writesEnabled;
  $(".tool-test", node).disabled = !writesEnabled || !available || !onGateway;
  $(".tool-test", node).title = onGateway ? "Envia um pedido curto com a configuração da própria ferramenta" : "Disponível quando a ferramenta usa o gateway";
  $(".tool-backups", node).disabled = !writesEnabled;
  $(".tool-open", node).disabled = false;
  fixTabStop(node);
}

export function setWritesEnabled(enabled) {
  writesEnabled = enabled;
  for (const node of document.querySelectorAll(".tool")) applyEnabled(node);
}
