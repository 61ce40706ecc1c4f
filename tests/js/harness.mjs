// A minimal page for the bridge scripts: a vm context standing in for the
// window, with recording fakes for fetch, the script message handler, the
// console, crypto and the document.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const scriptDir = path.join(here, '..', '..', 'src', 'shell', 'bridge', 'scripts');

// The same files the program compiles in: the message shim, and the bridge's
// scripts in the order of their resource list.
export const MESSAGE_SHIM = fs.readFileSync(path.join(scriptDir, 'shim.js'), 'utf8');

export const SCRIPT_FILES = [
  ...fs.readFileSync(path.join(scriptDir, 'scripts.gresource.xml'), 'utf8').matchAll(/<file>([^<]+)<\/file>/g),
].map((match) => match[1]);

// The native script renderer, when the test run provides it (ctest does).
export const TOOL = process.env.PAGE_SCRIPT_TOOL;

export function tool(...args) {
  return execFileSync(TOOL, args.map(String), { encoding: 'utf8' });
}

// Every initialization script in installation order, shim first: rendered
// by the native renderer when available, else by the same substitution
// (JSON string literals) done here.
export function renderScripts({ invokeKey, windowLabel = 'main', webviewLabel = 'main' }) {
  if (TOOL) {
    const rendered = JSON.parse(tool('render', invokeKey, windowLabel, webviewLabel));
    return rendered.map((source, i) => ({ name: i === 0 ? 'shim.js' : SCRIPT_FILES[i - 1], source }));
  }
  const values = {
    __TEMPLATE_INVOKE_KEY__: JSON.stringify(invokeKey),
    __TEMPLATE_WINDOW_LABEL__: JSON.stringify(windowLabel),
    __TEMPLATE_WEBVIEW_LABEL__: JSON.stringify(webviewLabel),
    '/*__TEMPLATE_FREEZE_PROTOTYPE__*/': '',
  };
  const files = SCRIPT_FILES.map((name) => {
    let source = fs.readFileSync(path.join(scriptDir, name), 'utf8');
    for (const [placeholder, value] of Object.entries(values)) {
      source = source.split(placeholder).join(value);
    }
    return { name, source };
  });
  return [{ name: 'shim.js', source: MESSAGE_SHIM }, ...files];
}

export const tick = () => new Promise((resolve) => setImmediate(resolve));

export async function settle() {
  for (let i = 0; i < 5; i += 1) {
    await tick();
  }
}

// A fake fetch whose answers the test decides: each call is recorded with a
// `respond(response)` and a `fail(error)` to settle it.
function makeFetch(record) {
  return function fetch(url, init) {
    return new Promise((resolve, reject) => {
      record.push({ url, init, respond: resolve, fail: reject });
    });
  };
}

// `globals` replaces globals of the stand-in window (for example classes of
// its own, so that a test page that hooks them leaves Node's alone).
export function createPage({
  invokeKey = 'KEY-0123456789abcdef',
  randomIds = [],
  windowLabel,
  webviewLabel,
  globals = {},
} = {}) {
  const fetches = [];
  const posted = [];
  const warnings = [];
  const listeners = [];
  const ids = [...randomIds];
  let nextId = 1000;

  const context = vm.createContext({});
  vm.runInContext(
    `globalThis.window = globalThis;
     globalThis.HTMLElement = class HTMLElement {
       constructor(tagName, attributes = {}, parent = null) {
         this.tagName = tagName;
         this.attributes = attributes;
         this.parentNode = parent;
       }
       getAttribute(name) {
         return Object.prototype.hasOwnProperty.call(this.attributes, name) ? this.attributes[name] : null;
       }
     };`,
    context,
  );
  Object.assign(context, {
    fetch: makeFetch(fetches),
    Headers,
    Response,
    setTimeout,
    clearTimeout,
    console: {
      warn: (...args) => warnings.push(args),
      error: (...args) => warnings.push(args),
      log: () => {},
    },
    crypto: {
      // Every word of the array, in order, from the test's list first.
      getRandomValues(array) {
        for (let i = 0; i < array.length; i += 1) {
          array[i] = ids.length > 0 ? ids.shift() : nextId++;
        }
        return array;
      },
    },
    webkit: { messageHandlers: { ipc: { postMessage: (text) => posted.push(text) } } },
    document: {
      addEventListener: (type, listener) => listeners.push({ type, listener }),
    },
    ...globals,
  });

  const run = (source, filename = 'test.js') => vm.runInContext(source, context, { filename });
  for (const { name, source } of renderScripts({ invokeKey, windowLabel, webviewLabel })) {
    run(source, name);
  }
  return { context, run, fetches, posted, warnings, listeners, invokeKey, internals: context.__SHELL_INTERNALS__ };
}

// A Response as the `ipc` endpoint would send it.
export function answer({ shellResponse, contentType, body, status = 200 }) {
  const headers = new Headers();
  if (shellResponse !== undefined) headers.set('Shell-Response', shellResponse);
  if (contentType !== undefined) headers.set('Content-Type', contentType);
  return new Response(body, { status, headers });
}
