// Core bundle: the pattern, the dispatcher, the page-facing bridge members and
// the event delivery function, set up in this order by one function.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;

  // Value-only definitions: non-writable, non-enumerable, non-configurable.
  function define(target, name, value) {
    Object.defineProperty(target, name, { value });
  }

  // (a) Prototype freezing, rendered from the configuration.
  /*__TEMPLATE_FREEZE_PROTOTYPE__*/

  // (b) Pattern.
  define(internals, '__SHELL_PATTERN__', Object.freeze({ pattern: 'brownfield' }));

  // (c) Dispatcher.
  define(
    internals,
    'ipc',
    Object.freeze(function ipc(message) {
      if (internals.__SHELL_PATTERN__.pattern === 'brownfield') {
        internals.postMessage(message);
      }
    }),
  );

  // (d) Core.
  const callbacks = new Map();

  function uid() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once = false) {
    const id = uid();
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[SHELL] Couldn't find callback id ${id}. This might happen when the app is reloaded while ` +
          'the native side is still running an asynchronous operation.',
      );
    }
  }

  // Sends made before the dispatcher exists wait here and are retried every
  // 50 ms, in order.
  const pending = [];
  let retryTimer = null;

  function flushPending() {
    if (typeof internals.ipc !== 'function') {
      retryTimer = setTimeout(flushPending, 50);
      return;
    }
    retryTimer = null;
    for (const message of pending.splice(0)) {
      internals.ipc(message);
    }
  }

  function send(message) {
    if (typeof internals.ipc === 'function' && pending.length === 0) {
      internals.ipc(message);
      return;
    }
    pending.push(message);
    if (retryTimer === null) {
      retryTimer = setTimeout(flushPending, 50);
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((value) => {
        resolve(value);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((value) => {
        reject(value);
        unregisterCallback(callback);
      }, true);
      try {
        send({ cmd, callback, error, payload, options });
      } catch (reason) {
        // Nothing was sent (for example unusable options.headers): no answer will come.
        unregisterCallback(callback);
        unregisterCallback(error);
        reject(reason);
      }
    });
  }

  define(internals, 'convertFileSrc', convertFileSrc);
  define(internals, 'transformCallback', transformCallback);
  define(internals, 'unregisterCallback', unregisterCallback);
  define(internals, 'runCallback', runCallback);
  define(internals, 'callbacks', callbacks);
  define(internals, 'invoke', invoke);

  // (e) Event delivery: runs the page callbacks of the listeners `ids` of
  // one event, handing each the same event object with its own id.
  define(window, '__internal_unstable_listeners_function_id__', function (eventData, ids) {
    const table = window.__internal_unstable_listeners_object_id__;
    const listeners = (table && table[eventData.event]) || Object.create(null);
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        runCallback(listener.handlerId, eventData);
      }
    }
  });
})();
