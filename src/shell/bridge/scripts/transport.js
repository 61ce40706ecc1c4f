// Request transport: sends request messages to the native side. The invoke
// key is filled in as a JSON string literal when the script is rendered and
// stays inside this closure: no page object exposes it.
(function () {
  'use strict';
  const invokeKey = __TEMPLATE_INVOKE_KEY__;
  const internals = window.__SHELL_INTERNALS__;

  // Once the custom scheme has failed, the rest of this document uses posted
  // messages.
  let useFallback = false;

  function replacer(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value);
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (typeof value === 'object' && value !== null && '__SHELL_TO_IPC_KEY__' in value) {
      return value.__SHELL_TO_IPC_KEY__();
    }
    return value;
  }

  function isRaw(payload) {
    return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload);
  }

  function encodePayload(payload) {
    if (isRaw(payload)) {
      return { contentType: 'application/octet-stream', body: payload };
    }
    return { contentType: 'application/json', body: JSON.stringify(payload, replacer) };
  }

  function sendPosted(message) {
    const posted = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: Object.assign({}, message.options, { customProtocolIpcBlocked: useFallback }),
      payload: message.payload,
      __SHELL_INVOKE_KEY__: invokeKey,
    };
    window.ipc.postMessage(JSON.stringify(posted, replacer));
  }

  function sendFetch(message) {
    const { contentType, body } = encodePayload(message.payload);
    const headers = new Headers((message.options && message.options.headers) || undefined);
    headers.set('Content-Type', contentType);
    headers.set('Shell-Callback', String(message.callback));
    headers.set('Shell-Error', String(message.error));
    headers.set('Shell-Invoke-Key', invokeKey);

    fetch(internals.convertFileSrc(message.cmd, 'ipc'), { method: 'POST', body, headers })
      .then((response) => {
        const id = response.headers.get('Shell-Response') === 'ok' ? message.callback : message.error;
        const type = (response.headers.get('Content-Type') || '').split(',')[0];
        let body;
        switch (type) {
          case 'application/json':
            body = response.json();
            break;
          case 'text/plain':
            body = response.text();
            break;
          default:
            body = response.arrayBuffer();
        }
        return body.then((value) => [id, value]);
      })
      // Only a failed fetch or body read switches transports; a throwing
      // callback must not send the request a second time.
      .then(
        ([id, value]) => {
          internals.runCallback(id, value);
        },
        (reason) => {
          console.warn(
            'IPC custom protocol failed, the shell will now use the postMessage interface instead',
            reason,
          );
          useFallback = true;
          sendPosted(message);
        },
      );
  }

  Object.defineProperty(internals, 'postMessage', {
    value: function postMessage(message) {
      if (useFallback) {
        sendPosted(message);
      } else {
        sendFetch(message);
      }
    },
  });
})();
