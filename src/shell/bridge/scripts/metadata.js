// Metadata: the labels of the window and the web view showing this page.
// The labels are filled in as JSON string literals when the script is rendered.
(function () {
  'use strict';
  Object.defineProperty(window.__SHELL_INTERNALS__, 'metadata', {
    value: {
      currentWindow: { label: __TEMPLATE_WINDOW_LABEL__ },
      currentWebview: { label: __TEMPLATE_WEBVIEW_LABEL__ },
    },
  });
})();
