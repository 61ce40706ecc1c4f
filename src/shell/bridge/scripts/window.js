// Drag regions of the `window` command group. A mousedown on a drag region
// asks the native side to move the window (single click) or to toggle
// maximisation (double click). Registered at document start, so it runs
// ahead of the page's own document listeners.
(function () {
  'use strict';
  const invoke = window.__SHELL_INTERNALS__.invoke;
  const ATTRIBUTE = 'data-shell-drag-region';
  const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);
  const REGION_VALUES = new Set(['', 'true', 'deep', 'false']);

  function isClickable(element) {
    if (CLICKABLE_TAGS.has(element.tagName)) {
      return true;
    }
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') {
      return true;
    }
    const tabindex = element.getAttribute('tabindex');
    if (tabindex !== null && tabindex !== '-1') {
      return true;
    }
    const role = element.getAttribute('role');
    return role !== null && CLICKABLE_ROLES.has(role);
  }

  function startsDrag(event) {
    for (const node of event.composedPath()) {
      if (!(node instanceof HTMLElement)) {
        continue;
      }
      const value = node.getAttribute(ATTRIBUTE);
      if (value === null || !REGION_VALUES.has(value)) {
        if (isClickable(node)) {
          return false;
        }
        continue;
      }
      if (value === 'false') {
        return false;
      }
      if (value === 'deep') {
        return true;
      }
      return node === event.target;
    }
    return false;
  }

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !startsDrag(event)) {
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    // The answer is not awaited; a refusal surfaces as an unhandled rejection.
    invoke(event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
  });
})();
