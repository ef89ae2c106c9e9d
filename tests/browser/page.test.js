// The quorvel-view html page in Chromium: the payroll example, a full report and a hostile
// file name.
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const support = require('./support');

let browser;
before(async () => {
  browser = await support.launch();
});
after(async () => {
  if (browser) await browser.close();
});

function clean(trouble) {
  assert.deepEqual(trouble.requests, [], 'the page loads nothing');
  assert.deepEqual(trouble.errors, [], 'the console shows no error');
  assert.deepEqual(trouble.dialogs, [], 'no dialog opens');
}

// The names in the matrix: rows, columns, and what the panel lists.
const rowNames = (page) => page.$$eval('#matrix tbody th button', (bs) => bs.map((b) => b.textContent));
const columnNames = (page) => page.$$eval('#matrix thead th.col button', (bs) => bs.map((b) => b.textContent));
const impactNames = (page) => page.$$eval('#sel-impact li button', (bs) => bs.map((b) => b.textContent));

function cell(page, program, module) {
  return page.evaluate(([p, m]) => {
    const table = document.getElementById('matrix');
    const col = [...table.tHead.rows[0].cells].findIndex((c) => c.textContent === m);
    const row = [...table.tBodies[0].rows].find((r) => r.cells[0].textContent === p);
    const td = row.querySelector(`td[data-col="${col}"]`);
    if (!td) return {text: '', title: '', href: null};
    const a = td.querySelector('a');
    return {text: td.textContent, title: td.title, href: a ? a.href : null};
  }, [program, module]);
}

// ---- The payroll example -------------------------------------------------------------------

const payroll = (() => {
  let made;
  return () => {
    if (made) return made;
    const dir = support.scratchDir('pay');
    for (const f of fs.readdirSync(path.join(support.repo, 'examples'))) {
      if (f.endsWith('.CBL')) fs.copyFileSync(path.join(support.repo, 'examples', f), path.join(dir, f));
    }
    const report = support.makeReport(dir, 'PAY*.CBL');
    const page = support.makePage([report], path.join(dir, 'pay.html'));
    made = {dir, report, page};
    return made;
  };
})();

test('the payroll page: cell, tooltip, link, and nothing loaded or logged', async () => {
  const {dir, page: file} = payroll();
  const {page, trouble} = await support.open(browser, file);
  const c = await cell(page, 'PAYMAIN', 'PAYEMPL');
  assert.equal(c.text, '3');
  assert.equal(c.title, 'PAYMAIN calls PAYEMPL 3 times, first at line 52');
  assert.equal(c.href, 'file://' + path.join(dir, 'PAYMAIN.CBL'));
  assert.equal((await cell(page, 'PAYMAIN', 'PAYDATE')).title, 'PAYMAIN calls PAYDATE 1 time, first at line 50');
  assert.deepEqual(await page.$$eval('#matrix thead th.col.unresolved button', (bs) => bs.map((b) => b.textContent)),
                   ['DBIO', 'SYSLOG', 'WS-CALC-', 'WS-TAX-M']);
  const counts = await page.$$eval('#counts [data-count]', (ds) => Object.fromEntries(
      ds.map((d) => [d.dataset.count, Number(d.querySelector('dd').textContent)])));
  assert.deepEqual(counts, {'programs': 10, 'modules': 11, 'calls': 25, 'unresolved': 4,
                            'entry programs': 3, 'cycles': 0});
  assert.deepEqual(await page.$$eval('#entry button', (bs) => bs.map((b) => b.textContent)),
                   ['PAYCALC', 'PAYMAIN', 'PAYTAX']);
  clean(trouble);
  await page.close();
});

test('a link template puts the line into the link', async () => {
  const {dir, report} = payroll();
  const file = support.makePage([report], path.join(dir, 'pay-vscode.html'),
                                ['--link-template', 'vscode://file/{path}:{line}']);
  const {page, trouble} = await support.open(browser, file);
  const c = await cell(page, 'PAYMAIN', 'PAYEMPL');
  // {path} is the absolute path as it is, leading "/" included.
  assert.equal(c.href, 'vscode://file/' + path.join(dir, 'PAYMAIN.CBL') + ':52');
  clean(trouble);
  await page.close();
});

test('filtering PAYD leaves PAYDATE and PAYDEDN; "/" focuses the filter', async () => {
  const {page, trouble} = await support.open(browser, payroll().page);
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'filter');
  await page.keyboard.type('payd');
  await page.waitForFunction(() => document.querySelectorAll('#matrix tbody tr').length === 2);
  assert.deepEqual(await rowNames(page), ['PAYDATE', 'PAYDEDN']);
  assert.deepEqual(await columnNames(page), ['PAYDATE', 'PAYDEDN']);
  clean(trouble);
  await page.close();
});

test('rows sort by fan-out and fan-in', async () => {
  const {page, trouble} = await support.open(browser, payroll().page);
  await page.selectOption('#sort', 'fanout');
  assert.equal((await rowNames(page))[0], 'PAYMAIN');
  await page.selectOption('#sort', 'fanin');
  // PAYERR is called by seven programs, PAYDATE by five.
  assert.deepEqual((await rowNames(page)).slice(0, 2), ['PAYERR', 'PAYDATE']);
  await page.selectOption('#sort', 'name');
  assert.equal((await rowNames(page))[0], 'PAYBANK');
  clean(trouble);
  await page.close();
});

test('hovering a cell lights its row and its column', async () => {
  const {page, trouble} = await support.open(browser, payroll().page);
  await page.hover('#matrix td[title^="PAYMAIN calls PAYEMPL"]');
  const lit = await page.evaluate(() => ({
    rows: [...document.querySelectorAll('#matrix tbody tr.hover')].map((r) => r.cells[0].textContent),
    cols: [...document.querySelectorAll('#matrix thead th.hover')].map((c) => c.textContent),
  }));
  assert.deepEqual(lit, {rows: ['PAYMAIN'], cols: ['PAYEMPL']});
  // The lit column lies exactly behind the cell.
  const [column, td] = await page.evaluate(() => [document.getElementById('matrix-column'),
    document.querySelector('#matrix td[title^="PAYMAIN calls PAYEMPL"]')].map((e) => {
    const r = e.getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.width)];
  }));
  assert.deepEqual(column, td);
  clean(trouble);
  await page.close();
});

test('clicking PAYDATE shows the impact set of callers --all, and #PAYDATE restores it', async () => {
  const {report, page: file} = payroll();
  const expected = support.view(['callers', '--all', '--flat', 'PAYDATE', report]).split('\n').filter(Boolean);
  assert.ok(expected.length > 0);
  const first = await support.open(browser, file);
  await first.page.click('#matrix tbody th button:text-is("PAYDATE")');
  await first.page.waitForSelector('#panel h2.selected');
  assert.equal(await first.page.evaluate(() => location.hash), '#PAYDATE');
  assert.deepEqual(await impactNames(first.page), expected);
  assert.equal(await first.page.textContent('#sel-impact h3'), `Impact set (${expected.length})`);
  // A name in the panel selects in turn.
  await first.page.click('#sel-callers button:text-is("PAYMAIN")');
  await first.page.waitForFunction(() => location.hash === '#PAYMAIN');
  assert.equal(await first.page.textContent('#panel h2.selected'), 'PAYMAIN');
  clean(first.trouble);
  await first.page.close();

  const restored = await support.open(browser, file, '#PAYDATE');
  assert.equal(await restored.page.textContent('#panel h2.selected'), 'PAYDATE');
  assert.deepEqual(await impactNames(restored.page), expected);
  await support.screenshot(restored.page, 'pay.png');
  clean(restored.trouble);
  await restored.page.close();
});

test('the graph selects in the panel, or says why it is missing', async () => {
  const {page, trouble} = await support.open(browser, payroll().page);
  const svg = await page.$('#graph-box svg');
  assert.equal(svg !== null, support.onPath('dot'), 'a graph exactly when Graphviz is there');
  if (svg) {
    const node = page.locator('#graph-box g.pick', {has: page.locator('title', {hasText: /^PAYDATE$/})});
    await node.locator('text').first().click();
    await page.waitForFunction(() => location.hash === '#PAYDATE');
    assert.equal(await page.textContent('#panel h2.selected'), 'PAYDATE');
    assert.equal(await node.getAttribute('class'), 'node pick selected-name');
  } else {
    assert.match(await page.textContent('#graph-box'), /Debian package graphviz/);
  }
  clean(trouble);
  await page.close();
});

// ---- A full report: 300 programs, 500 modules -----------------------------------------------

// Program i calls 13 modules in a row of the 500 (the 300 programs, then 200 names of no
// program), some of them ten times or more, so the report is at its limits.
function writeFullGroup(dir) {
  const moduleName = (m) => (m < 300 ? `P${String(m).padStart(3, '0')}` : `SYS${String(m - 300).padStart(3, '0')}`);
  for (let i = 0; i < 300; i++) {
    const lines = ['       IDENTIFICATION DIVISION.', `       PROGRAM-ID. P${String(i).padStart(3, '0')}.`,
                   '       PROCEDURE DIVISION.'];
    for (let j = 0; j < 13; j++) {
      const times = (i + j) % 12 + 1;
      for (let t = 0; t < times; t++) lines.push(`           CALL '${moduleName((i * 13 + j) % 500)}'.`);
    }
    lines.push('           GOBACK.');
    fs.writeFileSync(path.join(dir, `P${String(i).padStart(3, '0')}.CBL`), lines.join('\n') + '\n');
  }
}

test('a full report opens; its graph is over the edge limit and the page says so', async () => {
  const dir = support.scratchDir('full');
  writeFullGroup(dir);
  const report = support.makeReport(dir, 'P*.CBL');
  const file = support.makePage([report], path.join(dir, 'full.html'));
  const {page, trouble} = await support.open(browser, file);
  assert.equal((await rowNames(page)).length, 300);
  assert.equal((await columnNames(page)).length, 500);
  assert.match(await page.textContent('#graph-box'), /--max-edges/);
  assert.equal(await page.$('#graph-box svg'), null);
  const drawn = await page.evaluate(() => performance.getEntriesByName('quorvel-matrix-drawn')[0].startTime);
  // Scrolling to the far corner and back, each until the next frame is drawn.
  const scrolled = await page.evaluate(async () => {
    const box = document.getElementById('matrix-box');
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const t0 = performance.now();
    box.scrollTo(box.scrollWidth, box.scrollHeight);
    await frame();
    box.scrollTo(0, 0);
    await frame();
    return performance.now() - t0;
  });
  await page.selectOption('#sort', 'fanin');
  assert.equal((await rowNames(page)).length, 300);
  await support.screenshot(page, 'full.png');
  const note = `navigation to drawn matrix (300 x 500): ${drawn.toFixed(0)} ms; ` +
      `scroll to the corner and back: ${scrolled.toFixed(0)} ms`;
  console.log(note);
  fs.writeFileSync(path.join(support.build, 'browser-screenshots', 'timing.txt'), note + '\n');
  clean(trouble);
  await page.close();
});

// ---- Hostile names ---------------------------------------------------------------------------

test('a source file named <img src=x onerror=alert(1)>.CBL shows as text', async () => {
  const dir = support.scratchDir('hostile');
  const source = '<img src=x onerror=alert(1)>.CBL';
  fs.writeFileSync(path.join(dir, source), [
    '       IDENTIFICATION DIVISION.',
    '       PROGRAM-ID. HOSTILE.',
    '       PROCEDURE DIVISION.',
    "           CALL '<svg onload=alert(2)>'.",
    "           CALL '</script><script>alert(3)</script>'.",
    '           GOBACK.', ''].join('\n'));
  const report = support.makeReport(dir, '<img*.CBL');
  const file = support.makePage([report], path.join(dir, 'hostile.html'));
  const html = fs.readFileSync(file, 'latin1');
  const data = html.slice(html.indexOf('id="quorvel-data">'));
  assert.ok(!data.slice(0, data.indexOf('</script>')).includes('<'), 'the data holds no <');

  const {page, trouble} = await support.open(browser, file);
  const program = (await rowNames(page))[0];
  assert.equal(program, '<img');
  assert.deepEqual(await columnNames(page), ['</script', '<svg']);
  await page.click('#matrix tbody th button');
  await page.waitForSelector('#panel h2.selected');
  assert.equal(await page.textContent('#panel .source a'), path.join(dir, source));
  assert.equal(await page.textContent('#reports tbody td'), report);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img, svg:not(#graph-box svg), #matrix script').length), 0);
  await support.screenshot(page, 'hostile.png');
  clean(trouble);
  await page.close();
});
