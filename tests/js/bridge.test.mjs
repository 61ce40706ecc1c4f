import assert from 'node:assert/strict';
import { test } from 'node:test';

import { answer, createPage, settle } from './harness.mjs';

const GLOBALS = [
  'ipc',
  'isDesktopShell',
  '__SHELL_INTERNALS__',
  '__internal_unstable_listeners_function_id__',
  '__SHELL_EVENT_PLUGIN_INTERNALS__',
];
const MEMBERS = [
  'plugins',
  'postMessage',
  'metadata',
  '__SHELL_PATTERN__',
  'ipc',
  'convertFileSrc',
  'transformCallback',
  'unregisterCallback',
  'runCallback',
  'callbacks',
  'invoke',
];

function assertValueOnly(object, name) {
  const descriptor = Object.getOwnPropertyDescriptor(object, name);
  assert.ok(descriptor, `${name} is defined`);
  assert.equal(descriptor.writable, false, `${name} is not writable`);
  assert.equal(descriptor.enumerable, false, `${name} is not enumerable`);
  assert.equal(descriptor.configurable, false, `${name} is not configurable`);
}

test('globals and internals members cannot be replaced or removed', () => {
  const page = createPage();
  for (const name of GLOBALS) assertValueOnly(page.context, name);
  for (const name of MEMBERS) assertValueOnly(page.internals, name);

  assert.equal(page.context.isDesktopShell, true);
  assert.ok(Object.isFrozen(page.context.ipc));
  assert.ok(Object.isFrozen(page.internals.ipc));
  assert.ok(Object.isFrozen(page.internals.__SHELL_PATTERN__));
  assert.equal(page.internals.__SHELL_PATTERN__.pattern, 'brownfield');
  assert.deepEqual(Object.keys(page.internals.metadata.currentWindow), ['label']);
  assert.equal(page.internals.metadata.currentWindow.label, 'main');
  assert.equal(page.internals.metadata.currentWebview.label, 'main');
  assert.equal(page.internals.plugins.path.sep, '/');
  assert.equal(page.internals.plugins.path.delimiter, ':');
  assert.equal(typeof page.context.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener, 'function');
  assert.equal(page.run('window.__SHELL_INTERNALS__.callbacks instanceof Map'), true);

  // Strict-mode assignment throws; deletion fails.
  assert.throws(() => page.run("'use strict'; window.isDesktopShell = false;"), /read only|read-only/);
  assert.throws(() => page.run("'use strict'; window.__SHELL_INTERNALS__.invoke = null;"), /read only|read-only/);
  assert.equal(page.run('delete window.ipc'), false);
  assert.equal(page.context.isDesktopShell, true);
});

test('the invoke key is not reachable from page objects', () => {
  const page = createPage({ invokeKey: 'secret-key-0123456789' });
  const seen = new Set();
  const found = [];
  const walk = (value, where) => {
    if (typeof value === 'string') {
      if (value.includes(page.invokeKey)) found.push(where);
      return;
    }
    if ((typeof value !== 'object' && typeof value !== 'function') || value === null || seen.has(value)) return;
    seen.add(value);
    for (const key of Reflect.ownKeys(value)) {
      const descriptor = Object.getOwnPropertyDescriptor(value, key);
      if ('value' in descriptor) walk(descriptor.value, `${where}.${String(key)}`);
    }
  };
  for (const name of GLOBALS) walk(page.context[name], name);
  assert.deepEqual(found, []);
  assert.ok(!page.internals.postMessage.toString().includes(page.invokeKey));
});

test('invoke sends a POST to the ipc scheme with the request headers and a JSON body', async () => {
  const page = createPage({ randomIds: [4000000000, 7] });
  const promise = page.internals.invoke(
    'plugin:window|set_title',
    { title: 'x' },
    { headers: { 'Shell-Callback': 'forged', 'X-Extra': 'kept' } },
  );
  assert.equal(page.fetches.length, 1);
  const { url, init } = page.fetches[0];
  assert.equal(url, 'ipc://localhost/plugin%3Awindow%7Cset_title');
  assert.equal(init.method, 'POST');
  assert.equal(init.body, '{"title":"x"}');
  // Neither the request nor its headers inherit anything a page could hook.
  assert.equal(Object.getPrototypeOf(init), null);
  assert.equal(Object.getPrototypeOf(init.headers), null);
  assert.deepEqual({ ...init.headers }, {
    'content-type': 'application/json',
    'shell-callback': '4000000000',
    'shell-error': '7',
    'shell-invoke-key': page.invokeKey,
    'x-extra': 'kept',
  });
  assert.deepEqual([...page.internals.callbacks.keys()], [4000000000, 7]);

  page.fetches[0].respond(answer({ shellResponse: 'ok', contentType: 'application/json', body: '{"a":[1]}' }));
  assert.deepEqual(await promise, { a: [1] });
  assert.equal(page.internals.callbacks.size, 0);
  assert.equal(page.warnings.length, 0);
});

test('answers are routed by Shell-Response and read by content type', async () => {
  const cases = [
    {
      why: 'ok JSON resolves with the parsed value',
      response: { shellResponse: 'ok', contentType: 'application/json', body: '[1,"two"]' },
      expect: { resolved: [1, 'two'] },
    },
    {
      why: 'a refusal rejects with its text',
      response: { shellResponse: 'error', contentType: 'application/json', body: '"Command x not allowed by ACL"' },
      expect: { rejected: 'Command x not allowed by ACL' },
    },
    {
      why: 'text/plain is read as text',
      response: { shellResponse: 'ok', contentType: 'text/plain', body: 'hello' },
      expect: { resolved: 'hello' },
    },
    {
      why: 'a transport error without Shell-Response rejects with its text',
      response: { contentType: 'text/plain', body: 'missing Origin header', status: 500 },
      expect: { rejected: 'missing Origin header' },
    },
    {
      why: 'Shell-Response must be exactly ok',
      response: { shellResponse: 'OK', contentType: 'text/plain', body: 'no' },
      expect: { rejected: 'no' },
    },
    {
      why: 'the first comma-separated item of the content type decides',
      response: { shellResponse: 'ok', contentType: 'application/json, text/plain', body: '{"k":true}' },
      expect: { resolved: { k: true } },
    },
    {
      why: 'a media type with parameters is neither JSON nor text',
      response: { shellResponse: 'ok', contentType: 'application/json; charset=utf-8', body: 'AB' },
      expect: { bytes: [65, 66] },
    },
    {
      why: 'other types arrive as an ArrayBuffer',
      response: { shellResponse: 'ok', contentType: 'application/octet-stream', body: new Uint8Array([0, 255]) },
      expect: { bytes: [0, 255] },
    },
  ];
  for (const c of cases) {
    const page = createPage();
    const outcome = page.internals.invoke('cmd').then(
      (value) => ({ resolved: value }),
      (reason) => ({ rejected: reason }),
    );
    page.fetches[0].respond(answer(c.response));
    const result = await outcome;
    if (c.expect.bytes) {
      assert.equal(Object.prototype.toString.call(result.resolved), '[object ArrayBuffer]', c.why);
      assert.deepEqual([...new Uint8Array(result.resolved)], c.expect.bytes, c.why);
    } else {
      assert.deepEqual(result, c.expect, c.why);
    }
    assert.equal(page.internals.callbacks.size, 0, c.why);
    assert.equal(page.warnings.length, 0, c.why);
  }
});

test('a failed fetch switches the document to posted messages with one warning', async () => {
  const page = createPage({ randomIds: [11, 12, 13, 14] });
  const first = page.internals.invoke('plugin:app|version', { n: 1 }, { headers: { 'X-A': 'b' } });
  page.fetches[0].fail(new TypeError('blocked'));
  await settle();

  assert.equal(page.warnings.length, 1);
  assert.ok(page.warnings[0].some((part) => part instanceof TypeError));
  assert.equal(page.posted.length, 1);
  assert.equal(
    page.posted[0],
    JSON.stringify({
      cmd: 'plugin:app|version',
      callback: 11,
      error: 12,
      options: { headers: { 'X-A': 'b' }, customProtocolIpcBlocked: true },
      payload: { n: 1 },
      __SHELL_INVOKE_KEY__: page.invokeKey,
    }),
  );

  // The native side answers posted requests by running runCallback.
  page.run('window.__SHELL_INTERNALS__.runCallback(12, "Command plugin:app|version not allowed by ACL")');
  await assert.rejects(first, (reason) => reason === 'Command plugin:app|version not allowed by ACL');

  // Later requests go straight to posted messages, without a new warning.
  const second = page.internals.invoke('plugin:window|close');
  assert.equal(page.fetches.length, 1);
  assert.equal(page.posted.length, 2);
  const message = JSON.parse(page.posted[1]);
  assert.deepEqual(message.options, { customProtocolIpcBlocked: true });
  assert.deepEqual(message.payload, {});
  page.run('window.__SHELL_INTERNALS__.runCallback(13, 5)');
  assert.equal(await second, 5);
  assert.equal(page.warnings.length, 1);
});

test('an unreadable body also falls back and the request is sent again', async () => {
  const page = createPage({ randomIds: [21, 22] });
  const promise = page.internals.invoke('x');
  page.fetches[0].respond(answer({ shellResponse: 'ok', contentType: 'application/json', body: '{not json' }));
  await settle();
  assert.equal(page.warnings.length, 1);
  assert.equal(page.posted.length, 1);
  assert.equal(JSON.parse(page.posted[0]).callback, 21);
  page.run('window.__SHELL_INTERNALS__.runCallback(21, "ok")');
  assert.equal(await promise, 'ok');
});

test('raw payloads go as octet streams; JSON payloads use the replacer', () => {
  const page = createPage();
  const rawCases = ['[1, 2, 3]', 'new Uint8Array([1, 2])', 'new ArrayBuffer(4)', 'new DataView(new ArrayBuffer(2))'];
  for (const expression of rawCases) {
    const payload = page.run(`(${expression})`);
    page.internals.invoke('raw', payload);
    const { init } = page.fetches.at(-1);
    assert.equal(init.headers['content-type'], 'application/octet-stream', expression);
    assert.equal(init.body, payload, `${expression} is sent unchanged`);
  }

  const payload = page.run(`({
    map: new Map([['a', 1], ['b', [2]]]),
    bytes: new Uint8Array([7, 8]),
    buffer: new Uint8Array([9]).buffer,
    custom: { __SHELL_TO_IPC_KEY__() { return 'converted'; } },
    plain: [1, 'x', null],
  })`);
  page.internals.invoke('json', payload);
  assert.equal(page.fetches.at(-1).init.headers['content-type'], 'application/json');
  assert.deepEqual(JSON.parse(page.fetches.at(-1).init.body), {
    map: { a: 1, b: [2] },
    bytes: [7, 8],
    buffer: [9],
    custom: 'converted',
    plain: [1, 'x', null],
  });
});

test('callbacks: one-shot, removal, and the warning for unknown ids', () => {
  const page = createPage({ randomIds: [1, 2] });
  const calls = [];
  const once = page.internals.transformCallback((data) => calls.push(['once', data]), true);
  const kept = page.internals.transformCallback((data) => calls.push(['kept', data]));
  assert.deepEqual([once, kept], [1, 2]);

  page.internals.runCallback(once, 'a');
  page.internals.runCallback(kept, 'b');
  page.internals.runCallback(kept, 'c');
  assert.deepEqual(calls, [['once', 'a'], ['kept', 'b'], ['kept', 'c']]);
  assert.equal(page.warnings.length, 0);

  page.internals.runCallback(once, 'late');
  assert.equal(page.warnings.length, 1);
  assert.match(String(page.warnings[0][0]), /callback id 1\b.*reloaded/);

  page.internals.unregisterCallback(kept);
  page.internals.runCallback(kept, 'd');
  assert.equal(page.warnings.length, 2);
  assert.equal(calls.length, 3);

  // A registration without a function is allowed and does nothing.
  const empty = page.internals.transformCallback(undefined, true);
  page.internals.runCallback(empty, 'x');
  assert.equal(page.warnings.length, 2);
});

test('convertFileSrc encodes the path as a URI component', () => {
  const { internals } = createPage();
  assert.equal(internals.convertFileSrc('/tmp/a b.png'), 'asset://localhost/%2Ftmp%2Fa%20b.png');
  assert.equal(internals.convertFileSrc('x', 'ipc'), 'ipc://localhost/x');
});

test('event delivery runs the listed listeners with the shared event object', () => {
  const page = createPage({ randomIds: [50, 51] });
  const deliver = page.context.__internal_unstable_listeners_function_id__;
  // No listener table yet (after a reload): nothing happens, no error.
  deliver({ event: 'shell://resize', payload: null }, [0, 1]);
  page.context.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('shell://resize', 0);

  const seen = [];
  const a = page.internals.transformCallback((data) => seen.push(['a', data.id, data.payload]));
  const b = page.internals.transformCallback((data) => seen.push(['b', data.id, data.payload]));
  page.run(`
    const table = Object.create(null);
    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: table });
    table['shell://move'] = Object.create(null);
    table['shell://move'][3] = { target: { kind: 'Any' }, handlerId: ${a} };
    table['shell://move'][4] = { target: { kind: 'Any' }, handlerId: ${b} };
  `);
  const eventData = page.run('({ event: "shell://move", payload: { x: 1, y: 2 } })');
  deliver(eventData, [4, 9, 3]);
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
    ['b', 4, { x: 1, y: 2 }],
    ['a', 3, { x: 1, y: 2 }],
  ]);
  assert.equal(eventData.id, 3);
  assert.equal(page.warnings.length, 0);

  // Unregistering forgets the page callback; the listener object stays.
  page.context.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('shell://move', 4);
  assert.equal(page.internals.callbacks.has(b), false);
  assert.ok(page.context.__internal_unstable_listeners_object_id__['shell://move'][4]);
  deliver(eventData, [4]);
  assert.equal(page.warnings.length, 1);
});

test('a request that cannot be built rejects and leaves no callbacks behind', async () => {
  const page = createPage();
  await assert.rejects(page.internals.invoke('x', {}, { headers: [['bad header name', 'v']] }), TypeError);
  assert.equal(page.internals.callbacks.size, 0);
  assert.equal(page.fetches.length, 0);
});
