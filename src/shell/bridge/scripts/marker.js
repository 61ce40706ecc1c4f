// Shell marker: tells the page it runs inside the desktop shell and creates
// the internals object the later bridge scripts fill in.
(function () {
  'use strict';
  Object.defineProperty(window, 'isDesktopShell', { value: true });
  if (!Object.prototype.hasOwnProperty.call(window, '__SHELL_INTERNALS__')) {
    const internals = {};
    Object.defineProperty(internals, 'plugins', { value: {} });
    Object.defineProperty(window, '__SHELL_INTERNALS__', { value: internals });
  }
})();
