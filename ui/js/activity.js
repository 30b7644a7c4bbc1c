// The activity panel: what is happening now (with the elapsed time for long
// steps), then what came of it. Texts from the program are shown exactly as
// they arrive.
import { $, el, icon } from "./dom.js";

const SPINNER = '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="9" class="track"/><path d="M21 12a9 9 0 0 0-9-9" class="arc"/></svg>';
const CHECK = '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="10"/><path d="M7.5 12.5l3 3 6-6.5"/></svg>';
const CROSS = '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="10"/><path d="M12 7.5v5.5M12 16.5v.01"/></svg>';
const INFO = '<svg viewBox="0 0 24 24"><circle cx="12" cy="12" r="10"/><path d="M12 11v5.5M12 7.5v.01"/></svg>';

const SLOW_AFTER_SECONDS = 10;

function panel() {
  return $("#activity");
}

function clock(seconds) {
  const m = Math.floor(seconds / 60);
  const s = String(seconds % 60).padStart(2, "0");
  return `${m}:${s}`;
}

let currentTimer = null;

function stopTimer() {
  if (currentTimer) clearInterval(currentTimer);
  currentTimer = null;
}

// Shows a step in progress. Returns nothing; the next show* replaces it.
export function showProgress({ title, detail, slowDetail }) {
  stopTimer();
  const started = Date.now();
  const elapsed = el("span", { class: "elapsed", text: "0:00", "aria-hidden": "true" });
  const slow = el("p", { class: "card-note", hidden: true, text: slowDetail ?? "" });
  const bar = el("div", { class: "progress-bar", "aria-hidden": "true" }, el("span"));
  const card = el(
    "div",
    { class: "card progress", role: "status", "aria-busy": "true" },
    el("div", { class: "card-head" }, icon(SPINNER, "spinner"), el("h3", { text: title }), elapsed),
    el("p", { class: "card-text", text: detail }),
    bar,
    slow,
  );
  panel().replaceChildren(card);
  currentTimer = setInterval(() => {
    const seconds = Math.floor((Date.now() - started) / 1000);
    elapsed.textContent = clock(seconds);
    elapsed.setAttribute("title", `${seconds} s decorridos`);
    if (slowDetail && seconds >= SLOW_AFTER_SECONDS && slow.hidden) slow.hidden = false;
  }, 1000);
}

function detailRows(rows) {
  if (!rows?.length) return null;
  return el(
    "dl",
    { class: "details" },
    rows.map(({ label, value, path }) =>
      el("div", { class: "detail-row" }, el("dt", { text: label }), el("dd", {}, path ? el("code", { class: "path", text: value }) : value)),
    ),
  );
}

function showCard(kind, { title, text, rows, note }) {
  stopTimer();
  const glyph = { success: CHECK, error: CROSS, info: INFO }[kind];
  const card = el(
    "div",
    { class: `card ${kind}`, role: kind === "error" ? "alert" : "status", "data-kind": kind },
    el("div", { class: "card-head" }, icon(glyph, "card-icon"), el("h3", { text: title })),
    text ? el("p", { class: "card-text", text }) : null,
    detailRows(rows),
    note ? el("p", { class: "card-note", text: note }) : null,
  );
  panel().replaceChildren(card);
  return card;
}

export const showSuccess = (content) => showCard("success", content);
export const showInfo = (content) => showCard("info", content);
// `error` is the program's text, shown as it is.
export const showError = (title, error) => showCard("error", { title, text: error });

export function clearActivity() {
  stopTimer();
  panel().replaceChildren();
}
