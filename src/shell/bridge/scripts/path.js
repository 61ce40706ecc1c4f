// Constants of the `path` command group.
(function () {
  'use strict';
  Object.defineProperty(window.__SHELL_INTERNALS__.plugins, 'path', {
    value: { sep: '/', delimiter: ':' },
  });
})();
