// The extension in a real VS Code: code-server on a loopback port with the packaged .vsix
// installed, driven by Chromium as a person would, on a copy of examples/. Node.js 24 must be
// first on PATH (.ci/vscode sees to it); QUORVEL_BUILD names the build tree (default build/).
'use strict';

const assert = require('node:assert/strict');
const {execFileSync, spawn} = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const {after, before, test} = require('node:test');
const {chromium} = require('playwright-core');

const repo = path.resolve(__dirname, '..', '..');
const build = path.resolve(process.env.QUORVEL_BUILD || path.join(repo, 'build'));
const quorvelView = path.join(build, 'quorvel-view');
const codeServer = path.join(__dirname, 'node_modules', '.bin', 'code-server');
const WAIT = 60000;

function vsix() {
  const dir = path.join(repo, 'editors', 'vscode');
  const found = fs.readdirSync(dir).filter((f) => f.endsWith('.vsix'));
  if (found.length !== 1) throw new Error(`want one .vsix in ${dir}, found ${found.length}: package it first`);
  return path.join(dir, found[0]);
}

function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (dir && fs.existsSync(path.join(dir, name))) return path.join(dir, name);
    }
  }
  throw new Error('no Chromium on PATH: install the Debian package chromium');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Quiet and local: no trust prompt, no telemetry, no AI features, no gallery, no welcome page.
const SETTINGS = {
  'security.workspace.trust.enabled': false,
  'telemetry.telemetryLevel': 'off',
  'chat.disableAIFeatures': true,
  'workbench.startupEditor': 'none',
  'workbench.tips.enabled': false,
  'extensions.autoCheckUpdates': false,
  'extensions.autoUpdate': false,
  'update.mode': 'none',
  'window.restoreWindows': 'none',
  'editor.hover.delay': 100,
};

let scratch;
let server;
let browser;
let page;
let serverLog = '';
let workspace;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-vscode-'));
  const user = path.join(scratch, 'user');
  const extensions = path.join(scratch, 'extensions');
  workspace = path.join(scratch, 'examples');
  fs.cpSync(path.join(repo, 'examples'), workspace, {recursive: true});
  // A program that nothing calls and no job or transaction starts: dead code.
  fs.writeFileSync(path.join(workspace, 'ORPHAN.CBL'), ['IDENTIFICATION DIVISION.',
    'PROGRAM-ID. ORPHAN.', 'PROCEDURE DIVISION.', '    GOBACK.'].map((l) => `       ${l}\n`).join(''));
  // A copybook whose extension is in mixed letter case.
  fs.writeFileSync(path.join(workspace, 'NOTES.Cpy'), '      * NOTHING BUT A COMMENT.\n');
  fs.mkdirSync(path.join(user, 'User'), {recursive: true});
  fs.writeFileSync(path.join(user, 'User', 'settings.json'),
      JSON.stringify({...SETTINGS, 'quorvel.serverPath': quorvelView}, null, 2));
  const env = {...process.env, EXTENSIONS_GALLERY: '{"serviceUrl":""}', HOME: scratch,
    XDG_CONFIG_HOME: path.join(scratch, 'config'), XDG_DATA_HOME: path.join(scratch, 'data')};
  const dirs = ['--user-data-dir', user, '--extensions-dir', extensions];
  execFileSync(codeServer, [...dirs, '--install-extension', vsix()], {env, stdio: 'pipe'});

  const port = await freePort();
  server = spawn(codeServer, [...dirs, '--bind-addr', `127.0.0.1:${port}`, '--auth', 'none',
    '--disable-telemetry', '--disable-update-check', '--disable-workspace-trust',
    '--disable-getting-started-override', workspace], {env, stdio: ['ignore', 'pipe', 'pipe']});
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`code-server did not start:\n${serverLog}`)), WAIT);
    const read = (chunk) => {
      serverLog += chunk;
      if (/HTTP server listening/.test(serverLog)) {
        clearTimeout(timer);
        resolve();
      }
    };
    server.stdout.on('data', read);
    server.stderr.on('data', read);
    server.on('exit', (code) => reject(new Error(`code-server ended with ${code}:\n${serverLog}`)));
  });

  browser = await chromium.launch({executablePath: findChromium(), args: [
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic']});
  page = await browser.newPage({viewport: {width: 1400, height: 900}});
  page.setDefaultTimeout(WAIT);
  await page.goto(`http://127.0.0.1:${port}/?folder=${encodeURIComponent(workspace)}`);
  await page.locator('.monaco-workbench').waitFor();
});

after(async () => {
  if (page && process.env.QUORVEL_SCREENSHOTS) {
    await page.screenshot({path: path.join(process.env.QUORVEL_SCREENSHOTS, 'vscode.png')}).catch(() => {});
  }
  if (browser) await browser.close();
  if (server) server.kill();
  if (scratch) fs.rmSync(scratch, {recursive: true, force: true});
});

// Runs a command of the palette by its title.
async function run(title) {
  await page.keyboard.press('F1');
  const input = page.locator('.quick-input-widget input');
  await input.fill(`>${title}`);
  await page.locator('.quick-input-list .monaco-list-row', {hasText: title}).first().waitFor();
  await input.press('Enter');
}

// Opens `file` of the workspace with the cursor at 1-based `line` and `column`.
async function open(file, line, column) {
  await page.keyboard.press('Control+P');
  const input = page.locator('.quick-input-widget input');
  await input.fill(file);
  await page.locator('.quick-input-list .monaco-list-row', {hasText: file}).first().click();
  await page.locator('.tab.active', {hasText: file}).waitFor();
  await goTo(line, column);
}

async function goTo(line, column) {
  await page.locator('.monaco-editor textarea').first().focus();
  await page.keyboard.press('Control+G');
  const input = page.locator('.quick-input-widget input');
  await input.fill(`:${line}:${column}`);
  await input.press('Enter');
  await page.locator('.statusbar-item', {hasText: `Ln ${line}, Col ${column}`}).waitFor();
}

// Shift+Alt+H is VS Code's only once the server has registered its capabilities; until then
// the Alt opens the menu. The program count in the status bar says the server is there.
async function showCallHierarchy() {
  await page.locator('.statusbar-item', {hasText: /QUORVEL: \d+ programs/}).waitFor();
  await page.keyboard.press('Shift+Alt+H');
}

const statusText = () => page.locator('.statusbar-item', {hasText: 'QUORVEL'}).first().innerText();
// The names of a tree's rows, their descriptions left out.
const names = (view) => view.locator('.monaco-list-row .label-name').allInnerTexts();

// A test that leaves a screenshot of the window when it fails, where QUORVEL_SCREENSHOTS says.
function check(name, body) {
  test(name, async () => {
    try {
      await body();
    } catch (e) {
      const dir = process.env.QUORVEL_SCREENSHOTS;
      if (dir) {
        fs.mkdirSync(dir, {recursive: true});
        const file = name.replace(/[^A-Za-z0-9]+/g, '-').slice(0, 60);
        await page.screenshot({path: path.join(dir, `${file}.png`)}).catch(() => {});
      }
      throw e;
    }
  });
}

check('the server starts, reads the examples and shows the program count in the status bar', async () => {
  await open('PAYDATE.CBL', 11, 20);
  await page.locator('.statusbar-item', {hasText: /QUORVEL: 11 programs/}).waitFor();
  assert.match(await statusText(), /QUORVEL: 11 programs/);
  // The extension's language, with its grammar, for extensions in any letter case.
  await page.locator('.statusbar-item', {hasText: /^COBOL$/}).waitFor();
  await open('NOTES.Cpy', 1, 1);
  await page.locator('.statusbar-item', {hasText: /^COBOL$/}).waitFor();
  // The comment is a token of its own colour, not the editor's plain text.
  const comment = page.locator('.view-line span span', {hasText: 'NOTHING BUT A COMMENT'}).first();
  assert.notEqual(await comment.evaluate((e) => getComputedStyle(e).color),
      await comment.evaluate((e) => getComputedStyle(e.closest('.view-lines')).color));
});

check('Show Call Hierarchy on a PROGRAM-ID lists its callers', async () => {
  await open('PAYDATE.CBL', 11, 20);
  await showCallHierarchy();
  const view = page.locator('.pane', {has: page.locator('.pane-header', {hasText: /Callers Of|Call Hierarchy/i})});
  await view.locator('.monaco-list-row', {hasText: 'PAYYTD'}).waitFor();
  const shown = await names(view);
  for (const caller of ['PAYBANK', 'PAYEMPL', 'PAYMAIN', 'PAYRPT', 'PAYYTD']) {
    assert.ok(shown.includes(caller), `${caller} among the callers: ${shown.join(', ')}`);
  }
});

check('a program that a transaction starts has it among its callers, at its CSD line', async () => {
  await open('PAYRPT.CBL', 8, 20);
  await showCallHierarchy();
  const view = page.locator('.pane', {has: page.locator('.pane-header', {hasText: /Callers Of/i})});
  const row = view.locator('.monaco-list-row', {has: page.locator('.label-name', {hasText: /^PAYR$/})});
  await row.waitFor();
  // The line of the CSD that names the program, as `quorvel-view callers` gives it.
  assert.match(await row.innerText(), /transaction, PAY\.csd line 7/);
  await row.dblclick();
  await page.locator('.tab.active', {hasText: 'PAY.csd'}).waitFor();
  await page.locator('.statusbar-item', {hasText: /^Ln 7,/}).waitFor();
});

check('hover on a CALL target tells its callers, and go to definition opens its source', async () => {
  await open('PAYMAIN.CBL', 50, 20);
  await run('Show or Focus Hover');
  const hover = page.locator('.monaco-hover:visible', {hasText: 'Direct callers'});
  await hover.waitFor();
  assert.match(await hover.innerText(), /PAYDATE[\s\S]*Direct callers: 5/);
  await page.keyboard.press('Escape');
  await page.keyboard.press('F12');
  await page.locator('.tab.active', {hasText: 'PAYDATE.CBL'}).waitFor();
  await page.locator('.statusbar-item', {hasText: /^Ln 11,/}).waitFor();
});

check('a call to a program with no source is in the Problems panel', async () => {
  await open('PAYMAIN.CBL', 1, 1);
  await page.keyboard.press('Control+Shift+M');
  const problems = page.locator('.markers-panel');
  await problems.locator('.monaco-list-row', {hasText: 'SYSLOG is in no input'}).first().waitFor();
});

check('Show impact lists what reaches a program by steps, Show unreached the dead programs', async () => {
  await open('PAYDATE.CBL', 11, 20);
  await run('QUORVEL: Show impact');
  const view = page.locator('.pane', {has: page.locator('.pane-header', {hasText: /Impact and unreached/i})});
  await view.locator('.monaco-list-row', {hasText: 'Impact of PAYDATE'}).waitFor();
  const shown = await names(view);
  const steps = await view.locator('.monaco-list-row', {hasText: 'step'}).allInnerTexts();
  assert.match(steps[0], /1 step away\s*5/);
  // PAYMAIN calls PAYDATE itself and through others: it is one step away, and only there.
  assert.equal(shown.filter((n) => n === 'PAYMAIN').length, 1, shown.join(', '));
  await run('QUORVEL: Show unreached programs');
  await view.locator('.monaco-list-row', {hasText: 'Unreached programs'}).waitFor();
  assert.deepEqual(await names(view), ['Unreached programs', 'ORPHAN']);
  await view.locator('.monaco-list-row', {hasText: 'ORPHAN'}).click();
  await page.locator('.tab.active', {hasText: 'ORPHAN.CBL'}).waitFor();
});

check('the call page shows the neighbourhood of the program at the cursor, and follows it', async () => {
  await open('PAYDATE.CBL', 11, 20);
  await run('QUORVEL: Open the call page for this program');
  const hood = async (name) => {
    for (const deadline = Date.now() + WAIT; Date.now() < deadline;) {
      for (const frame of page.frames()) {
        const centre = await frame.locator('#hood .node.centre').first().textContent({timeout: 200}).catch(() => null);
        if (centre && centre.includes(name)) return;
      }
      await page.waitForTimeout(200);
    }
    assert.fail(`no drawing centred on ${name}`);
  };
  await hood('PAYDATE');
  await open('PAYMAIN.CBL', 50, 20);
  await hood('PAYDATE');
  await goTo(79, 20);
  await hood('PAYBANK');
});

check('a changed setting restarts the server with its option', async () => {
  await open('PAYMAIN.CBL', 1, 1);
  await page.keyboard.press('Control+Shift+M');
  const problems = page.locator('.markers-panel');
  const syslog = problems.locator('.monaco-list-row', {hasText: 'SYSLOG is in no input'});
  await syslog.first().waitFor();
  // SYSLOG named a runtime routine in the workspace's settings: calls to it are no longer
  // missing programs.
  fs.mkdirSync(path.join(workspace, '.vscode'));
  fs.writeFileSync(path.join(workspace, '.vscode', 'settings.json'),
      JSON.stringify({'quorvel.systemRoutines': ['SYSLOG']}));
  await syslog.first().waitFor({state: 'detached'});
  await problems.locator('.monaco-list-row', {hasText: 'DBIO is in no input'}).first().waitFor();
});
