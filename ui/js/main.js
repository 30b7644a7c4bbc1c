// The page's controller: pick a tool, validate the key, choose the model,
// connect (then test the tool's own setup); switch each tool between gateway,
// account and its previous provider; browse and restore backups; keep the
// statuses fresh. Every text from the program is shown exactly as it arrives.
import * as activity from "./activity.js";
import { openBackups, setupBackups } from "./backups.js";
import { bridge } from "./bridge.js";
import * as cards from "./tool-cards.js";
import { setupDemoBanner } from "./demo-banner.js";
import { $, announce, el, pathNode } from "./dom.js";
import { describeFailure, failureDetails, gatewayCodes, hostOf } from "./errors.js";
import { modelName } from "./models.js";
import { TOOLS, toolById } from "./tools.js";
import { setMaximized, setupWindowControls } from "./window-controls.js";

const host = window.ZEPHRA_HOST ?? {};

const state = {
  target: "codex",
  validated: null, // {tool, key, models, defaultModel, configPath}
  validating: 0,
  writing: false,
  statuses: {}, // tool id → ConnectionStatus (null when it could not be read)
};

const keyInput = () => $("#key");
const modelSelect = () => $("#model");
const nameOf = (tool) => toolById(tool)?.name ?? tool;
const configPathOf = (tool) => host.config_paths?.[tool] ?? null;

// ---- statuses -------------------------------------------------------------

async function refreshStatus(tool) {
  cards.showStatusLoading(tool);
  const answer = await bridge.getConnectionStatus(tool);
  state.statuses[tool] = answer?.ok ? answer.connection : null;
  cards.showStatus(tool, answer, configPathOf(tool));
  if (tool === state.target) updateTargetView();
}

function refreshStatuses() {
  return Promise.all(TOOLS.map((tool) => refreshStatus(tool.id)));
}

// ---- target tool ------------------------------------------------------------

// Returns the validation started for the new tool, if any.
function setTarget(tool) {
  const changed = state.target !== tool;
  state.target = tool;
  cards.markPicked(tool);
  $("#target-name").textContent = nameOf(tool);
  let revalidation = Promise.resolve();
  if (changed) {
    // A result about the other tool's key or connection no longer holds here.
    const shown = activity.context();
    if (shown && (shown.op === "validate" || shown.op === "connect") && shown.tool !== tool) activity.clearActivity();
    if (state.validated) {
      const key = state.validated.key;
      fillModels(null);
      // The model list depends on the tool: ask again for the new one (not
      // for a tool this system cannot connect: its panel is read-only).
      if (key === keyInput().value && state.statuses[tool]?.available !== false) revalidation = validate();
    }
  }
  updateTargetView();
  return revalidation;
}

// The connect panel follows the target's status: a tool already on the
// gateway offers to change its model instead of a fresh connection; a tool
// this system cannot connect, or whose file cannot be read, is not offered.
function updateTargetView() {
  const tool = state.target;
  const status = state.statuses[tool];
  const onGateway = status?.mode === "api";
  const repair = !!status?.needs_repair;
  const unavailable = status?.available === false;
  const unreadable = status === null;
  $("#connect-verb").textContent = (onGateway && !repair) || unavailable ? "" : "Conectar";
  $("#connect-rest").textContent = unavailable ? "não pode ser conectado neste sistema" : onGateway && !repair ? "está no gateway" : "ao gateway";
  let lead = "Cole sua chave, escolha o modelo e conecte.";
  if (unavailable) lead = "Nada será alterado nesta ferramenta.";
  else if (unreadable) lead = `O arquivo do ${nameOf(tool)} não pôde ser lido. Corrija-o ou restaure uma cópia de segurança no cartão dele antes de conectar.`;
  else if (repair) lead = `A configuração do ${nameOf(tool)} precisa de reparo: valide a chave e clique em Reparar.`;
  else if (onGateway) {
    lead = status.model
      ? `Modelo atual: ${modelName(status.model)}. Para trocar, valide a chave, escolha outro modelo e clique em Trocar o modelo.`
      : "Para trocar o modelo, valide a chave, escolha um e clique em Trocar o modelo.";
  }
  $("#connect-lead").textContent = lead;
  // Off its system a tool's panel only says why and what would be needed.
  $("#connect-form").hidden = unavailable;
  $("#unavailable-panel").hidden = !unavailable;
  if (unavailable) {
    $("#unavailable-why").textContent = status.unavailable_reason ?? "Esta ferramenta não pode ser conectada neste sistema.";
    if (activity.context()?.tool === tool && activity.context()?.op === "validate") activity.clearActivity();
  }
  $("#connect").textContent = repair ? `Reparar o ${nameOf(tool)}` : onGateway ? "Trocar o modelo" : `Conectar ${nameOf(tool)}`;
  const warning = $("#replace-warning");
  const replaceWarning = !onGateway && typeof status?.replace_warning === "string" ? status.replace_warning : "";
  warning.textContent = replaceWarning;
  warning.hidden = !replaceWarning;
  updateButtons();
}

// ---- models -----------------------------------------------------------------

function fillModels(validated) {
  state.validated = validated;
  const select = modelSelect();
  const step = $("#step-model");
  if (!validated) {
    select.replaceChildren(el("option", { value: "", text: "Valide a chave para ver os modelos" }));
    select.disabled = true;
    step.dataset.state = "waiting";
    $("#model-hint").textContent = "Os modelos que a sua chave libera aparecem aqui, com o recomendado já escolhido.";
    $("#target-path").textContent = "Antes de gravar, o arquivo atual ganha uma cópia de segurança ao lado dele.";
    updateButtons();
    return;
  }
  select.replaceChildren(
    ...validated.models.map((model) =>
      el("option", { value: model.id, selected: model.id === validated.defaultModel },
        model.id === validated.defaultModel ? `${model.name} (recomendado)` : model.name),
    ),
  );
  select.value = validated.defaultModel;
  // A tool on the gateway starts from the model it already uses.
  const current = state.statuses[validated.tool];
  if (current?.mode === "api" && validated.models.some((m) => m.id === current.model)) select.value = current.model;
  select.disabled = state.writing;
  step.dataset.state = "ready";
  showModelId();
  $("#target-path").replaceChildren(
    "Será alterado (com cópia de segurança): ", pathNode(validated.configPath));
  updateButtons();
}

function showModelId() {
  const id = modelSelect().value;
  const current = state.statuses[state.target];
  const same = current?.mode === "api" && !current.needs_repair && current.model === id;
  $("#model-hint").replaceChildren(
    "Identificador enviado ao gateway: ", el("code", { text: id }),
    same ? ". É o modelo em uso: escolha outro para trocar." : "");
}

// ---- buttons ------------------------------------------------------------------

function connectBlocker() {
  const v = state.validated;
  const status = state.statuses[state.target];
  if (state.writing) return "writing";
  if (status?.available === false) return "unavailable";
  if (status === null) return "unreadable";
  if (!v || v.tool !== state.target || v.key !== keyInput().value || modelSelect().value === "") return "not-validated";
  if (status?.mode === "api" && !status.needs_repair && status.model === modelSelect().value) return "same-model";
  return null;
}

function updateButtons() {
  const writing = state.writing;
  $("#connect").disabled = connectBlocker() !== null;
  $("#validate").disabled = writing || state.validating > 0;
  keyInput().readOnly = writing;
  keyInput().setAttribute("aria-disabled", String(writing));
  $("#paste").disabled = writing;
  $("#reveal").disabled = writing;
  modelSelect().disabled = writing || !state.validated;
  for (const button of document.querySelectorAll(".demo-key button")) button.disabled = writing;
  $("#refresh").disabled = writing;
  cards.setWritesEnabled(!writing);
  document.body.classList.toggle("writing", writing);
}

function beginWrite() {
  state.writing = true;
  updateButtons();
}

function endWrite() {
  state.writing = false;
  updateButtons();
}

// ---- failures -------------------------------------------------------------------

async function gatewayHost() {
  // The demo names its simulator; otherwise the host reports the gateway root.
  if (host.demo?.gateway) return hostOf(host.demo.gateway);
  const answer = await bridge.gatewayRoot();
  return hostOf(answer?.root ?? "");
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = el("textarea", { class: "visually-hidden", readonly: true, "aria-hidden": "true" });
    area.value = text;
    document.body.append(area);
    area.select();
    let copied = false;
    try {
      copied = document.execCommand("copy");
    } catch {
      copied = false;
    }
    area.remove();
    return copied;
  }
}

// An error card titled by its cause, with "Tentar de novo" and "Copiar detalhes".
function showFailure(answer, { what, operation, retry, extraActions = [] }) {
  const failure = describeFailure(answer, what);
  const when = new Date();
  const actions = [];
  if (retry && failure.retry) actions.push({ label: "Tentar de novo", primary: true, onClick: retry, id: "retry" });
  actions.push(...extraActions);
  actions.push({
    label: "Copiar detalhes",
    id: "copy-details",
    onClick: async (event) => {
      const button = event.currentTarget;
      const details = failureDetails({ operation, failure, when, gatewayHost: await gatewayHost(), version: host.version });
      const copied = await copyText(details);
      button.textContent = copied ? "Detalhes copiados" : "Não foi possível copiar";
      announce(button.textContent);
    },
  });
  // The gateway's short codes are worth seeing; the program's own codes go only into the copied details.
  const shortCodes = gatewayCodes(answer?.error);
  const rows = shortCodes.length ? [{ label: "Código", value: shortCodes.join("/") }] : null;
  activity.showError({ title: failure.title, text: failure.text, cause: failure.cause, next: failure.next, rows, actions });
  return failure;
}

function markKeyError(text) {
  const input = keyInput();
  const error = $("#key-error");
  input.closest(".key-field").classList.toggle("invalid", !!text);
  if (text) {
    error.textContent = text;
    error.hidden = false;
    input.setAttribute("aria-invalid", "true");
    input.setAttribute("aria-describedby", "key-error key-hint");
    input.setAttribute("aria-errormessage", "key-error");
  } else {
    error.hidden = true;
    error.textContent = "";
    input.setAttribute("aria-invalid", "false");
    input.setAttribute("aria-describedby", "key-hint");
    input.removeAttribute("aria-errormessage");
  }
}

// ---- operations -------------------------------------------------------------

async function validate() {
  const key = keyInput().value;
  const tool = state.target;
  state.validating += 1;
  updateButtons();
  markKeyError(null);
  activity.placeAt($("#step-key"), { context: { op: "validate", tool } });
  activity.showProgress({
    title: "Validando a chave",
    detail: `Conferindo o acesso no gateway Zephra e buscando os modelos liberados para o ${nameOf(tool)}.`,
    slowDetail: "O gateway está demorando para responder. A consulta termina sozinha; aguarde mais alguns instantes.",
    focus: false,
  });
  const answer = await bridge.validateKey(key, tool);
  state.validating -= 1;
  updateButtons();
  // A newer key or another tool was chosen meanwhile: this answer is stale.
  if (key !== keyInput().value || tool !== state.target) {
    if (activity.context()?.op === "validate") activity.clearActivity();
    return;
  }
  if (!answer?.ok) {
    fillModels(null);
    const failure = showFailure(answer, { what: "validar a chave", operation: `Validar a chave (${nameOf(tool)})`, retry: () => validate() });
    if (failure.key) {
      markKeyError(failure.text);
      keyInput().focus();
    }
    return;
  }
  fillModels({ tool, key, models: answer.models, defaultModel: answer.default_model, configPath: answer.config_path });
  const count = answer.models.length;
  const onGateway = state.statuses[tool]?.mode === "api";
  activity.showSuccess({
    title: "Chave válida",
    text: `${count} ${count === 1 ? "modelo disponível" : "modelos disponíveis"} para o ${nameOf(tool)}. ${
      onGateway ? "Escolha outro modelo e clique em Trocar o modelo." : "O recomendado já está escolhido; troque se preferir e clique em Conectar."}`,
  });
}

const SLOW_WRITE = "Ainda trabalhando. Algumas etapas conversam com o gateway ou reiniciam o aplicativo e podem levar até um minuto.";

function backupRow(backupPath) {
  return backupPath
    ? { label: "Cópia de segurança", value: backupPath, path: true }
    : { label: "Cópia de segurança", value: "Não havia arquivo anterior: nada precisou ser copiado." };
}

function modelRow(model, given) {
  const name = typeof given === "string" && given ? given : modelName(model);
  return { label: "Modelo", value: name === model ? name : [name, " ", el("span", { class: "model-id", text: `(${model})` })] };
}

function connectedRows(details) {
  const rows = [];
  if (details.model) rows.push(modelRow(details.model, details.model_name));
  if (details.config_path) rows.push({ label: "Gravado em", value: details.config_path, path: true });
  rows.push(backupRow(details.backup_path));
  return rows;
}

function connectedNote(details) {
  if (details.repaired_legacy_profile) return "O perfil antigo “zephra” do Codex foi removido e a configuração, reparada.";
  if (details.tool === "claude-desktop") return "O Claude Desktop respondeu ao teste e foi reiniciado usando o gateway.";
  return "A ferramenta passa a usar o gateway na próxima vez que for aberta.";
}

function ms(value) {
  return typeof value === "number" ? `${Math.round(value).toLocaleString("pt-BR")} ms` : "—";
}

function testRow(test) {
  const answered = test.model ? modelName(test.model) : "o modelo";
  return { label: "Teste", value: `${answered} respondeu: primeiro sinal em ${ms(test.first_event_ms)}, total ${ms(test.duration_ms)}` };
}

function connectSteps(tool) {
  if (tool === "claude-desktop") {
    return [
      { id: "validate", label: "Validar a chave e o modelo" },
      { id: "test_model", label: "Testar o modelo com uma resposta real" },
      { id: "stop_app", label: "Parar o Claude Desktop" },
      { id: "write", label: "Cópia de segurança e gravação do perfil" },
      { id: "start_app", label: "Iniciar o Claude Desktop" },
    ];
  }
  return [
    { id: "validate", label: "Validar a chave e o modelo" },
    { id: "backup", label: "Cópia de segurança do arquivo atual" },
    { id: "write", label: tool === "codex" ? "Gravar a configuração e o catálogo de modelos" : "Gravar settings.json" },
    { id: "test", label: `Testar o ${nameOf(tool)} com a configuração gravada` },
  ];
}

let hostSteps = null; // the running operation's checklist, for steps the host reports

async function connect() {
  if (connectBlocker() !== null) return;
  const tool = state.target;
  const model = modelSelect().value;
  const changingModel = state.statuses[tool]?.mode === "api";
  beginWrite();
  activity.placeAt($("#step-connect"), { context: { op: "connect", tool } });
  const steps = connectSteps(tool);
  const progress = activity.showProgress({
    title: changingModel ? `Trocando o modelo do ${nameOf(tool)}` : `Conectando o ${nameOf(tool)}`,
    steps,
    slowDetail: SLOW_WRITE,
  });
  // One call does every step but the test: they run together as far as the page can tell.
  for (const step of steps) if (step.id !== "test") progress.mark(step.id, "running");
  hostSteps = { progress, ids: steps.map((s) => s.id) };
  const answer = await bridge.applyConnection(tool, keyInput().value, model);
  hostSteps = null;
  endWrite();
  if (!answer?.ok) {
    showFailure(answer, { what: `conectar o ${nameOf(tool)}`, operation: `Conectar o ${nameOf(tool)}`, retry: () => connect() });
    refreshStatuses();
    return;
  }
  const details = answer.details ?? {};
  const rows = connectedRows(details);
  const title = changingModel ? `Modelo do ${nameOf(tool)} trocado` : `${nameOf(tool)} conectado ao gateway`;
  const refreshed = refreshStatuses();
  if (tool === "claude-desktop") {
    activity.showSuccess({ title, rows, note: connectedNote(details) });
    return;
  }
  // The tool's own setup, as the tool will read it, answers one short request.
  for (const id of ["validate", "backup", "write"]) progress.mark(id, "done");
  progress.mark("test", "running");
  const test = await bridge.testConnection(tool);
  await refreshed;
  if (test?.ok) {
    activity.showSuccess({ title, rows: [...rows, testRow(test.test ?? {})], note: connectedNote(details) });
  } else {
    const failure = describeFailure(test, "testar");
    activity.showWarning({
      title: `${nameOf(tool)} gravado, mas o teste falhou`,
      text: `O arquivo foi gravado, mas o teste falhou: ${failure.text}`,
      cause: failure.cause,
      next: failure.next,
      rows: [...rows, ...(gatewayCodes(test?.error).length ? [{ label: "Código", value: gatewayCodes(test.error).join("/") }] : [])],
      actions: [{ label: "Testar de novo", primary: true, onClick: () => testTool(tool, { anchor: "connect" }) }],
    });
  }
}

// "Testar" on a card (or after a connect): one short request with the tool's
// own configuration; the result shows where it was asked for.
async function testTool(tool, { anchor = "card" } = {}) {
  if (state.writing) return;
  if (anchor === "card") activity.placeAt(cards.card(tool), { inside: true, context: { op: "test", tool } });
  activity.showProgress({ title: `Testando o ${nameOf(tool)}`, detail: "Um pedido curto com a chave, o endereço e o modelo que a própria ferramenta vai usar." });
  const answer = await bridge.testConnection(tool);
  if (answer?.ok) {
    const t = answer.test ?? {};
    const rows = [testRow(t)];
    if (t.base_url) rows.push({ label: "Endereço", value: t.base_url });
    if (t.requested_model && t.model && t.requested_model !== t.model) rows.push({ label: "Pedido", value: modelName(t.requested_model) });
    activity.showSuccess({ title: `O ${nameOf(tool)} respondeu pelo gateway`, rows, note: "Nada foi alterado." });
  } else {
    showFailure(answer, { what: `testar o ${nameOf(tool)}`, operation: `Testar o ${nameOf(tool)}`, retry: () => testTool(tool, { anchor }) });
  }
}

const SWITCH_TEXTS = {
  account: (tool) => ({
    progress: `Voltando o ${nameOf(tool)} para a sua conta`,
    detail: "Restaurando os valores que a ferramenta tinha antes da primeira conexão, com cópia de segurança do arquivo atual.",
    failed: `voltar o ${nameOf(tool)} para a conta`,
  }),
  api: (tool) => ({
    progress: `Voltando o ${nameOf(tool)} ao gateway`,
    detail: "Usando a chave e o modelo salvos neste computador, validados de novo com o gateway.",
    failed: `voltar o ${nameOf(tool)} ao gateway`,
  }),
  previous: (tool) => ({
    progress: `Voltando o ${nameOf(tool)} ao provedor anterior`,
    detail: "Restaurando exatamente os valores que ele tinha antes da primeira conexão, com cópia de segurança do arquivo atual.",
    failed: `voltar o ${nameOf(tool)} ao provedor anterior`,
  }),
};

async function switchMode(tool, mode) {
  if (state.writing) return;
  const node = cards.card(tool);
  activity.placeAt(node, { inside: true, context: { op: "switch", tool } });
  const current = state.statuses[tool];
  if (mode !== "previous" && current && current.mode === mode && !current.needs_repair) {
    activity.showInfo({
      title: mode === "api" ? `O ${nameOf(tool)} já usa o gateway` : `O ${nameOf(tool)} já usa a sua conta`,
      text: "Nada foi alterado.",
    });
    return;
  }
  const texts = SWITCH_TEXTS[mode](tool);
  beginWrite();
  activity.showProgress({ title: texts.progress, detail: texts.detail, slowDetail: SLOW_WRITE });
  const answer = await bridge.switchConnectionMode(tool, mode);
  endWrite();
  const details = answer?.details ?? {};
  if (!answer?.ok) {
    showFailure(answer, { what: texts.failed, operation: texts.progress, retry: () => switchMode(tool, mode) });
  } else if (details.needs_key) {
    await setTarget(tool);
    const ready = state.validated?.tool === tool;
    activity.placeAt($("#step-key"), { context: { op: "validate", tool } });
    activity.showInfo({
      title: "Informe sua chave",
      text: ready
        ? `Não há conexão salva para o ${nameOf(tool)} neste computador. A chave do campo já foi validada: escolha o modelo e clique em Conectar.`
        : `Não há conexão salva para o ${nameOf(tool)} neste computador. Cole sua chave, valide e clique em Conectar para voltar ao gateway.`,
      focus: false,
    });
    (ready ? modelSelect() : keyInput()).focus();
  } else if (mode === "account" || mode === "previous") {
    const where = mode === "account" ? "para a sua conta" : `ao provedor anterior${details.provider ? ` (${details.provider})` : ""}`;
    if (details.changed !== false) {
      activity.showSuccess({
        title: `${nameOf(tool)} voltou ${where}`,
        rows: [{ label: "Restaurado em", value: details.config_path, path: true }, backupRow(details.backup_path)],
        note: "A chave e o modelo continuam salvos: volte ao gateway quando quiser.",
      });
    } else {
      activity.showInfo({ title: `O ${nameOf(tool)} já estava ${mode === "account" ? "na sua conta" : "no provedor anterior"}`, text: "Nada foi alterado." });
    }
  } else {
    const rows = connectedRows(details);
    // Back on the gateway is a connect too: the tool's own setup answers once.
    if (tool !== "claude-desktop") {
      activity.showProgress({ title: `Testando o ${nameOf(tool)}`, steps: [{ id: "test", label: `Testar o ${nameOf(tool)} com a configuração gravada` }] });
      const test = await bridge.testConnection(tool);
      if (!test?.ok) {
        const failure = describeFailure(test, "testar");
        activity.showWarning({
          title: `${nameOf(tool)} voltou ao gateway, mas o teste falhou`,
          text: `O arquivo foi gravado, mas o teste falhou: ${failure.text}`,
          cause: failure.cause,
          next: failure.next,
          rows,
          actions: [{ label: "Testar de novo", primary: true, onClick: () => testTool(tool) }],
        });
        refreshStatuses();
        return;
      }
      rows.push(testRow(test.test ?? {}));
    }
    activity.showSuccess({ title: `${nameOf(tool)} voltou ao gateway`, rows, note: connectedNote(details) });
  }
  refreshStatuses();
}

async function openToolFolder(tool) {
  const answer = await bridge.openBackupFolder(tool);
  if (!answer?.ok) {
    activity.placeAt(cards.card(tool), { inside: true, context: { op: "folder", tool } });
    const path = configPathOf(tool);
    activity.showInfo({
      title: "A pasta não abriu",
      text: answer?.error ?? "O gerenciador de arquivos não confirmou que abriu a pasta.",
      rows: path ? [{ label: "Arquivo", value: path, path: true }] : null,
    });
  }
}

// ---- key field -----------------------------------------------------------------

function setupKeyField() {
  const input = keyInput();
  input.addEventListener("input", () => {
    markKeyError(null);
    $("#paste-note").hidden = true;
    if (state.validated && state.validated.key !== input.value) {
      fillModels(null);
      $("#model-hint").textContent = "A chave mudou: valide de novo para ver os modelos.";
    }
    // "Chave válida" (or its refusal) was about another key.
    if (activity.context()?.op === "validate") activity.clearActivity();
    updateButtons();
  });
  $("#reveal").addEventListener("click", (event) => {
    const button = event.currentTarget;
    const show = input.type === "password";
    input.type = show ? "text" : "password";
    button.setAttribute("aria-pressed", String(show));
    const label = show ? "Ocultar a chave" : "Mostrar a chave";
    button.setAttribute("aria-label", label);
    button.title = label;
  });
  // "Colar" pastes whatever Ctrl+V would: the editor's own paste reads every
  // text form the clipboard offers (X tools often offer only UTF8_STRING,
  // which the asynchronous clipboard API does not read).
  $("#paste").addEventListener("click", async () => {
    const note = $("#paste-note");
    const before = input.value;
    input.focus();
    input.select();
    let pasted = false;
    try {
      pasted = document.execCommand("paste") && input.value.trim() !== "";
    } catch {
      pasted = false;
    }
    if (!pasted) {
      input.value = before;
      let text = null;
      try {
        text = await navigator.clipboard.readText();
      } catch {
        text = null;
      }
      if (typeof text === "string" && text.trim() !== "") {
        input.value = text;
        pasted = true;
      } else {
        note.textContent = typeof text === "string"
          ? "A área de transferência está vazia. Copie a chave no site e clique em Colar de novo."
          : "Não foi possível ler a área de transferência. Cole com Ctrl+V no campo.";
        note.hidden = false;
        announce(note.textContent);
        return;
      }
    }
    // The key without the spaces and line breaks a copy may bring along.
    input.value = input.value.trim();
    input.dispatchEvent(new Event("input"));
  });
  $("#connect-form").addEventListener("submit", (event) => {
    event.preventDefault();
    if (!state.writing) validate();
  });
  modelSelect().addEventListener("change", () => {
    showModelId();
    updateButtons();
  });
  $("#connect").addEventListener("click", connect);
}

// ---- footer, links and closing -----------------------------------------------------

let footerTimer = null;
function footerMessage(text, { tone = "", keep = 6000, extra = null } = {}) {
  const node = $("#footer-message");
  node.replaceChildren(text, ...(extra ? [" ", extra] : []));
  node.dataset.tone = tone;
  announce(text);
  clearTimeout(footerTimer);
  footerTimer = setTimeout(() => {
    node.textContent = "";
    node.dataset.tone = "";
  }, keep);
}

function closeRefused() {
  footerMessage("Aguarde: uma alteração está em andamento. A janela pode ser fechada assim que ela terminar.", { tone: "warn", keep: 8000 });
}

function setupLinks() {
  for (const button of document.querySelectorAll("[data-link]")) {
    button.addEventListener("click", async () => {
      const link = button.dataset.link;
      const answer = await bridge.openLink(link);
      if (answer?.ok) {
        footerMessage("Abrindo no navegador…");
        return;
      }
      const url = host.links?.[link];
      const text = answer?.error ?? "O navegador não confirmou que abriu o link.";
      footerMessage(url ? `${text} Copie o endereço:` : text, {
        tone: "warn",
        keep: 20000,
        extra: url ? el("code", { class: "link-address", text: url }) : null,
      });
    });
  }
}

// ---- host events ------------------------------------------------------------------------

function setTheme(theme) {
  document.documentElement.dataset.theme = theme === "light" ? "light" : "dark";
}

// The host reports a step of the running write as it starts (when it can).
function hostStep(id) {
  if (!hostSteps) return;
  const index = hostSteps.ids.indexOf(id);
  if (index < 0) return;
  hostSteps.ids.forEach((other, i) => {
    if (i < index) hostSteps.progress.mark(other, "done");
    else if (i === index) hostSteps.progress.mark(other, "running");
  });
}

// ---- start ----------------------------------------------------------------------------

function start() {
  if (host.version) $("#version").textContent = host.version;
  if (host.theme) setTheme(host.theme);
  else {
    const query = window.matchMedia("(prefers-color-scheme: light)");
    setTheme(query.matches ? "light" : "dark");
    query.addEventListener("change", () => setTheme(query.matches ? "light" : "dark"));
  }
  window.zephraSetTheme = setTheme;
  window.zephraWindowState = ({ maximized }) => setMaximized(!!maximized);
  window.zephraStep = hostStep;
  window.zephraCloseRefused = closeRefused;
  cards.renderToolList({
    onPick: setTarget,
    onSwitch: switchMode,
    onTest: (tool) => testTool(tool),
    onBackups: (tool) => openBackups(tool),
    onOpenFolder: openToolFolder,
  });
  setupBackups({ beginWrite, endWrite, isWriting: () => state.writing, afterRestore: () => refreshStatuses() });
  setupKeyField();
  setupLinks();
  setupWindowControls({
    onClose: () => {
      if (state.writing) closeRefused();
      bridge.closeWindow();
    },
    onZoom: (zoom) => footerMessage(`Zoom: ${Math.round(zoom * 100)} %`),
    initialZoom: host.window?.zoom,
    maximized: host.window?.maximized,
  });
  setupDemoBanner(host, (key) => {
    const input = keyInput();
    input.value = key;
    input.dispatchEvent(new Event("input"));
    input.focus();
  });
  $("#refresh").addEventListener("click", refreshStatuses);
  for (const button of document.querySelectorAll("[data-pick]")) {
    button.addEventListener("click", () => {
      setTarget(button.dataset.pick);
      keyInput().focus();
    });
  }
  setTarget("codex");
  refreshStatuses();
  keyInput().focus();
}

start();
