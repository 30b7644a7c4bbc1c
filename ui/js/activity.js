// The outcome slot: one element that shows what is happening now (a checklist
// of the running operation's steps with the elapsed time) and then what came
// of it. It is placed where the user acted (under the key, under the connect
// button, inside a tool card or the backups panel), scrolled into view and
// given the focus. Texts from the program are shown exactly as they arrive.
import { $, announce, el, icon, pathNode } from "./dom.js";

const SPINNER = '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="9" class="track"/><path d="M21 12a9 9 0 0 0-9-9" class="arc"/></svg>';
const CHECK = '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="10"/><path d="M7.5 12.5l3 3 6-6.5"/></svg>';
const CROSS = '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="10"/><path d="M12 7.5v5.5M12 16.5v.01"/></svg>';
const INFO = '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="10"/><path d="M12 11v5.5M12 7.5v.01"/></svg>';
const WARN = '<svg viewBox="0 0 24 24"><path d="M12 3.5l9.5 16.5h-19z"/><path d="M12 10v4.5M12 17.2v.01"/></svg>';

const SLOW_AFTER_SECONDS = 10;

let currentTimer = null;
let currentContext = null;

function panel() {
  return $("#activity");
}

function clock(seconds) {
  const m = Math.floor(seconds / 60);
  const s = String(seconds % 60).padStart(2, "0");
  return `${m}:${s}`;
}

function stopTimer() {
  if (currentTimer) clearInterval(currentTimer);
  currentTimer = null;
}

// Moves the slot next to where the user acted: after `anchor`, or at the end
// of `anchor` when `inside` is true. `context` names what the outcome is about
// ({op, tool}) so that a result that no longer holds can be cleared.
export function placeAt(anchor, { inside = false, context = null } = {}) {
  const slot = panel();
  if (inside) {
    if (slot.parentElement !== anchor || slot !== anchor.lastElementChild) anchor.append(slot);
  } else if (anchor.nextElementSibling !== slot) {
    anchor.after(slot);
  }
  slot.classList.toggle("inside", inside);
  currentContext = context;
}

export function context() {
  return panel().firstElementChild ? currentContext : null;
}

function reveal(card, { focus = true } = {}) {
  card.scrollIntoView({ block: "nearest", behavior: "auto" });
  if (focus) card.focus({ preventScroll: true });
}

// Shows an operation in progress as a checklist. `steps`: [{id, label}].
// Returns {mark(id, state), elapsed()} with state "running" | "done" | "failed" | "skipped".
export function showProgress({ title, detail, steps = [], slowDetail, focus = true }) {
  stopTimer();
  const started = Date.now();
  const elapsed = el("span", { class: "elapsed", text: "0:00", title: "Tempo decorrido" });
  const slow = el("p", { class: "card-note", hidden: true, text: slowDetail ?? "" });
  const items = new Map();
  const list = steps.length
    ? el(
        "ol",
        { class: "checklist" },
        steps.map(({ id, label }, index) => {
          const item = el("li", { "data-step": id, "data-state": index === 0 ? "running" : "pending" },
            el("span", { class: "step-mark", "aria-hidden": "true" }),
            el("span", { class: "step-label", text: label }),
            el("span", { class: "visually-hidden step-state", text: index === 0 ? " (em andamento)" : " (a seguir)" }));
          items.set(id, item);
          return item;
        }),
      )
    : null;
  const heading = el("h3", { text: title });
  const card = el(
    "div",
    { class: "card progress", "aria-busy": "true", tabindex: "-1", "data-kind": "progress", role: "group", "aria-label": title },
    el("div", { class: "card-head" }, icon(SPINNER, "spinner"), heading, elapsed),
    detail ? el("p", { class: "card-text", text: detail }) : null,
    list ?? el("div", { class: "progress-bar", "aria-hidden": "true" }, el("span")),
    slow,
  );
  panel().replaceChildren(card);
  reveal(card, { focus });
  announce(title);
  currentTimer = setInterval(() => {
    const seconds = Math.floor((Date.now() - started) / 1000);
    elapsed.textContent = clock(seconds);
    if (slowDetail && seconds >= SLOW_AFTER_SECONDS && slow.hidden) slow.hidden = false;
  }, 1000);
  const STATE_TEXT = { running: " (em andamento)", done: " (concluído)", failed: " (falhou)", skipped: " (não feito)", pending: " (a seguir)" };
  return {
    mark(id, state) {
      const item = items.get(id);
      if (!item) return;
      item.dataset.state = state;
      $(".step-state", item).textContent = STATE_TEXT[state] ?? "";
    },
    seconds: () => (Date.now() - started) / 1000,
  };
}

function detailRows(rows) {
  if (!rows?.length) return null;
  return el(
    "dl",
    { class: "details" },
    rows.map(({ label, value, path }) =>
      el("div", { class: "detail-row" }, el("dt", { text: label }), el("dd", {}, path ? pathNode(value) : value)),
    ),
  );
}

let cardCounter = 0;

// kind: "success" | "error" | "info" | "warning".
// actions: [{label, onClick, primary?, id?}] shown as buttons under the text.
// cause: a line of its own saying who failed; next: the one step that fixes it.
export function showCard(kind, { title, text, cause, next, rows, note, actions, focus = true }) {
  stopTimer();
  const glyph = { success: CHECK, error: CROSS, info: INFO, warning: WARN }[kind];
  const headingId = `outcome-title-${++cardCounter}`;
  const buttons = actions?.length
    ? el("div", { class: "card-actions" },
        actions.map(({ label, onClick, primary, id }) =>
          el("button", { type: "button", class: primary ? "button secondary small" : "chip-button", id, onclick: onClick }, label)))
    : null;
  const card = el(
    "div",
    { class: `card ${kind}`, "data-kind": kind, tabindex: "-1", role: "group", "aria-labelledby": headingId },
    el("div", { class: "card-head" }, icon(glyph, "card-icon"), el("h3", { id: headingId, text: title })),
    text ? el("p", { class: "card-text", text }) : null,
    cause ? el("p", { class: "card-cause", text: cause }) : null,
    next ? el("p", { class: "card-next" }, el("strong", { text: "Próximo passo: " }), next) : null,
    detailRows(rows),
    note ? el("p", { class: "card-note", text: note }) : null,
    buttons,
  );
  panel().replaceChildren(card);
  reveal(card, { focus });
  announce([title, text, cause, next && `Próximo passo: ${next}`].filter(Boolean).join(". "));
  return card;
}

export const showSuccess = (content) => showCard("success", content);
export const showInfo = (content) => showCard("info", content);
export const showWarning = (content) => showCard("warning", content);
export const showError = (content) => showCard("error", content);

export function clearActivity() {
  stopTimer();
  panel().replaceChildren();
  currentContext = null;
}
