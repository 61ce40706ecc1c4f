// Scripts the native event layer runs in pages, rendered by the native code.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { TOOL, createPage, renderScripts, tool } from './harness.mjs';

const skip = TOOL ? false : 'needs PAGE_SCRIPT_TOOL (run through ctest)';

test('the native renderer installs the shim and seven scripts', { skip }, () => {
  const names = renderScripts({ invokeKey: 'k' }).map((s) => s.name);
  assert.deepEqual(names, ['shim.js', 'marker.js', 'transport.js', 'metadata.js', 'core.js', 'path.js', 'event.js', 'window.js']);
});

test('hostile labels stay data in the metadata', { skip }, () => {
  const labels = ['"); window.pwned = 1; ("', "'}})//\u2028\u2029", '</script>\\'];
  for (const label of labels) {
    const page = createPage({ windowLabel: label, webviewLabel: `${label}!` });
    assert.equal(page.internals.metadata.currentWindow.label, label);
    assert.equal(page.internals.metadata.currentWebview.label, `${label}!`);
    assert.equal(page.context.pwned, undefined);
  }
});

test('registration builds the listener table and delivery reaches the listeners', { skip }, () => {
  const page = createPage({ randomIds: [900, 901] });
  const seen = [];
  const first = page.internals.transformCallback((data) => seen.push(JSON.parse(JSON.stringify(data))));
  const second = page.internals.transformCallback((data) => seen.push(['second', data.id]));

  // A delivery before any registration (for example after a reload) does nothing.
  page.run(tool('deliver', 'shell://resize', '{"width":1,"height":2}', 0));
  assert.equal(page.warnings.length, 0);

  page.run(tool('register', 'shell://resize', '{"kind":"Window","label":"main"}', 0, first));
  page.run(tool('register', 'shell://resize', '{"kind":"Any"}', 1, second));

  const table = page.context.__internal_unstable_listeners_object_id__;
  assert.equal(Object.getPrototypeOf(table), null);
  assert.equal(Object.getOwnPropertyDescriptor(page.context, '__internal_unstable_listeners_object_id__').configurable, false);
  const listeners = table['shell://resize'];
  assert.equal(Object.getPrototypeOf(listeners), null);
  assert.equal(Object.getOwnPropertyDescriptor(table, 'shell://resize').configurable, false);
  assert.equal(Object.getOwnPropertyDescriptor(listeners, '0').configurable, true);
  assert.deepEqual(JSON.parse(JSON.stringify(listeners[0])), { target: { kind: 'Window', label: 'main' }, handlerId: 900 });

  page.run(tool('deliver', 'shell://resize', '{"width":1,"height":2}', 1, 0, 7));
  assert.deepEqual(seen, [
    ['second', 1],
    { event: 'shell://resize', payload: { width: 1, height: 2 }, id: 0 },
  ]);

  // The page forgets a listener property it no longer wants.
  page.run("delete window.__internal_unstable_listeners_object_id__['shell://resize'][0]");
  page.run(tool('deliver', 'shell://resize', 'null', 0));
  assert.equal(seen.length, 2);
  assert.equal(page.warnings.length, 0);
});

test('hostile event names stay data in the event scripts', { skip }, () => {
  const page = createPage({ randomIds: [5] });
  const name = '"]); window.pwned = 1; (["';
  const seen = [];
  const handler = page.internals.transformCallback((data) => seen.push(data.event));
  page.run(tool('register', name, '{"kind":"AnyLabel","label":"\\"); window.pwned = 2; (\\""}', 3, handler));
  page.run(tool('deliver', name, '"x"', 3));
  assert.deepEqual(seen, [name]);
  assert.equal(page.context.pwned, undefined);
  assert.equal(page.context.__internal_unstable_listeners_object_id__[name][3].target.label, '"); window.pwned = 2; ("');
});

test('a "__proto__" key arrives as an own property of delivered and answered values', { skip }, () => {
  const page = createPage({ randomIds: [60, 61, 62] });
  const seen = [];
  const listener = page.internals.transformCallback((data) => seen.push(data.payload));
  page.run(tool('register', 'shell://drag-drop', '{"kind":"Any"}', 0, listener));
  const hostile = '{"__proto__":{"polluted":true},"paths":[{"__proto__":null}]}';
  page.run(tool('deliver', 'shell://drag-drop', hostile, 0));

  // The posted transport's answers: the resolve and the reject path.
  const answered = [];
  const ok = page.internals.transformCallback((value) => answered.push(value));
  const error = page.internals.transformCallback((value) => answered.push(value));
  page.run(tool('answer', 'ok', hostile, ok, error));
  page.run(tool('answer', 'error', hostile, ok, error));

  for (const value of [...seen, ...answered]) {
    assert.ok(Object.prototype.hasOwnProperty.call(value, '__proto__'), JSON.stringify(value));
    assert.equal(Object.getPrototypeOf(value), page.run('Object.prototype'));
    assert.equal(value.polluted, undefined);
    assert.deepEqual(JSON.parse(page.run('JSON.stringify')(value)), JSON.parse(hostile));
  }
  assert.equal(seen.length + answered.length, 3);
});
