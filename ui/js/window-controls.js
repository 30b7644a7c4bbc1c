// The frameless window's own controls: drag by the title bar, double-click to
// maximise, minimise and close buttons, and no page zoom.
import { bridge } from "./bridge.js";
import { $ } from "./dom.js";

export function setupWindowControls({ onClose }) {
  const titlebar = $(".titlebar");
  titlebar.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.target.closest("button")) return;
    event.preventDefault();
    bridge.startDrag();
  });
  titlebar.addEventListener("dblclick", (event) => {
    if (!event.target.closest("button")) bridge.toggleMaximize();
  });
  $("#btn-minimize").addEventListener("click", () => bridge.minimizeWindow());
  $("#btn-close").addEventListener("click", onClose);

  // The page keeps its size: no zoom by keys or by wheel.
  window.addEventListener("wheel", (event) => { if (event.ctrlKey) event.preventDefault(); }, { passive: false });
  window.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && ["+", "-", "=", "0"].includes(event.key)) event.preventDefault();
  });
}
