import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createPage } from './harness.mjs';

// Builds a chain of elements from the outermost inwards and returns them;
// the last one is the click target. Each link is [tagName, attributes].
function chain(page, links) {
  const elements = [];
  let parent = null;
  for (const [tag, attributes = {}] of links) {
    parent = new page.context.HTMLElement(tag, attributes, parent);
    elements.push(parent);
  }
  return elements;
}

function mousedown(page, path, { button = 0, detail = 1 } = {}) {
  const target = path[0];
  const event = {
    button,
    detail,
    target,
    prevented: false,
    stopped: false,
    composedPath: () => path,
    preventDefault() {
      this.prevented = true;
    },
    stopImmediatePropagation() {
      this.stopped = true;
    },
  };
  const entry = page.listeners.find((l) => l.type === 'mousedown');
  entry.listener(event);
  return event;
}

// Composed path from the target outward, with the non-element nodes a real
// path ends with.
function pathOf(elements, extra = []) {
  return [...elements].reverse().concat(extra);
}

const REGION = 'data-shell-drag-region';

test('the drag-region decision table', () => {
  const cases = [
    { why: 'empty value on the target', chain: [['DIV', { [REGION]: '' }]], drag: true },
    { why: '"true" on the target', chain: [['DIV', { [REGION]: 'true' }]], drag: true },
    { why: 'empty value on a parent only', chain: [['DIV', { [REGION]: '' }], ['SPAN']], drag: false },
    { why: '"deep" on an ancestor', chain: [['HEADER', { [REGION]: 'deep' }], ['DIV'], ['SPAN']], drag: true },
    {
      why: '"false" blocks a deep ancestor',
      chain: [['HEADER', { [REGION]: 'deep' }], ['DIV', { [REGION]: 'false' }], ['SPAN']],
      drag: false,
    },
    { why: 'no attribute anywhere', chain: [['DIV'], ['SPAN']], drag: false },
    { why: 'unknown value is ignored', chain: [['DIV', { [REGION]: 'yes' }]], drag: false },
    {
      why: 'unknown value on the target, deep ancestor decides',
      chain: [['HEADER', { [REGION]: 'deep' }], ['DIV', { [REGION]: 'maybe' }]],
      drag: true,
    },
    { why: 'button without attribute inside deep', chain: [['HEADER', { [REGION]: 'deep' }], ['BUTTON']], drag: false },
    {
      why: 'clickable with an unknown value counts as clickable',
      chain: [['HEADER', { [REGION]: 'deep' }], ['BUTTON', { [REGION]: 'x' }]],
      drag: false,
    },
    {
      why: 'a clickable element with the attribute follows the value',
      chain: [['BUTTON', { [REGION]: '' }]],
      drag: true,
    },
    ...['A', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'].map((tag) => ({
      why: `${tag} is clickable`,
      chain: [['HEADER', { [REGION]: 'deep' }], [tag]],
      drag: false,
    })),
    {
      why: 'contenteditable is clickable',
      chain: [['HEADER', { [REGION]: 'deep' }], ['DIV', { contenteditable: '' }]],
      drag: false,
    },
    {
      why: 'contenteditable="false" is not',
      chain: [['HEADER', { [REGION]: 'deep' }], ['DIV', { contenteditable: 'false' }]],
      drag: true,
    },
    {
      why: 'tabindex 0 is clickable',
      chain: [['HEADER', { [REGION]: 'deep' }], ['DIV', { tabindex: '0' }]],
      drag: false,
    },
    {
      why: 'tabindex -1 is not',
      chain: [['HEADER', { [REGION]: 'deep' }], ['DIV', { tabindex: '-1' }]],
      drag: true,
    },
    ...['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'].map((role) => ({
      why: `role ${role} is clickable`,
      chain: [['HEADER', { [REGION]: 'deep' }], ['DIV', { role }]],
      drag: false,
    })),
    {
      why: 'other roles are not',
      chain: [['HEADER', { [REGION]: 'deep' }], ['DIV', { role: 'heading' }]],
      drag: true,
    },
  ];
  for (const c of cases) {
    const page = createPage();
    const elements = chain(page, c.chain);
    const event = mousedown(page, pathOf(elements, [{ nodeName: '#document' }, page.context]));
    assert.equal(event.prevented, c.drag, c.why);
    assert.equal(event.stopped, c.drag, c.why);
    assert.equal(page.fetches.length, c.drag ? 1 : 0, c.why);
  }
});

test('nodes that are not HTML elements are skipped', () => {
  const page = createPage();
  const [region] = chain(page, [['DIV', { [REGION]: 'deep' }]]);
  // An SVG child: not an HTML element, so the walk goes on to the region.
  const svg = { tagName: 'svg', getAttribute: () => 'false' };
  const event = mousedown(page, [svg, region]);
  assert.equal(event.prevented, true);
});

test('buttons and click counts', () => {
  const cases = [
    { button: 0, detail: 1, command: 'plugin%3Awindow%7Cstart_dragging' },
    { button: 0, detail: 2, command: 'plugin%3Awindow%7Cinternal_toggle_maximize' },
    { button: 0, detail: 3, command: null },
    { button: 0, detail: 0, command: null },
    { button: 1, detail: 1, command: null },
    { button: 2, detail: 1, command: null },
  ];
  for (const c of cases) {
    const page = createPage();
    const elements = chain(page, [['DIV', { [REGION]: '' }]]);
    const event = mousedown(page, pathOf(elements), c);
    const why = `button ${c.button}, click count ${c.detail}`;
    assert.equal(event.prevented, c.command !== null, why);
    if (c.command === null) {
      assert.equal(page.fetches.length, 0, why);
    } else {
      assert.equal(page.fetches.length, 1, why);
      assert.equal(page.fetches[0].url, `ipc://localhost/${c.command}`, why);
      assert.equal(page.fetches[0].init.body, '{}', why);
    }
  }
});

test('one mousedown listener on the document, registered at once', () => {
  const page = createPage();
  assert.deepEqual(
    page.listeners.map((l) => l.type),
    ['mousedown'],
  );
});
