// Compares this program's URL parser (through url_probe) with Node's built-in
// WHATWG URL over corpus files: each input alone and against each base of the
// URL fuzz target. Both read the file's bytes as UTF-8 with replacement. A
// difference fails the run unless url_known_differences.json lists it (input,
// base and both answers) with its reason; listed differences that no longer
// occur are reported so that the list only holds live ones.
//
//   node url_differential.mjs --probe=PATH [--known=FILE] [--print-new] FILE_OR_DIRECTORY...
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const bases = ['http://127.0.0.1:47800/app/index.html?q#f', 'about:blank', 'web+x://h/a/b'];
const here = dirname(fileURLToPath(import.meta.url));

let probe = null;
let knownFile = join(here, 'url_known_differences.json');
let printNew = false;
const paths = [];
for (const arg of process.argv.slice(2)) {
  if (arg.startsWith('--probe=')) probe = arg.slice(8);
  else if (arg.startsWith('--known=')) knownFile = arg.slice(8);
  else if (arg === '--print-new') printNew = true;
  else paths.push(arg);
}
if (!probe || paths.length === 0) {
  console.error('usage: url_differential.mjs --probe=PATH [--known=FILE] [--print-new] FILE_OR_DIRECTORY...');
  process.exit(2);
}

const run = spawnSync(probe, [...bases.map((b) => `--base=${b}`), ...paths], {
  encoding: 'utf8',
  maxBuffer: 1 << 30,
});
if (run.status !== 0) {
  console.error(`url_probe failed (${run.status}): ${run.stderr}`);
  process.exit(2);
}

const decoder = new TextDecoder('utf-8');
function nodeHref(input, base) {
  try {
    return new URL(input, base ?? undefined).href;
  } catch {
    return null;
  }
}

const keyOf = (input, base) => JSON.stringify([input, base]);
const known = new Map();
for (const entry of JSON.parse(readFileSync(knownFile, 'utf8'))) {
  known.set(keyOf(entry.input, entry.base), entry);
}

let compared = 0;
const unexplained = [];
const explained = new Map();  // reason -> count
const seenKnown = new Set();
const inputs = new Set();
for (const line of run.stdout.split('\n')) {
  if (!line) continue;
  const { file, hrefs } = JSON.parse(line);
  const input = decoder.decode(readFileSync(file));
  inputs.add(input);
  [null, ...bases].forEach((base, i) => {
    compared += 1;
    const ours = hrefs[i];
    const node = nodeHref(input, base);
    if (ours === node) return;
    const key = keyOf(input, base);
    const entry = known.get(key);
    if (entry && entry.ours === ours && entry.node === node) {
      seenKnown.add(key);
      explained.set(entry.reason, (explained.get(entry.reason) ?? 0) + 1);
      return;
    }
    unexplained.push({ input, base, ours, node, file });
  });
}

console.log(`${compared} parses compared (${compared / (bases.length + 1)} inputs, alone and against ${bases.length} bases)`);
for (const [reason, count] of explained) console.log(`  listed difference x${count}: ${reason}`);
// A listed difference whose input was compared but no longer differs as listed.
const stale = [...known].filter(([key, entry]) => inputs.has(entry.input) && !seenKnown.has(key));
for (const [, entry] of stale) {
  console.log(`NO LONGER AS LISTED: ${JSON.stringify(entry.input)} base ${JSON.stringify(entry.base)}`);
}
for (const d of unexplained) {
  console.log(`DIFFERENT: ${JSON.stringify(d.input)} base ${JSON.stringify(d.base)}\n  ours ${JSON.stringify(d.ours)}\n  node ${JSON.stringify(d.node)}\n  (${d.file})`);
}
if (printNew) {
  console.log(JSON.stringify(unexplained.map(({ input, base, ours, node }) => ({ input, base, ours, node, reason: '' })), null, 2));
}
process.exit(unexplained.length === 0 && stale.length === 0 ? 0 : 1);
