(function () {
  let zoom = 1;
  function setZoom(level) {
    zoom = Math.min(10, Math.max(0.2, level));
    window.__SHELL_INTERNALS__.invoke("plugin:webview|set_webview_zoom", { value: zoom }).catch(() => {});
  }
  window.addEventListener("keydown", (event) => {
    if (!event.ctrlKey) return;
    if (event.key === "-") setZoom(zoom - 0.2);
    else if (event.key === "=" || event.key === "+") setZoom(zoom + 0.2);
    else if (event.key === "0") setZoom(1);
  });
  window.addEventListener("mousewheel", (event) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    setZoom(event.wheelDelta > 0 ? zoom + 0.2 : zoom - 0.2);
  }, { passive: false });
})();
