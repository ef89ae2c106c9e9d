// Helpers for the page tests: the tools from a build tree, report fixtures made by running
// quorvel on COBOL sources, source fixtures, and a Chromium from the system (Playwright
// downloads nothing).
'use strict';

const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const {chromium} = require('playwright-core');

const repo = path.resolve(__dirname, '..', '..');
const build = path.resolve(process.env.QUORVEL_BUILD || path.join(repo, 'build'));
const quorvel = path.join(build, 'quorvel');
const quorvelView = process.env.QUORVEL_VIEW || path.join(build, 'quorvel-view');
const screenshots = path.join(build, 'browser-screenshots');

function onPath(program) {
  return (process.env.PATH || '').split(path.delimiter).some((dir) => dir && fs.existsSync(path.join(dir, program)));
}

function findChromium() {
  const candidates = [process.env.CHROMIUM, '/usr/bin/chromium'];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) candidates.push(path.join(dir, name));
  }
  const found = candidates.find((c) => c && fs.existsSync(c));
  if (!found) throw new Error('no Chromium found: install the Debian package chromium');
  return found;
}

async function launch() {
  // Nothing in the background that would knock on a closed network. Chromium's sandbox cannot
  // start as root; Playwright passes --no-sandbox itself, this only makes it explicit there.
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--no-first-run', '--disable-quic'];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({executablePath: findChromium(), args});
}

function scratchDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `quorvel-browser-${name}-`));
}

// Runs quorvel in `dir` on `group` (a pattern relative to it) with tag-jump rows; returns the
// report's path. quorvel's exit status 2 (an incomplete report) is accepted: a full report
// may have more calls than fit.
function makeReport(dir, group) {
  let out;
  try {
    out = execFileSync(quorvel, [group, '/T'], {cwd: dir, encoding: 'latin1'});
  } catch (e) {
    if (e.status !== 2) throw e;
    out = e.stdout;
  }
  const m = /Output File Name :(.*)\r\n/.exec(out);
  if (!m) throw new Error(`quorvel wrote no report:\n${out}`);
  return path.join(dir, m[1]);
}

// Writes COBOL sources into `dir`: `files` maps a file name to its lines, each put in fixed
// form's area A (column 8).
function writeSources(dir, files) {
  fs.mkdirSync(dir, {recursive: true});
  for (const [name, lines] of Object.entries(files)) {
    const text = lines.map((l) => `       ${l}`).join('\n') + '\n';
    fs.writeFileSync(path.join(dir, name), text);
  }
}

// quorvel-view keeps its cache of scans in the build tree, never in the user's cache folder.
const viewEnv = {...process.env, XDG_CACHE_HOME: path.join(build, 'test-cache')};

function view(args, options = {}) {
  return execFileSync(quorvelView, args, {encoding: 'latin1', env: viewEnv, ...options});
}

// Writes the page for `inputs` (reports, sources or folders of them) and returns its path;
// `options` go to the process (cwd).
function makePage(inputs, out, extra = [], options = {}) {
  view(['html', ...inputs, '-o', out, ...extra], options);
  return out;
}

// Opens a page and records what a test must not see: requests other than the page itself,
// console errors, uncaught exceptions and dialogs.
async function open(browser, file, fragment = '') {
  const page = await browser.newPage({viewport: {width: 1400, height: 1000}});
  const url = 'file://' + file;
  const trouble = {requests: [], errors: [], dialogs: []};
  page.on('request', (r) => {
    if (r.url().split('#')[0] !== url) trouble.requests.push(r.url());
  });
  page.on('console', (m) => {
    if (m.type() === 'error') trouble.errors.push(m.text());
  });
  page.on('pageerror', (e) => trouble.errors.push(e.message));
  page.on('dialog', async (d) => {
    trouble.dialogs.push(d.message());
    await d.dismiss();
  });
  await page.goto(url + fragment);
  await page.waitForSelector('html[data-ready]');
  return {page, trouble};
}

// A screenshot of the whole page, or of one element when `target` is a locator.
async function screenshot(target, name) {
  fs.mkdirSync(screenshots, {recursive: true});
  const file = path.join(screenshots, name);
  await target.screenshot(typeof target.goto === 'function' ? {path: file, fullPage: true} : {path: file});
  return file;
}

// The figures measured in a run, one "name: value" line each in BUILD/browser-screenshots/
// figures.txt, for doc/performance.md; `fresh` starts the file anew.
const figures = path.join(screenshots, 'figures.txt');
function figure(line, fresh = false) {
  fs.mkdirSync(screenshots, {recursive: true});
  if (fresh) fs.writeFileSync(figures, '');
  if (line !== undefined) {
    console.log(line);
    fs.appendFileSync(figures, line + '\n');
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// The pixels of a PNG as Chromium writes its screenshots (8 bits, RGB or RGBA, not
// interlaced): {width, height, at(x, y) -> [r, g, b]}.
function decodePng(png) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) {
        throw new Error('a PNG of a kind the tests do not read');
      }
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? pixels[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a :
        Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  const at = (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)];
  return {width, height, at};
}

module.exports = {
  repo, build, onPath, scratchDir, makeReport, writeSources, view, makePage, launch, open, screenshot,
  figure, median, decodePng,
};
