// Compares this program's URL parser (through url_probe) with Node's built-in
// WHATWG URL over corpus files: each input alone and against each base of the
// URL fuzz target. Both read the file's bytes as UTF-8 with replacement. A
// difference fails the run unless a rule of url_known_differences.mjs
// explains it; how many each rule explained is printed.
//
//   node url_differential.mjs --probe=PATH FILE_OR_DIRECTORY...
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

import { knownDifferences } from './url_known_differences.mjs';

const bases = ['http://127.0.0.1:47800/app/index.html?q#f', 'about:blank', 'web+x://h/a/b'];

let probe = null;
const paths = [];
for (const arg of process.argv.slice(2)) {
  if (arg.startsWith('--probe=')) probe = arg.slice(8);
  else paths.push(arg);
}
if (!probe || paths.length === 0) {
  console.error('usage: url_differential.mjs --probe=PATH FILE_OR_DIRECTORY...');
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

let compared = 0;
const explained = new Map(knownDifferences.map((k) => [k.reason, 0]));
const unexplained = [];
for (const line of run.stdout.split('\n')) {
  if (!line) continue;
  const { file, hrefs } = JSON.parse(line);
  const input = decoder.decode(readFileSync(file));
  [null, ...bases].forEach((base, i) => {
    compared += 1;
    const difference = { input, base, ours: hrefs[i], node: nodeHref(input, base) };
    if (difference.ours === difference.node) return;
    const rule = knownDifferences.find((k) => k.explains(difference));
    if (rule) explained.set(rule.reason, explained.get(rule.reason) + 1);
    else unexplained.push({ ...difference, file });
  });
}

console.log(`${compared} parses compared: ${compared / (bases.length + 1)} inputs, alone and against ${bases.length} bases`);
for (const [reason, count] of explained) console.log(`  ${count} explained: ${reason}`);
for (const d of unexplained) {
  console.log(`DIFFERENT: ${JSON.stringify(d.input)} base ${JSON.stringify(d.base)}`);
  console.log(`  ours ${JSON.stringify(d.ours)}\n  node ${JSON.stringify(d.node)}\n  (${d.file})`);
}
console.log(`${unexplained.length} unexplained differences`);
process.exit(unexplained.length === 0 ? 0 : 1);
