// A generated system of COBOL sources for the page tests at scale: N programs of a dozen lines
// each, one file each, in subsystems of 250. Each program calls a few programs further on in
// its subsystem; some call a common utility (so that a utility has thousands of callers),
// one of the next subsystem, one further back (cycles), a system routine, a module outside
// the system, or a program named by a data item; the online subsystems XCTL and LINK. The
// files depend only on N, so the figures of two runs compare.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const SUBSYSTEM = 250;
const PREFIXES = ['UT', 'AC', 'BL', 'CU', 'ON', 'RP'];
const UTILITIES = 10;  // the first programs of subsystem 0, called from everywhere

const programName = (k) => PREFIXES[Math.floor(k / SUBSYSTEM) % PREFIXES.length] + String(k).padStart(5, '0');

// A small fixed-seed generator (mulberry32): the same system on every run.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The lines of program k of n.
function programLines(k, n, rnd) {
  const sub = Math.floor(k / SUBSYSTEM);
  const first = sub * SUBSYSTEM;
  const last = Math.min(n, first + SUBSYSTEM) - 1;
  const online = PREFIXES[sub % PREFIXES.length] === 'ON';
  const body = [];
  const transfer = (target) => {
    const r = rnd();
    if (online && r < 0.4) body.push(`    EXEC CICS XCTL PROGRAM('${target}') END-EXEC.`);
    else if (online && r < 0.6) body.push(`    EXEC CICS LINK PROGRAM('${target}') END-EXEC.`);
    else body.push(`    CALL '${target}'.`);
  };
  // A tenth of the programs are called by none: the entry programs.
  const calls = rnd() < 0.1 ? 0 : 1 + Math.floor(rnd() * 4);
  for (let i = 0; i < calls && k < last; i++) {
    transfer(programName(Math.min(last, k + 1 + Math.floor(rnd() * 30))));
  }
  if (k >= UTILITIES && rnd() < 0.3) body.push(`    CALL '${programName(Math.floor(rnd() * UTILITIES))}'.`);
  if (last + 1 < n && rnd() < 0.05) {
    transfer(programName(last + 1 + Math.floor(rnd() * Math.min(SUBSYSTEM, n - last - 1))));
  }
  if (k > first && rnd() < 0.03) transfer(programName(first + Math.floor(rnd() * (k - first))));
  if (rnd() < 0.1) body.push("    CALL 'CBL_TOUPPER' USING WS-TEXT BY VALUE 20.");
  if (rnd() < 0.05) body.push(`    CALL 'EXT${String(Math.floor(rnd() * 50)).padStart(3, '0')}'.`);
  if (k < last && rnd() < 0.05) {
    body.push(`    MOVE '${programName(k + 1)}' TO WS-PGM.`, '    CALL WS-PGM.');
  }
  return ['IDENTIFICATION DIVISION.', `PROGRAM-ID. ${programName(k)}.`, 'DATA DIVISION.',
          'WORKING-STORAGE SECTION.', '01 WS-PGM  PIC X(8).', '01 WS-TEXT PIC X(20).',
          'PROCEDURE DIVISION.', ...body, '    GOBACK.'];
}

// Writes the n programs into dir, each as NAME.cbl; returns dir.
function writeSystem(dir, n) {
  fs.mkdirSync(dir, {recursive: true});
  const rnd = random(19);
  for (let k = 0; k < n; k++) {
    const text = programLines(k, n, rnd).map((l) => `       ${l}\n`).join('');
    fs.writeFileSync(path.join(dir, `${programName(k)}.cbl`), text);
  }
  return dir;
}

module.exports = {writeSystem, programName, UTILITIES};

if (require.main === module) {
  const [dir, n] = process.argv.slice(2);
  if (!dir || !(Number(n) > 0)) {
    console.error('usage: node system.js DIR PROGRAMS');
    process.exit(2);
  }
  writeSystem(dir, Number(n));
}
