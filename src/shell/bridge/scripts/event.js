// Page side of the `event` command group. Unregistering forgets the page
// callback only; the listener object stays in the table and the native
// registry is left to the `unlisten` command.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;

  function unregisterListener(event, eventId) {
    const table = window.__internal_unstable_listeners_object_id__;
    const listeners = table ? table[event] : undefined;
    const listener = listeners ? listeners[eventId] : undefined;
    if (listener) {
      internals.unregisterCallback(listener.handlerId);
    }
  }

  Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
    value: { unregisterListener },
  });
})();
