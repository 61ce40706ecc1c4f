// A page that, after the bridge scripts ran, replaces every built-in it can
// reach and hooks Object.prototype, then sends requests on both transports:
// nothing its replacements are handed may carry the invoke key, and the
// requests still go out and are answered.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { answer, createPage, settle } from './harness.mjs';

const KEY = 'Zq8#kW]x3!vB@0p^mR5&';

// Installed by the page, after the bridge: every replacement records its
// `this` and its arguments through `record` and then does what the original did.
const HOOKS = String.raw`
(() => {
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const getDescriptor = Object.getOwnPropertyDescriptor;
  const note = (self, args) => { record(self); for (let i = 0; i < args.length; i++) record(args[i]); };
  const construct = Reflect.construct;
  const wrapped = (original) => {
    const replacement = function (...args) {
      note(this, args);
      return new.target ? construct(original, args, new.target) : apply(original, this, args);
    };
    if (original.prototype) replacement.prototype = original.prototype;
    return replacement;
  };
  const replace = (object, name) => {
    const descriptor = getDescriptor(object, name);
    if (!descriptor || typeof descriptor.value !== 'function') return;
    define(object, name, { ...descriptor, value: wrapped(descriptor.value) });
  };
  const replaceAll = (object, names) => { for (const name of names) replace(object, name); };

  // Prototypes and statics first, the global constructors last.
  replaceAll(Headers.prototype, ['set', 'append', 'get', 'has', 'forEach', 'entries', 'keys', 'values',
                                 Symbol.iterator]);
  replaceAll(Response.prototype, ['json', 'text', 'arrayBuffer']);
  replaceAll(JSON, ['stringify', 'parse']);
  replaceAll(Object.getPrototypeOf(window.webkit.messageHandlers.ipc), ['postMessage']);
  replaceAll(window.webkit.messageHandlers.ipc, ['postMessage']);
  replaceAll(Object.getPrototypeOf(window.crypto), ['getRandomValues']);
  replaceAll(window.crypto, ['getRandomValues']);
  replaceAll(Object, ['defineProperty', 'assign', 'fromEntries', 'keys', 'entries', 'freeze', 'create']);
  replaceAll(Array, ['from', 'isArray']);
  replaceAll(ArrayBuffer, ['isView']);
  replaceAll(Array.prototype, ['push', 'splice', 'join', 'map', 'forEach', 'slice', 'toString', Symbol.iterator]);
  replaceAll(String.prototype, ['split', 'indexOf', 'slice', 'toLowerCase', 'concat', 'replace', 'toString']);
  replaceAll(Map.prototype, ['get', 'set', 'delete', 'has']);
  replaceAll(Promise.prototype, ['then', 'catch']);
  for (const C of [Map, Uint8Array, ArrayBuffer, Object, Array, Headers]) {
    define(C, Symbol.hasInstance, { value: function (value) { record(value); return false; }, configurable: true });
  }
  replaceAll(window, ['fetch', 'Headers', 'String', 'Promise', 'Map', 'setTimeout', 'encodeURIComponent']);
  replaceAll(Function.prototype, ['call', 'apply', 'bind']);
  // Whatever reads these from an object that lacks them asks the page.
  for (const name of ['toJSON', 'then', 'headers', 'body', 'method', 'signal', 'window', 'referrer',
                      'referrerPolicy', 'mode', 'credentials', 'cache', 'redirect', 'integrity', 'keepalive',
                      'priority', 'duplex', 'url', 'init', 'id', 'constructor', Symbol.iterator,
                      Symbol.toPrimitive]) {
    const existing = getDescriptor(Object.prototype, name);
    define(Object.prototype, name, {
      get() { record(this); return existing ? ('value' in existing ? existing.value : apply(existing.get, this, [])) : undefined; },
      set(v) { record(this); define(this, name, { value: v, writable: true, enumerable: true, configurable: true }); },
      configurable: true,
    });
  }
})();
`;

// Classes of the page's own: its hooks must not reach Node's.
const ownClasses = () => ({ Headers: class extends Headers {}, Response: class extends Response {} });

// Where `value` (an object of either realm, or a string) holds `key`: own data
// properties, Map entries and Headers are searched, getters are not run.
function findKey(value, key, where = 'value', seen = new Set(), depth = 0) {
  if (typeof value === 'string') return value.includes(key) ? [where] : [];
  if ((typeof value !== 'object' && typeof value !== 'function') || value === null || seen.has(value) || depth > 8) {
    return [];
  }
  seen.add(value);
  const found = [];
  try {
    Headers.prototype.forEach.call(value, (v, name) => found.push(...findKey(v, key, `${where}[${name}]`, seen)));
  } catch {
    // not a Headers object
  }
  try {
    for (const [k, v] of Map.prototype.entries.call(value)) {
      found.push(...findKey(k, key, `${where}.key`, seen, depth + 1), ...findKey(v, key, `${where}.get`, seen, depth + 1));
    }
  } catch {
    // not a Map
  }
  for (const name of Reflect.ownKeys(value)) {
    const descriptor = Reflect.getOwnPropertyDescriptor(value, name);
    if (descriptor && 'value' in descriptor) {
      found.push(...findKey(descriptor.value, key, `${where}.${String(name)}`, seen, depth + 1));
    }
  }
  return found;
}

test('a page that replaces the built-ins after the bridge never sees the invoke key', async () => {
  const page = createPage({ invokeKey: KEY, randomIds: [31, 32, 33, 34, 35, 36], globals: ownClasses() });
  const recorded = [];
  page.context.record = (value) => recorded.push(value);
  page.run(HOOKS, 'hooks.js');
  const hooksWork = recorded.length;
  page.run('JSON.stringify({ a: 1 })');
  assert.ok(recorded.length > hooksWork, 'the hooks record what the page itself calls');
  recorded.length = 0;

  const refusal = 'Command plugin:window|set_title not allowed by ACL';
  const outcome = (promise) => promise.then((v) => ({ resolved: v }), (e) => ({ rejected: e }));

  // The custom scheme: JSON, raw and with the page's own headers.
  const sent = [
    outcome(page.run(`__SHELL_INTERNALS__.invoke("plugin:window|set_title",
      { title: "x", map: new Map([["k", new Uint8Array([1])]]) }, { headers: { "X-Extra": "1" } })`)),
    outcome(page.run('__SHELL_INTERNALS__.invoke("plugin:window|set_title", new Uint8Array([1, 2]))')),
  ];
  assert.equal(page.fetches.length, 2);
  for (const { init } of page.fetches) {
    assert.equal(new Headers(init.headers).get('Shell-Invoke-Key'), KEY, 'the request itself carries the key');
  }
  assert.equal(new Headers(page.fetches[0].init.headers).get('X-Extra'), '1');
  for (const f of page.fetches) {
    f.respond(answer({ shellResponse: 'error', contentType: 'application/json', body: JSON.stringify(refusal) }));
  }
  assert.deepEqual(await Promise.all(sent), [{ rejected: refusal }, { rejected: refusal }]);

  // A failed fetch moves the document to posted messages.
  const third = outcome(page.run('__SHELL_INTERNALS__.invoke("greet", { n: 1 })'));
  page.fetches[2].fail(new TypeError('blocked'));
  await settle();
  const fourth = outcome(page.run('__SHELL_INTERNALS__.invoke("greet", [1, 2])'));
  assert.equal(page.posted.length, 2);
  for (const text of page.posted) {
    assert.equal(JSON.parse(text).__SHELL_INVOKE_KEY__, KEY, 'the posted message itself carries the key');
  }
  assert.deepEqual(JSON.parse(page.posted[0]).payload, { n: 1 });
  for (const text of page.posted) {
    page.run(`__SHELL_INTERNALS__.runCallback(${JSON.parse(text).error}, "Command greet not found")`);
  }
  assert.deepEqual(await Promise.all([third, fourth]), [
    { rejected: 'Command greet not found' },
    { rejected: 'Command greet not found' },
  ]);

  assert.ok(recorded.length > 0, 'the page saw its own replacements used (by the test, the answers)');
  const leaks = recorded.flatMap((value, i) => findKey(value, KEY, `recorded[${i}]`));
  assert.deepEqual(leaks, []);
});

test('replacements made before a request change neither its ids nor its encoding', async () => {
  const page = createPage({ randomIds: [41, 42], globals: ownClasses() });
  page.run(`
    crypto.getRandomValues = (array) => { array[0] = 7; return array; };
    JSON.stringify = () => '"forged"';
    Map.prototype.get = () => undefined;
    Object.defineProperty(Map, Symbol.hasInstance, { value: () => false });
  `);
  const promise = page.run('__SHELL_INTERNALS__.invoke("cmd", { m: new Map([["a", 1]]) })');
  assert.equal(page.fetches[0].init.body, '{"m":{"a":1}}');
  const headers = new Headers(page.fetches[0].init.headers);
  assert.equal(headers.get('Shell-Callback'), '41');
  assert.equal(headers.get('Shell-Error'), '42');
  page.fetches[0].respond(answer({ shellResponse: 'ok', contentType: 'application/json', body: '5' }));
  assert.equal(await promise, 5);
});
