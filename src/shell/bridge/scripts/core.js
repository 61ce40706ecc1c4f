// Core bundle: the pattern, the dispatcher, the page-facing bridge members and
// the event delivery function, set up in this order by one function. The
// dispatcher comes before `invoke`, so that requests are sent at once rather
// than queued until it exists.
//
// The functions these pieces call are taken at document start, before any
// script of the page runs, so a page that later replaces them (the random
// source, Map's methods, Promise) changes nothing here.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;

  // uncurry(f)(that, ...args) calls f with `that` as this, without looking
  // anything up on f or on Function.prototype at call time.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const defineProperty = Object.defineProperty;
  const encode = encodeURIComponent;
  const crypto = window.crypto;
  const getRandomValues = uncurry(crypto.getRandomValues);
  const Uint32ArrayConstructor = Uint32Array;
  const PromiseConstructor = Promise;
  const MapConstructor = Map;
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapDelete = uncurry(Map.prototype.delete);
  const arrayPush = uncurry(Array.prototype.push);
  const arraySplice = uncurry(Array.prototype.splice);
  const later = setTimeout;
  const warn = (...args) => console.warn(...args);

  // Value-only definitions: non-writable, non-enumerable, non-configurable.
  function define(target, name, value) {
    defineProperty(target, name, { __proto__: null, value });
  }

  // Prototype freezing, rendered from the configuration.
  /*__TEMPLATE_FREEZE_PROTOTYPE__*/

  // Pattern.
  define(internals, '__SHELL_PATTERN__', Object.freeze({ pattern: 'brownfield' }));

  // Dispatcher.
  define(
    internals,
    'ipc',
    Object.freeze(function ipc(message) {
      if (internals.__SHELL_PATTERN__.pattern === 'brownfield') {
        internals.postMessage(message);
      }
    }),
  );

  // Core: callback registry and `invoke`.
  const callbacks = new MapConstructor();

  // One 32-bit word of the random source per id, drawn into buffers of this
  // closure's own: one word for an id, two at once for the pair an invoke needs.
  const word = new Uint32ArrayConstructor(1);
  const pair = new Uint32ArrayConstructor(2);

  function uid() {
    getRandomValues(crypto, word);
    return word[0];
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encode(filePath);
  }

  function unregisterCallback(id) {
    mapDelete(callbacks, id);
  }

  // Registers `callback` under `id`, removing itself the first time it runs
  // when `once`.
  function register(id, callback, once) {
    mapSet(callbacks, id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback && callback(data);
    });
    return id;
  }

  function transformCallback(callback, once = false) {
    return register(uid(), callback, once);
  }

  function runCallback(id, data) {
    const callback = mapGet(callbacks, id);
    if (callback) {
      callback(data);
    } else {
      warn(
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
      retryTimer = later(flushPending, 50);
      return;
    }
    retryTimer = null;
    const queued = arraySplice(pending, 0);
    for (let i = 0; i < queued.length; i += 1) {
      internals.ipc(queued[i]);
    }
  }

  function send(message) {
    if (typeof internals.ipc === 'function' && pending.length === 0) {
      internals.ipc(message);
      return;
    }
    arrayPush(pending, message);
    if (retryTimer === null) {
      retryTimer = later(flushPending, 50);
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new PromiseConstructor((resolve, reject) => {
      getRandomValues(crypto, pair);
      const callback = register(pair[0], (value) => {
        resolve(value);
        unregisterCallback(error);
      }, true);
      const error = register(pair[1], (value) => {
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

  // Event delivery: runs the page callbacks of the listeners `ids` of
  // one event, handing each the same event object with its own id.
  define(window, '__internal_unstable_listeners_function_id__', function (eventData, ids) {
    const table = window.__internal_unstable_listeners_object_id__;
    const listeners = (table && table[eventData.event]) || { __proto__: null };
    for (let i = 0; i < ids.length; i += 1) {
      const id = ids[i];
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        runCallback(listener.handlerId, eventData);
      }
    }
  });
})();
