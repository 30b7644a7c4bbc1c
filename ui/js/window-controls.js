// The frameless window's own controls: drag by the title bar, double-click or
// the button to maximise, resize from the edges and corners, minimise and
// close, and page zoom with Ctrl +, Ctrl − and Ctrl 0 (80 % to 200 %).
import { bridge } from "./bridge.js";
import { $ } from "./dom.js";

export const ZOOM_LEVELS = [0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];

let zoom = 1;

export function nextZoom(current, direction) {
  if (direction === 0) return 1;
  const index = ZOOM_LEVELS.findIndex((level) => Math.abs(level - current) < 0.001);
  if (index < 0) {
    // A level between steps: go to the nearest step in that direction.
    const candidates = direction > 0 ? ZOOM_LEVELS.filter((l) => l > current) : ZOOM_LEVELS.filter((l) => l < current).reverse();
    return candidates[0] ?? current;
  }
  return ZOOM_LEVELS[Math.min(ZOOM_LEVELS.length - 1, Math.max(0, index + direction))];
}

export function setupWindowControls({ onClose, onZoom, initialZoom, maximized }) {
  zoom = typeof initialZoom === "number" ? initialZoom : 1;
  setMaximized(!!maximized);
  const titlebar = $(".titlebar");
  titlebar.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.target.closest("button") || event.detail > 1) return;
    event.preventDefault();
    bridge.startDrag();
  });
  titlebar.addEventListener("dblclick", (event) => {
    if (!event.target.closest("button")) bridge.toggleMaximize();
  });
  $("#btn-minimize").addEventListener("click", () => bridge.minimizeWindow());
  $("#btn-maximize").addEventListener("click", () => bridge.toggleMaximize());
  $("#btn-close").addEventListener("click", onClose);
  for (const edge of document.querySelectorAll(".resize-edges .edge")) {
    edge.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      bridge.startResize(edge.dataset.edge);
    });
  }

  const applyZoom = async (direction) => {
    const wanted = nextZoom(zoom, direction);
    const answer = await bridge.setZoom(wanted);
    zoom = typeof answer?.zoom === "number" ? answer.zoom : wanted;
    onZoom?.(zoom);
  };
  window.addEventListener("keydown", (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const direction = { "+": 1, "=": 1, "-": -1, _: -1, 0: 0 }[event.key];
    if (direction === undefined) return;
    event.preventDefault();
    applyZoom(direction);
  });
  window.addEventListener("wheel", (event) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    if (event.deltaY !== 0) applyZoom(event.deltaY < 0 ? 1 : -1);
  }, { passive: false });
}

// The host tells the page when the window is maximised (no edges to resize then).
export function setMaximized(maximized) {
  document.body.classList.toggle("maximized", maximized);
  const button = $("#btn-maximize");
  const label = maximized ? "Restaurar o tamanho da janela" : "Maximizar a janela";
  button.setAttribute("aria-label", label);
  button.title = maximized ? "Restaurar" : "Maximizar";
}
