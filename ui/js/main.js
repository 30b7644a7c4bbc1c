// The page's controller: pick a tool, validate the key, choose the model,
// connect; switch each tool between gateway and account; keep the statuses
// fresh. Every text from the program is shown exactly as it arrives.
import * as activity from "./activity.js";
import { bridge } from "./bridge.js";
import * as cards from "./tool-cards.js";
import { setupDemoBanner } from "./demo-banner.js";
import { $, el } from "./dom.js";
import { TOOLS, toolById } from "./tools.js";
import { setupWindowControls } from "./window-controls.js";

const state = {
  target: "codex",
  validated: null, // {tool, key, models, defaultModel, configPath}
  validating: 0,
  writing: false,
  statuses: {}, // tool id → ConnectionStatus
};

const keyInput = () => $("#key");
const modelSelect = () => $("#model");
const nameOf = (tool) => toolById(tool)?.name ?? tool;

// ---- statuses -------------------------------------------------------------

async function refreshStatus(tool) {
  cards.showStatusLoading(tool);
  const answer = await bridge.getConnectionStatus(tool);
  state.statuses[tool] = answer?.ok ? answer.connection : null;
  cards.showStatus(tool, answer);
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
  $("#connect").textContent = `Conectar ${nameOf(tool)}`;
  let revalidation = Promise.resolve();
  if (changed && state.validated) {
    const key = state.validated.key;
    fillModels(null);
    // The model list depends on the tool: ask again for the new one.
    if (key === keyInput().value) revalidation = validate();
  }
  updateButtons();
  return revalidation;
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
  select.disabled = false;
  step.dataset.state = "ready";
  showModelId();
  $("#target-path").replaceChildren(
    "Será alterado (com cópia de segurança): ", el("code", { class: "path", text: validated.configPath }));
  updateButtons();
}

function showModelId() {
  const id = modelSelect().value;
  $("#model-hint").replaceChildren("Identificador enviado ao gateway: ", el("code", { text: id }));
}

// ---- buttons ------------------------------------------------------------------

function canConnect() {
  const v = state.validated;
  return !state.writing && !!v && v.tool === state.target && v.key === keyInput().value && modelSelect().value !== "";
}

function updateButtons() {
  $("#connect").disabled = !canConnect();
  $("#validate").disabled = state.validating > 0;
  cards.setWritesEnabled(!state.writing);
  document.body.classList.toggle("writing", state.writing);
}

function beginWrite() {
  state.writing = true;
  updateButtons();
}

function endWrite() {
  state.writing = false;
  updateButtons();
}

// ---- operations -------------------------------------------------------------

async function validate() {
  const key = keyInput().value;
  const tool = state.target;
  state.validating += 1;
  updateButtons();
  activity.showProgress({
    title: "Validando a chave",
    detail: `Conferindo o acesso no gateway Zephra e buscando os modelos liberados para o ${nameOf(tool)}.`,
    slowDetail: "O gateway está demorando para responder. A consulta termina sozinha; aguarde mais alguns instantes.",
  });
  const answer = await bridge.validateKey(key, tool);
  state.validating -= 1;
  updateButtons();
  // A newer key or another tool was chosen meanwhile: this answer is stale.
  if (key !== keyInput().value || tool !== state.target) return;
  if (!answer?.ok) {
    fillModels(null);
    activity.showError("A chave não foi validada", answer?.error ?? "");
    keyInput().focus();
    return;
  }
  fillModels({ tool, key, models: answer.models, defaultModel: answer.default_model, configPath: answer.config_path });
  const count = answer.models.length;
  activity.showSuccess({
    title: "Chave válida",
    text: `${count} ${count === 1 ? "modelo disponível" : "modelos disponíveis"} para o ${nameOf(tool)}. O recomendado já está escolhido; troque se preferir e clique em Conectar.`,
  });
}

const SLOW_WRITE = "Ainda trabalhando. Algumas etapas conversam com o gateway ou reiniciam o aplicativo e podem levar até um minuto.";

function backupRow(backupPath) {
  return backupPath
    ? { label: "Cópia de segurança", value: backupPath, path: true }
    : { label: "Cópia de segurança", value: "Não havia arquivo anterior: nada precisou ser copiado." };
}

function connectedRows(details) {
  const rows = [];
  if (details.model) {
    const name = details.model_name ?? details.model;
    rows.push({ label: "Modelo", value: name === details.model ? name : `${name} (${details.model})` });
  }
  if (details.config_path) rows.push({ label: "Gravado em", value: details.config_path, path: true });
  rows.push(backupRow(details.backup_path));
  return rows;
}

function connectedNote(details) {
  if (details.repaired_legacy_profile) return "O perfil antigo “zephra” do Codex foi removido e a configuração, reparada.";
  if (details.tool === "claude-desktop") return "O Claude Desktop respondeu ao teste e foi reiniciado usando o gateway.";
  return "A ferramenta passa a usar o gateway na próxima vez que for aberta.";
}

async function connect() {
  if (!canConnect()) return;
  const tool = state.target;
  const model = modelSelect().value;
  beginWrite();
  activity.showProgress({
    title: `Conectando o ${nameOf(tool)}`,
    detail: toolById(tool)?.slow
      ? "Validando a chave, testando o modelo com uma resposta real, gravando o perfil e reiniciando o Claude Desktop. Pode levar até um minuto; não feche a janela."
      : "Validando a chave e o modelo de novo, guardando a conexão, fazendo a cópia de segurança e gravando a configuração.",
    slowDetail: SLOW_WRITE,
  });
  const answer = await bridge.applyConnection(tool, keyInput().value, model);
  endWrite();
  if (!answer?.ok) {
    activity.showError(`Não foi possível conectar o ${nameOf(tool)}`, answer?.error ?? "");
  } else {
    activity.showSuccess({ title: `${nameOf(tool)} conectado ao gateway`, rows: connectedRows(answer.details), note: connectedNote(answer.details) });
  }
  refreshStatuses();
}

async function switchMode(tool, mode) {
  if (state.writing) return;
  const current = state.statuses[tool];
  if (current && current.mode === mode && !current.needs_repair) {
    activity.showInfo({
      title: mode === "api" ? `O ${nameOf(tool)} já usa o gateway` : `O ${nameOf(tool)} já usa a sua conta`,
      text: "Nada foi alterado.",
    });
    return;
  }
  beginWrite();
  const toAccount = mode === "account";
  activity.showProgress({
    title: toAccount ? `Voltando o ${nameOf(tool)} para a sua conta` : `Voltando o ${nameOf(tool)} ao gateway`,
    detail: toAccount
      ? "Restaurando os valores que a ferramenta tinha antes da primeira conexão, com cópia de segurança do arquivo atual."
      : "Usando a chave e o modelo salvos neste computador, validados de novo com o gateway.",
    slowDetail: SLOW_WRITE,
  });
  const answer = await bridge.switchConnectionMode(tool, mode);
  endWrite();
  const details = answer?.details ?? {};
  if (!answer?.ok) {
    activity.showError(toAccount ? `Não foi possível voltar o ${nameOf(tool)} para a conta` : `Não foi possível voltar o ${nameOf(tool)} ao gateway`, answer?.error ?? "");
  } else if (details.needs_key) {
    await setTarget(tool);
    const ready = state.validated?.tool === tool;
    activity.showInfo({
      title: "Informe sua chave",
      text: ready
        ? `Não há conexão salva para o ${nameOf(tool)} neste computador. A chave do campo já foi validada: escolha o modelo e clique em Conectar.`
        : `Não há conexão salva para o ${nameOf(tool)} neste computador. Cole sua chave, valide e clique em Conectar para voltar ao gateway.`,
    });
    (ready ? modelSelect() : keyInput()).focus();
  } else if (toAccount) {
    if (details.changed) {
      activity.showSuccess({
        title: `${nameOf(tool)} voltou para a sua conta`,
        rows: [{ label: "Restaurado em", value: details.config_path, path: true }, backupRow(details.backup_path)],
        note: "A chave e o modelo continuam salvos: volte ao gateway quando quiser.",
      });
    } else {
      activity.showInfo({ title: `O ${nameOf(tool)} já usava a sua conta`, text: "Nada foi alterado." });
    }
  } else {
    activity.showSuccess({ title: `${nameOf(tool)} voltou ao gateway`, rows: connectedRows(details), note: connectedNote(details) });
  }
  refreshStatuses();
}

// ---- key field -----------------------------------------------------------------

function setupKeyField() {
  const input = keyInput();
  input.addEventListener("input", () => {
    if (state.validated && state.validated.key !== input.value) {
      fillModels(null);
      $("#model-hint").textContent = "A chave mudou: valide de novo para ver os modelos.";
    }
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
  $("#paste").addEventListener("click", async () => {
    let text = null;
    try {
      text = await navigator.clipboard.readText();
    } catch {
      text = null;
    }
    input.focus();
    if (typeof text === "string") {
      input.value = text.trim();
      input.dispatchEvent(new Event("input"));
    } else {
      input.select();
      document.execCommand("paste");
    }
  });
  $("#connect-form").addEventListener("submit", (event) => {
    event.preventDefault();
    validate();
  });
  modelSelect().addEventListener("change", () => {
    showModelId();
    updateButtons();
  });
  $("#connect").addEventListener("click", connect);
}

// ---- footer and closing -----------------------------------------------------------

let footerTimer = null;
function footerMessage(text) {
  const node = $("#footer-message");
  node.textContent = text;
  clearTimeout(footerTimer);
  footerTimer = setTimeout(() => (node.textContent = ""), 6000);
}

function closeRefused() {
  footerMessage("Aguarde: uma alteração está em andamento. A janela pode ser fechada assim que ela terminar.");
}

function setupFooter() {
  for (const button of document.querySelectorAll("[data-link]")) {
    button.addEventListener("click", async () => {
      const answer = await bridge.openLink(button.dataset.link);
      if (answer?.ok) footerMessage("Abrindo no navegador…");
      else footerMessage(answer?.error ?? "O navegador não confirmou que abriu o link.");
    });
  }
}

// ---- start ----------------------------------------------------------------------------

function start() {
  const host = window.ZEPHRA_HOST ?? {};
  if (host.version) $("#version").textContent = host.version;
  cards.renderToolList({ onPick: setTarget, onSwitch: switchMode });
  setupKeyField();
  setupFooter();
  setupWindowControls({
    onClose: () => {
      if (state.writing) closeRefused();
      bridge.closeWindow();
    },
  });
  window.zephraCloseRefused = closeRefused;
  setupDemoBanner(host, (key) => {
    const input = keyInput();
    input.value = key;
    input.dispatchEvent(new Event("input"));
    input.focus();
  });
  $("#refresh").addEventListener("click", refreshStatuses);
  setTarget("codex");
  refreshStatuses();
}

start();
