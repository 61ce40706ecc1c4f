// Request transport: sends request messages to the native side. The invoke
// key is filled in as a JSON string literal when the script is rendered and
// stays inside this closure: no page object exposes it.
//
// Everything a request carrying the key passes through is taken here, at
// document start, before any script of the page runs: the page's own later
// replacements of fetch, Headers, JSON, the message handler and the like
// never see a request. Objects that hold the key have no prototype, so no
// getter or `toJSON` a page puts on Object.prototype is asked about them,
// and the headers go to fetch as such an object rather than as a Headers
// object or an array, whose iterators a page could replace.
(function () {
  'use strict';
  const invokeKey = __TEMPLATE_INVOKE_KEY__;
  const internals = window.__SHELL_INTERNALS__;

  // uncurry(f)(that, ...args) calls f with `that` as this, without looking
  // anything up on f or on Function.prototype at call time.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);

  const fetch = window.fetch;
  const Headers = window.Headers;
  const headersForEach = uncurry(Headers.prototype.forEach);
  const headersGet = uncurry(Headers.prototype.get);
  // The getter of `name`, wherever on the prototype chain it is defined.
  function getterOf(object, name) {
    for (let o = object; o !== null; o = Object.getPrototypeOf(o)) {
      const descriptor = Object.getOwnPropertyDescriptor(o, name);
      if (descriptor) {
        return descriptor.get;
      }
    }
    return undefined;
  }

  const responseHeaders = uncurry(getterOf(Response.prototype, 'headers'));
  const responseJson = uncurry(Response.prototype.json);
  const responseText = uncurry(Response.prototype.text);
  const responseArrayBuffer = uncurry(Response.prototype.arrayBuffer);
  const stringify = JSON.stringify;
  const toText = String;
  const objectAssign = Object.assign;
  const objectFromEntries = Object.fromEntries;
  const defineProperty = Object.defineProperty;
  const arrayFrom = Array.from;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const stringIndexOf = uncurry(String.prototype.indexOf);
  const stringSlice = uncurry(String.prototype.slice);
  const hasInstance = uncurry(Function.prototype[Symbol.hasInstance]);
  const MapConstructor = Map;
  const ArrayBufferConstructor = ArrayBuffer;
  const Uint8ArrayConstructor = Uint8Array;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const messageHandler = handlers ? handlers.ipc : undefined;
  const postToHandler = messageHandler
    ? uncurry(messageHandler.postMessage)
    : () => {
        throw new TypeError('the ipc message handler is missing');
      };
  const warn = (...args) => console.warn(...args);

  // Once the custom scheme has failed, the rest of this document uses posted
  // messages.
  let useFallback = false;

  // `value instanceof C`, without asking C (a page could give it its own
  // Symbol.hasInstance).
  const isA = (value, C) => hasInstance(C, value);

  function replacer(_key, value) {
    if (typeof value !== 'object' || value === null) {
      return value;
    }
    if (isA(value, MapConstructor)) {
      return objectFromEntries(value);
    }
    if (isA(value, Uint8ArrayConstructor)) {
      return arrayFrom(value);
    }
    if (isA(value, ArrayBufferConstructor)) {
      return arrayFrom(new Uint8ArrayConstructor(value));
    }
    if ('__SHELL_TO_IPC_KEY__' in value) {
      return value.__SHELL_TO_IPC_KEY__();
    }
    return value;
  }

  function isRaw(payload) {
    return isA(payload, ArrayBufferConstructor) || isView(payload) || isArray(payload);
  }

  function sendPosted(message) {
    const posted = {
      __proto__: null,
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: objectAssign({}, message.options, { customProtocolIpcBlocked: useFallback }),
      payload: message.payload,
      __SHELL_INVOKE_KEY__: invokeKey,
    };
    postToHandler(messageHandler, stringify(posted, replacer));
  }

  // The first comma-separated item of a content type.
  function mediaType(contentType) {
    if (contentType === null) {
      return '';
    }
    const comma = stringIndexOf(contentType, ',');
    return comma < 0 ? contentType : stringSlice(contentType, 0, comma);
  }

  // The fetch options of one request, built at once so that a request that
  // cannot be built (a payload JSON cannot encode, unusable options.headers)
  // throws to the caller and nothing is sent.
  function buildFetch(message) {
    const payload = message.payload;
    const raw = isRaw(payload);
    const body = raw ? payload : stringify(payload, replacer);

    // The page's own headers first, then the transport's four over them
    // (Headers gives the page's names in lower case).
    const headers = { __proto__: null };
    const extra = message.options && message.options.headers;
    if (extra) {
      headersForEach(new Headers(extra), (value, name) => {
        headers[name] = value;
      });
    }
    headers['content-type'] = raw ? 'application/octet-stream' : 'application/json';
    headers['shell-callback'] = toText(message.callback);
    headers['shell-error'] = toText(message.error);
    headers['shell-invoke-key'] = invokeKey;
    return { __proto__: null, method: 'POST', body, headers };
  }

  // Sends the request and runs the callback its answer picks (by
  // Shell-Response) with the answer read by its content type. Only a failed
  // fetch or body read switches transports; a throwing callback must not
  // send the request a second time.
  async function deliver(message, url, init) {
    let id;
    let value;
    try {
      const response = await fetch(url, init);
      const answerHeaders = responseHeaders(response);
      id = headersGet(answerHeaders, 'Shell-Response') === 'ok' ? message.callback : message.error;
      switch (mediaType(headersGet(answerHeaders, 'Content-Type'))) {
        case 'application/json':
          value = await responseJson(response);
          break;
        case 'text/plain':
          value = await responseText(response);
          break;
        default:
          value = await responseArrayBuffer(response);
      }
    } catch (reason) {
      warn('IPC custom protocol failed, the shell will now use the postMessage interface instead', reason);
      useFallback = true;
      sendPosted(message);
      return;
    }
    internals.runCallback(id, value);
  }

  function sendFetch(message) {
    const init = buildFetch(message);
    deliver(message, internals.convertFileSrc(message.cmd, 'ipc'), init);
  }

  defineProperty(internals, 'postMessage', {
    __proto__: null,
    value: function postMessage(message) {
      if (useFallback) {
        sendPosted(message);
      } else {
        sendFetch(message);
      }
    },
  });
})();
