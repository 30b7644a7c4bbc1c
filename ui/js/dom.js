// Small DOM helpers: every text from the program goes in as text, never HTML.

export function $(selector, root = document) {
  return root.querySelector(selector);
}

export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value === false || value === null || value === undefined) continue;
    if (name === "class") node.className = value;
    else if (name === "text") node.textContent = value;
    else if (name.startsWith("on")) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? "" : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// Trusted, fixed markup of our own (icons).
export function icon(markup, className = "") {
  const span = el("span", { class: `icon ${className}`.trim(), "aria-hidden": "true" });
  span.innerHTML = markup;
  return span;
}

// A file path that wraps only after its separators (a long folder name still
// wraps rather than overflow, as a last resort).
export function pathNode(text, attrs = {}) {
  const node = el("code", { class: "path", ...attrs });
  const parts = String(text ?? "").split(/(?<=[\\/])/u);
  parts.forEach((part, i) => {
    // No break inside a folder name (not even at its hyphens).
    node.append(el("span", { class: "path-part", text: part }));
    if (i < parts.length - 1) node.append(document.createElement("wbr"));
  });
  return node;
}

// The one live region: what screen readers hear about outcomes and notices.
export function announce(text) {
  const region = document.getElementById("announcer");
  if (!region) return;
  region.textContent = "";
  // A fresh text node after a tick, so the same message twice is read twice.
  setTimeout(() => (region.textContent = text), 30);
}
