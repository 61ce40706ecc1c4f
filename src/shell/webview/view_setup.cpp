#include "shell/webview/view_setup.hpp"

namespace orvanel::shell::webview {

const std::string_view kZoomScript = R"js((function () {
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
)js";

std::vector<InitScript> initialization_scripts(const std::vector<InitScript>& bridge_scripts, bool zoom_hotkeys) {
  std::vector<InitScript> scripts;
  scripts.reserve(bridge_scripts.size() + 1);
  scripts.push_back(InitScript{std::string{kMessageShim}, true});
  scripts.insert(scripts.end(), bridge_scripts.begin(), bridge_scripts.end());
  if (zoom_hotkeys) scripts.push_back(InitScript{std::string{kZoomScript}, true});
  return scripts;
}

}  // namespace orvanel::shell::webview
