// "Cópias de segurança": the backups of one tool's files, newest first, each
// with its date, size and what it points at; a diff against the current file;
// "Restaurar" (the current file is backed up first) and "Abrir pasta".
import * as activity from "./activity.js";
import { bridge } from "./bridge.js";
import { $, el, pathNode } from "./dom.js";
import { describeFailure } from "./errors.js";
import { MODES, toolById } from "./tools.js";

let openTool = null;
let hooks = null;
let shownDiff = null; // the backup whose differences are on show, refreshed after a restore

// hooks: { beginWrite(), endWrite(), afterRestore(tool), isWriting() }
export function setupBackups(h) {
  hooks = h;
  const dialog = $("#backups");
  $("#backups-close").addEventListener("click", () => dialog.close());
  $("#backups-open").addEventListener("click", async () => {
    if (!openTool) return;
    const answer = await bridge.openBackupFolder(openTool);
    if (!answer?.ok) $("#backups-where").append(" ", answer?.error ?? "O gerenciador de arquivos não abriu a pasta.");
  });
  dialog.addEventListener("cancel", (event) => {
    if (hooks.isWriting()) event.preventDefault();  // a restore is running
  });
  dialog.addEventListener("close", () => {
    const tool = openTool;
    openTool = null;
    // The outcome slot goes back to the connect panel; focus goes back to the card.
    activity.placeAt($("#step-connect"), { context: null });
    activity.clearActivity();
    document.querySelector(`.tool[data-tool="${tool}"] .tool-backups`)?.focus();
  });
}

function sizeText(bytes) {
  if (typeof bytes !== "number") return "";
  if (bytes < 1024) return `${bytes} bytes`;
  return `${(bytes / 1024).toLocaleString("pt-BR", { maximumFractionDigits: 1 })} KB`;
}

export async function openBackups(tool) {
  const dialog = $("#backups");
  openTool = tool;
  const name = toolById(tool)?.name ?? tool;
  $("#backups-title").textContent = `Cópias de segurança do ${name}`;
  $("#backups-where").textContent = "Lendo as cópias…";
  $("#backup-list").replaceChildren();
  $("#backup-diff").hidden = true;
  $("#backup-diff").replaceChildren();
  shownDiff = null;
  activity.placeAt($("#backup-diff"), { context: { op: "backups", tool } });
  activity.clearActivity();
  if (!dialog.open) dialog.showModal();
  $("#backups-close").focus();
  await refreshList(tool);
}

async function refreshList(tool) {
  const answer = await bridge.listBackups(tool);
  if (openTool !== tool) return;
  const list = $("#backup-list");
  if (!answer?.ok) {
    $("#backups-where").textContent = "";
    const failure = describeFailure(answer, "ler as cópias");
    list.replaceChildren(el("li", { class: "backup-empty" }, el("strong", { text: failure.title }), " ", failure.text));
    return;
  }
  // Copies of a linked configuration sit beside the file the link names.
  const folders = Array.isArray(answer.folders) && answer.folders.length ? answer.folders : [answer.folder ?? ""];
  const where = [folders.length > 1 ? "Pastas: " : "Pasta: "];
  folders.forEach((folder, i) => {
    if (i > 0) where.push(i + 1 === folders.length ? " e " : ", ");
    where.push(pathNode(folder));
  });
  $("#backups-where").replaceChildren(...where);
  const backups = Array.isArray(answer.backups) ? answer.backups : [];
  if (!backups.length) {
    list.replaceChildren(el("li", { class: "backup-empty", text: "Nenhuma cópia ainda: elas são criadas antes de cada alteração." }));
    return;
  }
  list.replaceChildren(
    ...backups.map((b) => {
      const mode = b.mode ? MODES[b.mode] : null;
      return el(
        "li",
        { class: "backup", "data-id": b.id },
        el("div", { class: "backup-main" },
          el("span", { class: "backup-when", text: b.saved_at_text ?? b.saved_at ?? "" }),
          el("span", { class: "backup-file", text: b.file ?? "" }),
          mode ? el("span", { class: `pill ${mode.tone}`, text: b.provider && b.mode === "other" ? b.provider : mode.label }) : null,
          el("span", { class: "backup-size", text: sizeText(b.size) })),
        el("div", { class: "backup-buttons" },
          el("button", { type: "button", class: "chip-button backup-diff-button", "aria-label": `Ver diferenças da cópia de ${b.saved_at_text ?? b.id}`, onclick: () => showDiff(tool, b) }, "Ver diferenças"),
          el("button", { type: "button", class: "chip-button backup-restore", "aria-label": `Restaurar a cópia de ${b.saved_at_text ?? b.id}`, onclick: (event) => confirmRestore(tool, b, event.currentTarget) }, "Restaurar")),
      );
    }),
  );
}

async function showDiff(tool, backup) {
  shownDiff = backup;
  const box = $("#backup-diff");
  box.hidden = false;
  box.replaceChildren(el("p", { class: "hint", text: "Comparando…" }));
  const answer = await bridge.diffBackup(tool, backup.id);
  if (openTool !== tool) return;
  if (!answer?.ok) {
    box.replaceChildren(el("p", { class: "status-error", text: answer?.error ?? "" }));
    return;
  }
  const d = answer.diff ?? {};
  const heading = el("h3", { text: `Diferenças: cópia de ${backup.saved_at_text ?? backup.id} × arquivo atual` });
  if (d.identical) {
    box.replaceChildren(heading, el("p", { class: "hint", text: "A cópia é igual ao arquivo atual: restaurar não mudaria nada." }));
    return;
  }
  const lines = (d.lines ?? []).map((line) =>
    el("div", { class: `diff-line op-${line.op === "+" ? "add" : line.op === "-" ? "del" : "same"}` },
      el("span", { class: "diff-op", "aria-hidden": "true", text: line.op === "=" ? " " : line.op }),
      el("span", { class: "visually-hidden", text: line.op === "+" ? "volta: " : line.op === "-" ? "sai: " : "" }),
      el("span", { class: "diff-text", text: line.text ?? "" })));
  box.replaceChildren(...[
    heading,
    el("p", { class: "hint", text: "Linhas com + voltam se você restaurar; linhas com − saem do arquivo atual. Chaves aparecem mascaradas." }),
    el("div", { class: "diff", role: "region", tabindex: "0", "aria-label": "Diferenças" }, lines),
    d.truncated ? el("p", { class: "hint", text: "A comparação foi encurtada: o arquivo é grande." }) : null,
  ].filter(Boolean));
}

// Nothing is replaced on the first click: the row asks first, and says the
// current file is kept as a copy.
function confirmRestore(tool, backup, button) {
  if (hooks.isWriting()) return;
  const row = button.closest(".backup");
  const buttons = $(".backup-buttons", row);
  const previous = [...buttons.childNodes];
  const cancel = () => {
    buttons.replaceChildren(...previous);
    $(".backup-restore", buttons)?.focus();
  };
  buttons.replaceChildren(
    el("span", { class: "backup-confirm", text: "Substituir o arquivo atual por esta cópia? Ele ganha uma cópia de segurança antes." }),
    el("button", { type: "button", class: "button secondary small backup-restore-confirm", onclick: () => restore(tool, backup) }, "Restaurar agora"),
    el("button", { type: "button", class: "chip-button backup-restore-cancel", onclick: cancel }, "Cancelar"),
  );
  $(".backup-restore-confirm", buttons).focus();
}

async function restore(tool, backup) {
  if (hooks.isWriting()) return;
  hooks.beginWrite();
  activity.placeAt($("#backup-diff"), { context: { op: "restore", tool } });
  $("#backup-diff").hidden = false;
  const progress = activity.showProgress({
    title: "Restaurando a cópia",
    steps: [
      { id: "backup", label: "Cópia de segurança do arquivo atual" },
      { id: "write", label: "Gravar a cópia escolhida" },
    ],
  });
  const answer = await bridge.restoreBackup(tool, backup.id);
  hooks.endWrite();
  if (!answer?.ok) {
    progress.mark("backup", "failed");
    const failure = describeFailure(answer, "restaurar a cópia");
    activity.showError({ title: failure.title, text: failure.text, cause: failure.cause, next: failure.next });
  } else {
    const d = answer.details ?? {};
    activity.showSuccess({
      title: d.changed === false ? "Nada mudou: o arquivo já era igual à cópia" : "Cópia restaurada",
      rows: [
        { label: "Restaurado em", value: d.restored_path ?? backup.target_path ?? "", path: true },
        d.backup_path
          ? { label: "Cópia do arquivo anterior", value: d.backup_path, path: true }
          : { label: "Cópia do arquivo anterior", value: "Não havia arquivo anterior." },
      ],
      note: d.mode ? `Agora: ${MODES[d.mode]?.label ?? d.mode}.` : undefined,
    });
  }
  await refreshList(tool);
  // The differences shown before no longer hold: compare again with the file as it is now.
  if (shownDiff && openTool === tool) await showDiff(tool, shownDiff);
  hooks.afterRestore(tool);
}
