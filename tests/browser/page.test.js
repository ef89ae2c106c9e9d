// The quorvel-view html page in Chromium: the payroll example, its filter and the drawing of a
// selection's neighbourhood, the whole graph, a full report, a hostile file name, look-alike
// names, a system read from its COBOL sources, one with jobs, procedures and transactions, and
// generated systems of up to 20,000 programs, whose figures go to
// BUILD/browser-screenshots/figures.txt.
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const support = require('./support');
const system = require('./system');

let browser;
before(async () => {
  browser = await support.launch();
  support.figure(undefined, true);
});
after(async () => {
  if (browser) await browser.close();
});

function clean(trouble) {
  assert.deepEqual(trouble.requests, [], 'the page loads nothing');
  assert.deepEqual(trouble.errors, [], 'the console shows no error');
  assert.deepEqual(trouble.dialogs, [], 'no dialog opens');
}

// The names in the matrix as drawn: rows, columns, and what the panel lists.
const rowNames = (page) => page.$$eval('#matrix tbody th button', (bs) => bs.map((b) => b.textContent));
const columnNames = (page) => page.$$eval('#matrix thead th.col button', (bs) => bs.map((b) => b.textContent));
const impactNames = (page) => page.$$eval('#sel-impact li button', (bs) => bs.map((b) => b.textContent));

function cell(page, program, module) {
  return page.evaluate(([p, m]) => {
    const table = document.getElementById('matrix');
    const col = [...table.tHead.rows[0].cells].find((c) => c.textContent === m).dataset.col;
    const row = [...table.tBodies[0].rows].find((r) => r.cells[0].textContent === p);
    const td = row.querySelector(`td[data-col="${col}"]`);
    if (!td) return {text: '', title: '', href: null, count: '', mark: '', kinds: '', classes: ''};
    const a = td.querySelector('a');
    const mark = td.querySelector('.mark');
    return {text: td.textContent, title: td.title, href: a ? a.href : null,
            count: td.querySelector('.count').textContent, mark: mark ? mark.textContent : '',
            kinds: td.dataset.kinds, classes: td.className};
  }, [program, module]);
}

// ---- The payroll example -------------------------------------------------------------------

const payroll = (() => {
  let made;
  return () => {
    if (made) return made;
    // Made as doc/page.md says, from the folder above examples/, so that the page (and the
    // screenshot of it in doc/) shows paths relative to it.
    const root = support.scratchDir('pay');
    const dir = path.join(root, 'examples');
    fs.mkdirSync(dir);
    for (const f of fs.readdirSync(path.join(support.repo, 'examples'))) {
      if (f.endsWith('.CBL')) fs.copyFileSync(path.join(support.repo, 'examples', f), path.join(dir, f));
    }
    const report = support.makeReport(root, 'examples/PAY*.CBL');
    const page = support.makePage(['examples/PAY.XRF'], path.join(root, 'pay.html'), [], {cwd: root});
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
  // As quorvel-view summary counts: CALL statements, and caller-callee pairs.
  assert.deepEqual(counts, {'programs': 10, 'modules': 11, 'calls': 35, 'edges': 25, 'unresolved': 4,
                            'entry programs': 3, 'cycles': 0});
  assert.equal(await page.textContent('#reports tbody td'), 'examples/PAY.XRF');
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
  assert.equal(c.href, 'vscode://file' + path.join(dir, 'PAYMAIN.CBL') + ':52');
  clean(trouble);
  await page.close();
});

// The page `file` with its data changed by `change`, as a page of its own. The bytes are
// kept: UTF-8 read as Latin-1 is written back as the same bytes.
function pageWithData(file, change, out) {
  const html = fs.readFileSync(file, 'latin1');
  const start = html.indexOf('>', html.indexOf('id="quorvel-data"')) + 1;
  const end = html.indexOf('</script>', start);
  const data = JSON.parse(html.slice(start, end));
  change(data);
  const json = JSON.stringify(data).replace(/</g, '\\u003c');
  fs.writeFileSync(out, html.slice(0, start) + json + html.slice(end), 'latin1');
  return out;
}

// The page's data with another template and another path for PAYMAIN.
function pageWithLink(file, template, source, out) {
  return pageWithData(file, (data) => {
    data.page.linkTemplate = template;
    data.page.paths.PAYMAIN = source;
  }, out);
}

test('a "/" before {path} is not doubled, but for a bare scheme://, for POSIX and Windows paths', async () => {
  const {dir, page: file} = payroll();
  const cases = [
    ['file://{path}', '/home/ann/PAY MAIN.CBL', 'file:///home/ann/PAY%20MAIN.CBL'],
    ['file://{path}', 'C:/Users/ann/PAYMAIN.CBL', 'file:///C:/Users/ann/PAYMAIN.CBL'],
    ['file:///{path}', '/home/ann/PAYMAIN.CBL', 'file:///home/ann/PAYMAIN.CBL'],
    ['file:///{path}', 'C:/Users/ann/PAYMAIN.CBL', 'file:///C:/Users/ann/PAYMAIN.CBL'],
    ['vscode://file/{path}:{line}', '/home/ann/PAYMAIN.CBL', 'vscode://file/home/ann/PAYMAIN.CBL:52'],
    ['vscode://file/{path}:{line}', 'C:/Users/ann/PAYMAIN.CBL', 'vscode://file/C:/Users/ann/PAYMAIN.CBL:52'],
    ['editor:{path}#{line}', '/home/ann/A#1.CBL', 'editor:/home/ann/A%231.CBL#52'],
  ];
  for (const [i, [template, source, expected]] of cases.entries()) {
    const out = pageWithLink(file, template, source, path.join(dir, `link-${i}.html`));
    const {page, trouble} = await support.open(browser, out);
    const href = await page.getAttribute('#matrix td[title^="PAYMAIN calls PAYEMPL"] a', 'href');
    assert.equal(href, expected, `${template} with ${source}`);
    clean(trouble);
    await page.close();
  }
});

// What quorvel-view answers, one name a line.
const names = (args, options) => support.view(args, options).split('\n').filter(Boolean);
const filtered = (page, text) => page.waitForFunction(
    (t) => document.getElementById('shown').textContent.includes(`hold "${t}"`), text);
const matchedNames = (page) => page.$$eval('#matrix th.match button', (bs) => bs.map((b) => b.textContent));

test('filtering PAYD keeps PAYDATE and PAYDEDN with what they call and what calls them; "/" focuses it', async () => {
  const {report, page: file} = payroll();
  const {page, trouble} = await support.open(browser, file);
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'filter');
  await page.keyboard.type('payd');
  await filtered(page, 'payd');
  // The rows: the two programs and every program that calls either; the columns: the two
  // modules and every module the two programs call.
  const callers = [...names(['callers', '--depth', '1', '--flat', 'PAYDATE', report]),
                   ...names(['callers', '--depth', '1', '--flat', 'PAYDEDN', report])];
  const callees = [...names(['callees', '--depth', '1', '--flat', 'PAYDATE', report]),
                   ...names(['callees', '--depth', '1', '--flat', 'PAYDEDN', report])];
  assert.deepEqual(await rowNames(page), [...new Set(['PAYDATE', 'PAYDEDN', ...callers])].sort());
  assert.deepEqual(await columnNames(page), [...new Set(['PAYDATE', 'PAYDEDN', ...callees])].sort());
  assert.deepEqual(await rowNames(page), ['PAYBANK', 'PAYCALC', 'PAYDATE', 'PAYDEDN', 'PAYEMPL', 'PAYMAIN',
                                          'PAYRPT', 'PAYYTD']);
  assert.deepEqual(await columnNames(page), ['PAYDATE', 'PAYDEDN', 'PAYERR']);
  // The names that hold the filter stand out, and the count says what is shown and why.
  assert.deepEqual(await matchedNames(page), ['PAYDATE', 'PAYDEDN', 'PAYDATE', 'PAYDEDN']);
  assert.equal(await page.textContent('#shown'), '8 of 10 programs, 3 of 11 modules shown: 2 programs and ' +
               '2 modules hold "payd", with the columns they call and the rows that call them');
  // Escape clears it.
  await page.keyboard.press('Escape');
  await page.waitForFunction(
      () => document.getElementById('shown').textContent === '10 of 10 programs, 11 of 11 modules');
  assert.equal((await rowNames(page)).length, 10);
  clean(trouble);
  await page.close();
});

test('filtering PAY keeps DBIO and SYSLOG, and the lists follow the filter', async () => {
  const {page, trouble} = await support.open(browser, payroll().page);
  await page.fill('#filter', 'PAY');
  await filtered(page, 'PAY');
  // No module of a name without PAY is lost: each is called by a program that holds it.
  assert.deepEqual(await columnNames(page), ['DBIO', 'PAYBANK', 'PAYDATE', 'PAYDEDN', 'PAYEMPL', 'PAYERR',
                                             'PAYRPT', 'PAYYTD', 'SYSLOG', 'WS-CALC-', 'WS-TAX-M']);
  assert.equal((await cell(page, 'PAYMAIN', 'SYSLOG')).title, 'PAYMAIN calls SYSLOG 1 time, first at line 97');
  assert.equal((await cell(page, 'PAYEMPL', 'DBIO')).title, 'PAYEMPL calls DBIO 3 times, first at line 41');
  await support.screenshot(page.locator('#matrix-section'), 'filter-pay.png');
  // PAYDE: PAYDEDN, its caller PAYCALC and its callee PAYERR.
  await page.fill('#filter', 'PAYDE');
  await filtered(page, 'PAYDE');
  await page.waitForFunction(() => document.getElementById('entry-n').textContent === '(1 of 3)');
  const lists = await page.evaluate(() => Object.fromEntries(['entry', 'unresolved', 'cycles'].map((id) => [id, {
    n: document.getElementById(`${id}-n`).textContent,
    names: [...document.querySelectorAll(`#${id} button`)].map((b) => b.textContent)}])));
  assert.deepEqual(lists, {entry: {n: '(1 of 3)', names: ['PAYCALC']}, unresolved: {n: '(0 of 4)', names: []},
                           cycles: {n: '(0 of 0)', names: []}});
  assert.match(await page.textContent('#lists-filter'), /The lists follow the filter "PAYDE"/);
  // A filter nothing holds says so.
  await page.fill('#filter', 'NOSUCH');
  await filtered(page, 'NOSUCH');
  assert.match(await page.textContent('#matrix'), /No program or module name holds the filter/);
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
  // The source as it opens from where the page was made; its link is absolute.
  assert.equal(await restored.page.textContent('#panel .source a'), 'examples/PAYDATE.CBL');
  assert.equal(await restored.page.getAttribute('#panel .source a', 'href'),
               'file://' + path.join(path.dirname(report), 'PAYDATE.CBL'));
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
    const node = page.locator('#graph-box g.pick', {has: page.locator('text', {hasText: /^PAYDATE$/})});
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

// ---- The selection's neighbourhood -----------------------------------------------------------

// The drawing of the selection as columns of names from left to right, the selection's marked
// with a *, "N more" as it reads; and each edge's tooltip with the kinds of its lines.
function hood(page) {
  return page.evaluate(() => {
    const columns = new Map();
    for (const g of document.querySelectorAll('#hood .node, #hood .more')) {
      const x = Number(g.querySelector('rect').getAttribute('x'));
      const name = g.querySelector('text').textContent + (g.classList.contains('centre') ? '*' : '');
      if (!columns.has(x)) columns.set(x, []);
      columns.get(x).push(name);
    }
    return {
      columns: [...columns.entries()].sort((a, b) => a[0] - b[0]).map(([, ns]) => ns),
      edges: [...document.querySelectorAll('#hood .edge')].map((g) => ({
        title: g.querySelector('title').textContent,
        lines: [...g.querySelectorAll('path')].map((p) => p.getAttribute('class')).join(' '),
      })).sort((a, b) => (a.title < b.title ? -1 : 1)),
    };
  });
}

const depth = async (page, d) => {
  await page.click(`#hood button[data-depth="${d}"]`);
  await page.waitForSelector(`#hood button[data-depth="${d}"][aria-pressed="true"]`);
};

test('the neighbourhood of PAYDATE: its callers on the left, their calls drawn with the cells\' tooltips', async () => {
  const {report, page: file} = payroll();
  const {page, trouble} = await support.open(browser, file, '#PAYDATE');
  const callers = names(['callers', '--depth', '1', '--flat', 'PAYDATE', report]);
  assert.deepEqual(callers, ['PAYBANK', 'PAYEMPL', 'PAYMAIN', 'PAYRPT', 'PAYYTD']);
  const drawn = await hood(page);
  assert.deepEqual(drawn.columns, [callers, ['PAYDATE*']]);
  const titles = [];
  for (const caller of callers) titles.push((await cell(page, caller, 'PAYDATE')).title);
  assert.deepEqual(drawn.edges, titles.map((title) => ({title, lines: 'line k-call'})));
  assert.equal(titles[2], 'PAYMAIN calls PAYDATE 1 time, first at line 50');
  await support.screenshot(page.locator('#panel'), 'hood-paydate.png');
  // A name in the drawing selects in turn; the depth stays as chosen.
  await depth(page, '2');
  await page.click('#hood .node:not(.centre) text:text-is("PAYMAIN")');
  await page.waitForFunction(() => location.hash === '#PAYMAIN');
  const first = names(['callees', '--depth', '1', '--flat', 'PAYMAIN', report]);
  const second = names(['callees', '--depth', '2', '--flat', 'PAYMAIN', report])
      .filter((n) => !first.includes(n) && n !== 'PAYMAIN');
  assert.deepEqual(second, ['DBIO']);
  assert.deepEqual((await hood(page)).columns, [['PAYMAIN*'], first, second]);
  assert.equal(await page.getAttribute('#hood .node:has(text:text-is("DBIO"))', 'class'), 'node unresolved k-module');
  // DBIO's callers one step and two steps away, and all of them.
  await page.click('#hood .node text:text-is("DBIO")');
  await page.waitForFunction(() => location.hash === '#DBIO');
  assert.deepEqual((await hood(page)).columns, [['PAYMAIN'], ['PAYBANK', 'PAYEMPL', 'PAYYTD'], ['DBIO*']]);
  await depth(page, '1');
  assert.deepEqual((await hood(page)).columns, [['PAYBANK', 'PAYEMPL', 'PAYYTD'], ['DBIO*']]);
  await depth(page, 'all');
  assert.deepEqual((await hood(page)).columns, [['PAYMAIN'], ['PAYBANK', 'PAYEMPL', 'PAYYTD'], ['DBIO*']]);
  // From the keyboard: Enter on a name selects it, and the new drawing's selection has the focus.
  await page.focus('#hood .node:has(text:text-is("PAYBANK"))');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash === '#PAYBANK');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('class')), 'node k-program centre');
  clean(trouble);
  await page.close();
});

test('the neighbourhood draws each kind of call and of name in its own style', async () => {
  const {page, trouble} = await support.open(browser, sources().page, '#MAINP');
  const drawn = await hood(page);
  assert.deepEqual(drawn.columns, [['MAINP*'], ['CBL_TOUPPER', 'DYNP', 'SUBP', 'WS-UNKNOWN', 'XCP']]);
  const titles = [];
  for (const to of drawn.columns[1]) titles.push((await cell(page, 'MAINP', to)).title);
  assert.deepEqual(drawn.edges.map((e) => e.title), titles.sort());
  // The MOVE before CALL WS-PGM resolves DYNP; WS-UNKNOWN's call names no target.
  assert.deepEqual(drawn.edges.map((e) => e.lines), ['line k-system', 'line k-dynamic c-resolved',
                                                     'line k-call line k-xctl', 'line k-dynamic', 'line k-xctl']);
  const looks = await page.evaluate(() => {
    const style = (selector) => getComputedStyle(document.querySelector(`#hood ${selector}`));
    // A line is a stroke only: a filled curve would paint the area under it.
    const line = (kind) => [style(`path.k-${kind}`).stroke, style(`path.k-${kind}`).strokeDasharray,
                            style(`path.k-${kind}`).fill];
    const box = (name) => {
      const g = [...document.querySelectorAll('#hood .node')].find((n) => n.textContent.startsWith(name));
      const s = getComputedStyle(g.querySelector('rect'));
      return [g.getAttribute('class'), s.strokeDasharray];
    };
    return {
      lines: Object.fromEntries(['call', 'dynamic', 'xctl', 'system'].map((k) => [k, line(k)])),
      boxes: Object.fromEntries(['CBL_TOUPPER', 'DYNP', 'WS-UNKNOWN', 'XCP', 'MAINP'].map((n) => [n, box(n)])),
    };
  });
  assert.deepEqual(looks.lines, {
    call: ['rgb(29, 35, 48)', 'none', 'none'], dynamic: ['rgb(29, 35, 48)', '5px, 3px', 'none'],
    xctl: ['rgb(31, 143, 63)', 'none', 'none'], system: ['rgb(128, 128, 128)', '1.5px, 2px', 'none'],
  });
  assert.deepEqual(looks.boxes, {
    'CBL_TOUPPER': ['node unresolved k-system', '4px, 2px'], 'DYNP': ['node k-program', 'none'],
    'WS-UNKNOWN': ['node unresolved k-data', '1px, 2px'], 'XCP': ['node unresolved k-module', '4px, 2px'],
    'MAINP': ['node k-program centre', 'none'],
  });
  // SUBP links to XCP, which MAINP reaches itself: one step away, so two steps add nothing.
  await page.click('#hood .node text:text-is("XCP")');
  await page.waitForFunction(() => location.hash === '#XCP');
  assert.deepEqual((await hood(page)).columns, [['MAINP', 'SUBP'], ['XCP*']]);
  assert.deepEqual((await hood(page)).edges.map((e) => e.lines), ['line k-xctl', 'line k-link']);
  clean(trouble);
  await page.close();
});

test('a long column of the drawing ends in "N more", and a long list in the panel shows all on demand', async () => {
  const root = support.scratchDir('hub');
  const files = {'HUB.cbl': ['IDENTIFICATION DIVISION.', 'PROGRAM-ID. HUB.', 'PROCEDURE DIVISION.', '    CALL HUB.',
                             '    GOBACK.']};
  for (let i = 0; i < 250; i++) {
    const name = `C${String(i).padStart(3, '0')}`;
    files[`${name}.cbl`] = ['IDENTIFICATION DIVISION.', `PROGRAM-ID. ${name}.`, 'PROCEDURE DIVISION.',
                            "    CALL 'HUB'.", '    GOBACK.'];
  }
  files['HUB.cbl'][3] = "    CALL 'HUB'.";
  support.writeSources(path.join(root, 'sys'), files);
  const file = support.makePage(['sys'], path.join(root, 'hub.html'), ['--max-edges', '10'], {cwd: root});
  const {page, trouble} = await support.open(browser, file, '#HUB');
  const {columns, edges} = await hood(page);
  // Nineteen names and the count of the rest; HUB's call of itself is a loop over its box.
  assert.deepEqual(columns[0], [...Array(19).keys()].map((i) => `C${String(i).padStart(3, '0')}`).concat('231 more'));
  assert.deepEqual(columns[1], ['HUB*']);
  assert.equal(edges.length, 20);
  assert.match(await page.textContent('#hood .more title'),
               /^231 more callers 1 step away are not drawn; the impact set below/);
  assert.equal(await page.textContent('#sel-callers h3'), 'Callers (251)');
  assert.equal(await page.$$eval('#sel-callers li', (lis) => lis.length), 200);
  await page.click('#sel-callers button.show-all');
  assert.equal(await page.$$eval('#sel-callers li', (lis) => lis.length), 251);
  clean(trouble);
  await page.close();
});

// ---- The whole graph -------------------------------------------------------------------------

test('the whole graph leaves lone programs out; the wheel zooms, a drag pans, Reset shows it all', async (t) => {
  if (!support.onPath('dot')) return t.skip('Graphviz dot is not installed');
  const root = support.scratchDir('zoom');
  const program = (name, ...body) => ['IDENTIFICATION DIVISION.', `PROGRAM-ID. ${name}.`, 'PROCEDURE DIVISION.',
                                      ...body, '    GOBACK.'];
  support.writeSources(path.join(root, 'sys'), {
    'A.cbl': program('A', "    CALL 'B'."), 'B.cbl': program('B'), 'C.cbl': program('C'),
    'D.cbl': program('D', "    CALL 'D'."),
  });
  const file = support.makePage(['sys'], path.join(root, 'zoom.html'), [], {cwd: root});
  const {page, trouble} = await support.open(browser, file);
  assert.deepEqual(await page.$$eval('#graph-box g.node text', (ts) => ts.map((t) => t.textContent).sort()),
                   ['A', 'B', 'D']);
  assert.deepEqual(await rowNames(page), ['A', 'B', 'C', 'D'], 'the matrix keeps C');
  const viewBox = () => page.$eval('#graph-box svg', (svg) => svg.getAttribute('viewBox').split(' ').map(Number));
  const whole = await viewBox();
  const view = await page.$eval('#graph-box .graph-view', (v) => {
    const r = v.getBoundingClientRect();
    return {x: r.left + r.width / 2, y: r.top + r.height / 2};
  });
  await page.mouse.move(view.x, view.y);
  await page.mouse.wheel(0, -400);
  await page.waitForFunction(
      (w) => Number(document.querySelector('#graph-box svg').getAttribute('viewBox').split(' ')[2]) < w, whole[2]);
  const zoomed = await viewBox();
  assert.ok(zoomed[2] < whole[2] / 1.5, `${zoomed} after ${whole}`);
  // The point under the pointer stays there.
  assert.ok(Math.abs((zoomed[0] + zoomed[2] / 2) - (whole[0] + whole[2] / 2)) < 1);
  await page.click('#graph-box .graph-tools button:text-is("Reset")');
  assert.deepEqual(await viewBox(), whole);
  // A drag that starts on a name pans, and selects nothing.
  const b = await page.$eval('#graph-box g.pick:has(text:text-is("B")) text', (e) => {
    const r = e.getBoundingClientRect();
    return {x: r.left + r.width / 2, y: r.top + r.height / 2};
  });
  await page.mouse.move(b.x, b.y);
  await page.mouse.down();
  await page.mouse.move(b.x + 60, b.y + 30, {steps: 5});
  await page.mouse.up();
  const panned = await viewBox();
  assert.ok(panned[0] < whole[0] && panned[1] < whole[1], `${panned} after ${whole}`);
  assert.deepEqual(panned.slice(2), whole.slice(2));
  assert.equal(await page.evaluate(() => location.hash), '');
  await page.click('#graph-box .graph-tools button:text-is("Reset")');
  assert.deepEqual(await viewBox(), whole);
  await page.click('#graph-box .graph-tools button:text-is("+")');
  assert.ok((await viewBox())[2] < whole[2]);
  // A click still selects.
  await page.click('#graph-box .graph-tools button:text-is("Reset")');
  await page.locator('#graph-box g.pick', {has: page.locator('text', {hasText: /^B$/})}).locator('text').click();
  await page.waitForFunction(() => location.hash === '#B');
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

// The x of each column line in a strip one pixel high across the matrix's cells, at `y` in the
// page: the pixels of the line colour, which no band, cell or name has.
async function gridLines(page, y) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('matrix-box').getBoundingClientRect();
    const names = document.querySelector('#matrix tbody th').getBoundingClientRect();
    return {left: Math.ceil(names.right), right: Math.floor(r.right) - 20};
  });
  const clip = {x: box.left, y, width: box.right - box.left, height: 1};
  const strip = support.decodePng(await page.screenshot({clip}));
  const lines = [];
  for (let x = 0; x < strip.width; x++) {
    const [r, g, b] = strip.at(x, 0);
    if (Math.abs(r - 0xd5) <= 2 && Math.abs(g - 0xda) <= 2 && Math.abs(b - 0xe3) <= 2) lines.push(box.left + x);
  }
  return lines;
}

test('a full report opens; only what is in sight is made, and every column has one sharp line', async () => {
  const dir = support.scratchDir('full');
  writeFullGroup(dir);
  const report = support.makeReport(dir, 'P*.CBL');
  const file = support.makePage([report], path.join(dir, 'full.html'));
  const {page, trouble} = await support.open(browser, file);
  assert.equal(await page.textContent('#shown'), '300 of 300 programs, 500 of 500 modules');
  assert.match(await page.textContent('#graph-box'), /--max-edges/);
  assert.equal(await page.$('#graph-box svg'), null);
  // Blocks of 16 rows and columns around what the box shows, not all 150,000 cells.
  const made = () => page.evaluate(() => ({
    rows: document.querySelectorAll('#matrix tbody th').length,
    cols: document.querySelectorAll('#matrix thead th.col').length,
    first: document.querySelector('#matrix tbody th').textContent,
    last: [...document.querySelectorAll('#matrix tbody th')].pop().textContent,
    lastCol: [...document.querySelectorAll('#matrix thead th.col')].pop().textContent,
  }));
  const start = await made();
  assert.ok(start.rows < 80 && start.cols < 80, JSON.stringify(start));
  assert.equal(start.first, 'P000');
  await page.mouse.move(0, 0);
  // The lines of the cells in sight: one pixel, every 28, none missing; at the far right too.
  const y = await page.evaluate(() => Math.round(
      document.querySelector('#matrix tbody tr:nth-child(3) th').getBoundingClientRect().top + 2));
  // Column P240 is the 241st; the far right ends in SYS199.
  for (const [where, left, last] of [['left', 0, null], ['middle', 240 * 28, 'P240'], ['right', 1e6, 'SYS199']]) {
    if (last !== null) {
      await page.evaluate((x) => {
        document.getElementById('matrix-box').scrollLeft = x;
      }, left);
      await page.waitForFunction((name) => [...document.querySelectorAll('#matrix thead th.col')].some(
          (th) => th.textContent === name && th.getBoundingClientRect().left > 0), last);
    }
    const lines = await gridLines(page, y);
    assert.ok(lines.length > 20, `${where}: ${lines.length} lines`);
    const gaps = lines.slice(1).map((x, i) => x - lines[i]);
    assert.deepEqual([...new Set(gaps)], [28], `${where}: one line a column, one pixel wide`);
    if (where === 'middle') await support.screenshot(page.locator('#matrix-box'), 'grid.png');
  }
  // Scrolled to the far corner, the last row and column are drawn, under the header that
  // stays at the top of the box and beside the names that stay at its left.
  await page.evaluate(() => {
    const box = document.getElementById('matrix-box');
    box.scrollTo(box.scrollWidth, box.scrollHeight);
  });
  await page.waitForFunction(() => [...document.querySelectorAll('#matrix tbody th')].pop().textContent === 'P299');
  const corner = await made();
  assert.deepEqual([corner.last, corner.lastCol], ['P299', 'SYS199']);
  assert.ok(corner.rows < 80 && corner.cols < 80, JSON.stringify(corner));
  const stuck = await page.evaluate(() => {
    const box = document.getElementById('matrix-box').getBoundingClientRect();
    const head = document.querySelector('#matrix thead th.col').getBoundingClientRect();
    const name = [...document.querySelectorAll('#matrix tbody th')].pop().getBoundingClientRect();
    return [Math.round(head.top - box.top), Math.round(name.left - box.left)];
  });
  assert.deepEqual(stuck, [1, 1]);
  // P269 calls module 269 * 13 + 2 (mod 500: 499, SYS199) (269 + 2) % 12 + 1 = 8 times; the
  // tag-jump row is cut before column 499, so there is no line.
  assert.equal((await cell(page, 'P269', 'SYS199')).title, 'P269 calls SYS199 8 times');
  await page.selectOption('#sort', 'fanin');
  assert.equal(await page.textContent('#shown'), '300 of 300 programs, 500 of 500 modules');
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
  assert.equal(await page.evaluate(() => document.querySelectorAll('img, svg:not(#graph-box svg, #hood svg.hood), #matrix script').length), 0);
  // The drawing of the selection names them as text too.
  assert.deepEqual(await page.$$eval('#hood .node text', (ts) => ts.map((t) => t.textContent)),
                   ['<img', '</script', '<svg']);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#hood svg *').length),
               await page.evaluate(() => document.querySelectorAll('#hood svg :is(defs, marker, path, g, title, rect, text)').length));
  await support.screenshot(page, 'hostile.png');
  clean(trouble);
  await page.close();
});

// ---- Names that look alike -----------------------------------------------------------------

// CTLMAIN calls two names that differ only in a control byte, one name in two letter cases
// (PayDate on line 4, PAYDATE on lines 5 and 6) and a Latin-1 name; CTLSELF calls only itself.
const lookalikes = (() => {
  let made;
  return () => {
    if (made) return made;
    const dir = support.scratchDir('alike');
    const call = (name) => `           CALL '${name}'.`;
    fs.writeFileSync(path.join(dir, 'CTLMAIN.CBL'), Buffer.from(['       PROCEDURE DIVISION.',
      call('A\x01B'), call('A\x02B'), call('PayDate'), call('PAYDATE'), call('PAYDATE'), call('Y\xe9'),
      ''].join('\r\n'), 'latin1'));
    fs.writeFileSync(path.join(dir, 'CTLSELF.CBL'), ['       PROCEDURE DIVISION.', call('CTLSELF'), ''].join('\r\n'));
    const report = support.makeReport(dir, 'CTL*.CBL');
    made = {dir, report, page: support.makePage([report], path.join(dir, 'alike.html'))};
    return made;
  };
})();

test('a program called only by itself is an entry program, as quorvel-view entry says', async () => {
  const {report, page: file} = lookalikes();
  const expected = support.view(['entry', report]).split('\n').filter(Boolean);
  assert.deepEqual(expected, ['CTLMAIN', 'CTLSELF']);
  const {page, trouble} = await support.open(browser, file);
  assert.deepEqual(await page.$$eval('#entry button', (bs) => bs.map((b) => b.textContent)), expected);
  clean(trouble);
  await page.close();
});

test('calls into columns that differ only in letter case are one edge in one cell', async () => {
  const {dir, page: file} = lookalikes();
  // As a document with one call per marked cell would hold them.
  const out = pageWithData(file, (data) => {
    const i = data.calls.findIndex((c) => c.callee === 'PAYDATE');
    data.calls.splice(i, 1, {caller: 'CTLMAIN', callee: 'PAYDATE', count: 2, atLeast: false, line: 5},
                      {caller: 'CTLMAIN', callee: 'PayDate', count: 1, atLeast: false, line: 4});
  }, path.join(dir, 'cells.html'));
  for (const f of [file, out]) {
    const {page, trouble} = await support.open(browser, f);
    const c = await cell(page, 'CTLMAIN', 'PAYDATE');
    assert.equal(c.title, 'CTLMAIN calls PAYDATE 3 times, first at line 4', f);
    // The cells after it stay in their columns.
    assert.equal((await cell(page, 'CTLMAIN', 'Y\u00e9')).title, 'CTLMAIN calls Y\u00e9 1 time, first at line 7');
    assert.equal(await page.$$eval('#matrix tbody tr:first-child td.call', (tds) => tds.length), 4);
    assert.equal(await page.textContent('#counts [data-count="edges"] dd'), '5');
    assert.equal(await page.textContent('#counts [data-count="calls"] dd'), '7');
    clean(trouble);
    await page.close();
  }
  // Two cells of 5 are 10 or more.
  const ten = pageWithData(file, (data) => {
    const i = data.calls.findIndex((c) => c.callee === 'PAYDATE');
    data.calls.splice(i, 1, {caller: 'CTLMAIN', callee: 'PAYDATE', count: 5, atLeast: false, line: 5},
                      {caller: 'CTLMAIN', callee: 'PayDate', count: 5, atLeast: false, line: 4});
  }, path.join(dir, 'ten.html'));
  const {page, trouble} = await support.open(browser, ten);
  const c = await cell(page, 'CTLMAIN', 'PAYDATE');
  assert.deepEqual([c.text, c.title], ['10+', 'CTLMAIN calls PAYDATE 10 or more times, first at line 4']);
  clean(trouble);
  await page.close();
});

test('graph nodes of names that differ only in a control byte, or hold Latin-1, select apart', async (t) => {
  if (!support.onPath('dot')) return t.skip('Graphviz dot is not installed');
  const {page, trouble} = await support.open(browser, lookalikes().page);
  for (const [label, name] of [['A\\x01B', 'A\x01B'], ['A\\x02B', 'A\x02B'], ['Y\u00e9', 'Y\u00e9']]) {
    const node = page.locator('#graph-box g.pick', {has: page.locator('text', {hasText: new RegExp(`^${label.replace(/\\/g, '\\\\')}$`)})});
    assert.equal(await node.count(), 1, label);
    await node.locator('text').first().click();
    await page.waitForFunction((n) => location.hash === '#' + encodeURIComponent(n), name);
    // Shown escaped, as the text outputs and the graph show it.
    assert.equal(await page.textContent('#panel h2.selected'), label);
  }
  clean(trouble);
  await page.close();
});

test('the graph keeps only what Graphviz draws: no animation, link or handler', async () => {
  const {dir, page: file} = lookalikes();
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="80pt" height="40pt" viewBox="0 0 80 40">' +
      '<g id="graph0" class="graph"><a xlink:href="javascript:alert(1)"><text x="1" y="1">link</text></a>' +
      '<set attributeName="href" to="javascript:alert(4)"/><animate attributeName="href" values="javascript:alert(5)"/>' +
      '<g id="node1" class="node" onclick="alert(6)"><title>n0</title>' +
      '<polygon fill="none" stroke="black" points="0,0 10,0 10,10" style="fill:red"/>' +
      '<text x="5" y="5" font-size="14.00" onmouseover="alert(7)">A</text></g></g></svg>';
  const out = pageWithData(file, (data) => {
    data.page.svg = svg;
  }, path.join(dir, 'svg.html'));
  const {page, trouble} = await support.open(browser, out);
  const kept = await page.evaluate(() => {
    const box = document.getElementById('graph-box');
    return {
      elements: [...box.querySelectorAll('svg, svg *')].map((e) => e.localName),
      attributes: [...box.querySelectorAll('svg, svg *')].flatMap((e) => [...e.attributes].map((a) => a.name)),
      picked: [...box.querySelectorAll('g.pick')].map((g) => g.dataset.node !== undefined),
    };
  });
  assert.deepEqual(kept.elements, ['svg', 'g', 'g', 'title', 'polygon', 'text']);
  assert.deepEqual([...new Set(kept.attributes)].sort(),
                   ['class', 'data-node', 'fill', 'font-size', 'height', 'id', 'points', 'stroke', 'viewBox', 'width', 'x', 'y']);
  assert.deepEqual(kept.picked, [true]);
  await page.click('#graph-box g.pick text');
  // Where the page's policy names its script by hash, the browser reports each handler it met
  // while parsing the drawing as blocked: nothing ran, which the dialogs would show.
  trouble.errors = trouble.errors.filter((e) => !/^Executing inline event handler violates .* has been blocked\.$/.test(e));
  clean(trouble);
  await page.close();
});

// ---- A system read from its COBOL sources ----------------------------------------------------

// MAINP reaches SUBP by a CALL and an XCTL, DYNP through a data item given its name by a MOVE,
// XCP by XCTL, a system routine, and a data item given no name at all; SUBP links to XCP
// eleven times. The page is made from the folder above sys/, so paths read sys/....
const sources = (() => {
  let made;
  return () => {
    if (made) return made;
    const root = support.scratchDir('sources');
    const dir = path.join(root, 'sys');
    const program = (name, body, data = []) => [
      'IDENTIFICATION DIVISION.', `PROGRAM-ID. ${name}.`, 'DATA DIVISION.', 'WORKING-STORAGE SECTION.',
      ...data, 'PROCEDURE DIVISION.', ...body, '    GOBACK.'];
    support.writeSources(dir, {
      'MAINP.cbl': program('MAINP', [
        "    CALL 'SUBP'.",                                    // line 9
        "    MOVE 'DYNP' TO WS-PGM.",                          // 10
        '    CALL WS-PGM.',                                    // 11
        "    EXEC CICS XCTL PROGRAM('XCP') END-EXEC.",         // 12
        "    CALL 'CBL_TOUPPER' USING WS-TEXT BY VALUE 20.",   // 13
        '    CALL WS-UNKNOWN.',                                // 14
        "    EXEC CICS XCTL PROGRAM('SUBP') END-EXEC.",        // 15
      ], ['01 WS-PGM      PIC X(8).', '01 WS-UNKNOWN  PIC X(8).', '01 WS-TEXT     PIC X(20).']),
      'SUBP.cbl': program('SUBP', Array(11).fill("    EXEC CICS LINK PROGRAM('XCP') END-EXEC.")),
      'DYNP.cbl': program('DYNP', []),
    });
    const page = support.makePage(['sys'], path.join(root, 'sources.html'), [], {cwd: root});
    made = {root, page};
    return made;
  };
})();

const listed = (page, selector) => page.$$eval(selector, (lis) => lis.map((li) => li.textContent));

test('a page of sources marks each cell with its kinds of call and explains them', async () => {
  const {root, page: file} = sources();
  const {page, trouble} = await support.open(browser, file);
  const cells = [
    // program, module, count, mark, kinds, tooltip
    ['MAINP', 'SUBP', '2', 'X', 'call xctl',
     'MAINP calls SUBP 2 times, first at line 9\nCALL 1 time, first at line 9\nEXEC CICS XCTL 1 time, first at line 15'],
    ['MAINP', 'DYNP', '1', 'd', 'dynamic',
     'MAINP calls DYNP 1 time, first at line 11\ndynamic CALL, resolved via WS-PGM (line 10)'],
    ['MAINP', 'XCP', '1', 'X', 'xctl', 'MAINP calls XCP 1 time, first at line 12\nEXEC CICS XCTL'],
    ['MAINP', 'CBL_TOUPPER', '1', 's', 'system',
     'MAINP calls CBL_TOUPPER 1 time, first at line 13\nCALL of a system routine'],
    ['MAINP', 'WS-UNKNOWN', '1', 'd', 'dynamic',
     'MAINP calls WS-UNKNOWN 1 time, first at line 14\ndynamic CALL, via WS-UNKNOWN (target not known)'],
    // A source counts every statement: 11, not the 10 or more of a report.
    ['SUBP', 'XCP', '11', 'L', 'link', 'SUBP calls XCP 11 times, first at line 6\nEXEC CICS LINK'],
  ];
  for (const [from, to, count, mark, kinds, title] of cells) {
    const c = await cell(page, from, to);
    assert.deepEqual({count: c.count, mark: c.mark, kinds: c.kinds, title: c.title},
                     {count, mark, kinds, title}, `${from} -> ${to}`);
    for (const kind of kinds.split(' ')) assert.ok(c.classes.split(' ').includes(`k-${kind}`), `${from} -> ${to}`);
    // The link opens the first statement's file, which is the caller's.
    assert.equal(c.href, 'file://' + path.join(root, 'sys', `${from}.cbl`));
  }
  // Each column by what its name is; all but the programs are unresolved.
  const heads = await page.$$eval('#matrix thead th.col', (ths) => ths.map((th) => [th.textContent, th.className]));
  assert.deepEqual(heads, [['CBL_TOUPPER', 'col unresolved k-system'], ['DYNP', 'col k-program'],
                           ['SUBP', 'col k-program'], ['WS-UNKNOWN', 'col unresolved k-data'],
                           ['XCP', 'col unresolved k-module']]);
  // Each mark the cells use is in the legend, and so is each kind of column.
  const legend = await page.$$eval('#legend .legend-item', (items) => items.map((i) => [
    i.dataset.kind, i.querySelector('.mark') ? i.querySelector('.mark').textContent : '',
    i.querySelector('.swatch') ? i.querySelector('.swatch').className : '']));
  assert.deepEqual(legend, [
    ['module', '', 'swatch k-module'], ['system', '', 'swatch k-system'], ['data', '', 'swatch k-data'],
    ['call', '', ''], ['dynamic', 'd', ''], ['link', 'L', ''], ['xctl', 'X', ''], ['system', 's', ''],
    ['function', 'f', '']]);
  assert.match(await page.textContent('#legend'), /EXEC CICS XCTL/);
  // The counts are quorvel-view summary's: an edge per caller, callee and kind.
  const summary = support.view(['summary', 'sys'], {cwd: root});
  const counted = (label) => Number(new RegExp(`^${label}: (\\d+)`, 'm').exec(summary)[1]);
  const counts = await page.$$eval('#counts [data-count]', (ds) => Object.fromEntries(
      ds.map((d) => [d.dataset.count, Number(d.querySelector('dd').textContent)])));
  assert.deepEqual(counts, {'sources': 3, 'programs': 3, 'modules': 5, 'calls': counted('calls'),
                            'edges': counted('edges'), 'unresolved': 3, 'entry programs': 1, 'cycles': 0});
  assert.deepEqual([counts.calls, counts.edges], [17, 7]);
  assert.equal(await page.isVisible('#reports'), false, 'no report to list');
  await support.screenshot(page, 'sources.png');
  clean(trouble);
  await page.close();
});

test('the unresolved names are listed by group, as quorvel-view unresolved groups them', async () => {
  const {root, page: file} = sources();
  const {page, trouble} = await support.open(browser, file);
  const groups = () => page.$$eval('#unresolved li.group', (lis) => lis.map((li) => [
    li.dataset.group, li.querySelector('.group-head').textContent,
    [...li.querySelectorAll('button')].map((b) => b.textContent)]));
  assert.deepEqual(await groups(), [
    ['programs', 'Missing programs (no source in the inputs) (1)', ['XCP']],
    ['system', 'System routines and utilities (1)', ['CBL_TOUPPER']],
    ['data', 'Data names that matched nothing (1)', ['WS-UNKNOWN']],
  ]);
  assert.equal(await page.textContent('#unresolved-n'), '(3)');
  // The same names and groups as the command's.
  const text = support.view(['unresolved', 'sys'], {cwd: root});
  assert.deepEqual(text.split('\n').filter((l) => /^  \S/.test(l)).map((l) => l.trim()),
                   ['XCP', 'CBL_TOUPPER', 'WS-UNKNOWN']);
  // A filter keeps the groups of the names it shows, with their own count.
  await page.fill('#filter', 'CBL_');
  await filtered(page, 'CBL_');
  await page.waitForFunction(() => document.getElementById('unresolved-n').textContent === '(1 of 3)');
  assert.deepEqual(await groups(), [['system', 'System routines and utilities (1)', ['CBL_TOUPPER']]]);
  clean(trouble);
  await page.close();
});

test('the panel names each call\'s kinds and the data item that named its target', async () => {
  const {page: file} = sources();
  const {page, trouble} = await support.open(browser, file, '#MAINP');
  assert.equal(await page.textContent('#panel .source a'), 'sys/MAINP.cbl');
  assert.deepEqual(await listed(page, '#sel-callees li'), [
    'CBL_TOUPPER 1\u00d7, line 13 \u00b7 system CALL',
    'DYNP 1\u00d7, line 11 \u00b7 dynamic CALL resolved via WS-PGM (line 10)',
    'SUBP 2\u00d7, line 9 \u00b7 CALL 1\u00d7, line 9; XCTL 1\u00d7, line 15',
    'WS-UNKNOWN 1\u00d7, line 14 \u00b7 dynamic CALL via WS-UNKNOWN (target not known)',
    'XCP 1\u00d7, line 12 \u00b7 XCTL',
  ]);
  // The names are styled by kind there as in the matrix.
  assert.deepEqual(await page.$$eval('#sel-callees li button', (bs) => bs.map((b) => b.className)),
                   ['nm unresolved k-system', 'nm k-program', 'nm k-program', 'nm unresolved k-data',
                    'nm unresolved k-module']);
  await page.click('#sel-callees button:text-is("XCP")');
  await page.waitForFunction(() => location.hash === '#XCP');
  assert.equal(await page.textContent('#panel .kind'), 'unresolved module');
  assert.deepEqual(await listed(page, '#sel-callers li'),
                   ['MAINP 1\u00d7, line 12 \u00b7 XCTL', 'SUBP 11\u00d7, line 6 \u00b7 LINK']);
  assert.deepEqual(await impactNames(page), ['MAINP', 'SUBP']);
  for (const [name, kind] of [['WS-UNKNOWN', 'data item of a call whose target is not known'],
                              ['CBL_TOUPPER', 'system routine'], ['DYNP', 'program']]) {
    await page.evaluate((n) => { location.hash = n; }, name);
    await page.waitForFunction((n) => document.querySelector('#panel h2.selected')?.textContent === n, name);
    assert.equal(await page.textContent('#panel .kind'), kind, name);
  }
  clean(trouble);
  await page.close();
});

test('a possible call is marked in its cell, its tooltip, the panel and the legend; a resolved one in words', async () => {
  const {root, page: file} = sources();
  // As a pattern or another program's value will give them: MAINP's XCTL of XCP possible,
  // and of its two kinds of call of SUBP the XCTL; the MOVE before CALL WS-PGM resolves DYNP.
  const out = pageWithData(file, (data) => {
    for (const c of data.calls) {
      if (c.caller !== 'MAINP' || c.kind !== 'xctl') continue;
      c.certainty = 'possible';
      for (const s of c.sites) s.certainty = 'possible';
    }
  }, path.join(root, 'possible.html'));
  const {page, trouble} = await support.open(browser, out);
  const certaintyOf = (from, to) => page.evaluate(([p, m]) => {
    const table = document.getElementById('matrix');
    const col = [...table.tHead.rows[0].cells].find((c) => c.textContent === m).dataset.col;
    const row = [...table.tBodies[0].rows].find((r) => r.cells[0].textContent === p);
    const td = row.querySelector(`td[data-col="${col}"]`);
    const mark = td.querySelector('.certainty');
    return [td.dataset.certainty, mark ? mark.textContent : ''];
  }, [from, to]);
  const cells = [
    // program, module, certainty, its mark, tooltip
    ['MAINP', 'XCP', 'possible', '?', 'MAINP calls XCP 1 time, first at line 12\nEXEC CICS XCTL, possible'],
    // An edge is as sure as its surest statement: the CALL of SUBP is exact.
    ['MAINP', 'SUBP', 'exact', '', 'MAINP calls SUBP 2 times, first at line 9\nCALL 1 time, first at line 9\n' +
     'EXEC CICS XCTL 1 time, first at line 15, possible'],
    ['MAINP', 'DYNP', 'resolved', '', 'MAINP calls DYNP 1 time, first at line 11\n' +
     'dynamic CALL, resolved via WS-PGM (line 10)'],
    ['SUBP', 'XCP', 'exact', '', 'SUBP calls XCP 11 times, first at line 6\nEXEC CICS LINK'],
  ];
  for (const [from, to, certainty, mark, title] of cells) {
    const c = await cell(page, from, to);
    assert.deepEqual([...await certaintyOf(from, to), c.title], [certainty, mark, title], `${from} -> ${to}`);
    // Only a call that is not exact has a class for it.
    assert.deepEqual(c.classes.split(' ').filter((k) => k.startsWith('c-')),
                     certainty === 'exact' ? [] : [`c-${certainty}`], `${from} -> ${to}`);
    // The mark of the kinds keeps its place: the "?" is one of its own.
    assert.equal(c.count, to === 'XCP' && from === 'SUBP' ? '11' : to === 'SUBP' ? '2' : '1');
  }
  assert.equal(await page.$eval('#matrix td.c-possible .count', (c) => getComputedStyle(c).fontStyle), 'italic');
  // The legend says what the "?" means, on its first line too.
  assert.match(await page.textContent('#legend .legend-line'), /\? possible/);
  assert.deepEqual(await page.$$eval('#legend .legend-item[data-kind="possible"]', (is) => is.map((i) => i.textContent)),
                   ['? possible: a pattern or another program\'s value gives it']);
  await page.evaluate(() => { location.hash = 'MAINP'; });
  await page.waitForFunction(() => document.querySelector('#panel h2.selected')?.textContent === 'MAINP');
  assert.deepEqual(await listed(page, '#sel-callees li'), [
    'CBL_TOUPPER 1\u00d7, line 13 \u00b7 system CALL',
    'DYNP 1\u00d7, line 11 \u00b7 dynamic CALL resolved via WS-PGM (line 10)',
    'SUBP 2\u00d7, line 9 \u00b7 CALL 1\u00d7, line 9; XCTL 1\u00d7, line 15 possible',
    'WS-UNKNOWN 1\u00d7, line 14 \u00b7 dynamic CALL via WS-UNKNOWN (target not known)',
    'XCP 1\u00d7, line 12 \u00b7 XCTL possible',
  ]);
  assert.deepEqual(await page.$$eval('#sel-callees .certainty', (ss) => ss.map((s) => s.className)),
                   ['certainty c-resolved', 'certainty c-possible', 'certainty c-possible']);
  // The drawing of the neighbourhood dots the possible XCTLs of SUBP and XCP, and only them.
  const dotted = await page.$$eval('#hood .line', (ls) => ls.filter((l) => getComputedStyle(l).strokeDasharray === '1px, 3px')
      .map((l) => `${l.closest('.edge').querySelector('title').textContent.split(' ')[2]} ${l.getAttribute('class')}`));
  assert.deepEqual(dotted, ['SUBP line k-xctl c-possible', 'XCP line k-xctl c-possible']);
  await support.screenshot(page, 'certainty.png');
  clean(trouble);
  await page.close();
});

test('entries of one pair are one cell: each kind kept, counts added as a source counts', async () => {
  const {root, page: file} = sources();
  // As a document could hold them: MAINP's XCTL of SUBP in two spellings, its CALL in two
  // parts of 6, which a source counts as 12 where a report would say 10 or more.
  const out = pageWithData(file, (data) => {
    const at = (callee, kind) => data.calls.findIndex((c) => c.callee === callee && c.kind === kind);
    const xctl = data.calls[at('SUBP', 'xctl')];
    data.calls.push({...xctl, callee: 'subp', line: 3, sites: [{file: 'sys/MAINP.cbl', line: 3}]});
    const call = data.calls[at('SUBP', 'call')];
    call.count = 6;
    data.calls.push({...call, callee: 'Subp'});
  }, path.join(root, 'merged.html'));
  const {page, trouble} = await support.open(browser, out);
  const c = await cell(page, 'MAINP', 'SUBP');
  assert.deepEqual({count: c.count, mark: c.mark, kinds: c.kinds}, {count: '14', mark: 'X', kinds: 'call xctl'});
  assert.equal(c.title, 'MAINP calls SUBP 14 times, first at line 3\n' +
               'CALL 12 times, first at line 9\nEXEC CICS XCTL 2 times, first at line 3');
  assert.equal(await page.$$eval('#matrix thead th.col', (ths) => ths.length), 5);
  assert.equal(await page.textContent('#counts [data-count="edges"] dd'), '7');
  await page.click('#matrix tbody th button:text-is("SUBP")');
  await page.waitForSelector('#panel h2.selected');
  assert.deepEqual(await listed(page, '#sel-callers li'),
                   ['MAINP 14\u00d7, line 3 \u00b7 CALL 12\u00d7, line 9; XCTL 2\u00d7, line 3']);
  clean(trouble);
  await page.close();
});

test('a data item named as a program is a column, a graph node and a selection of its own', async () => {
  const root = support.scratchDir('data-name');
  support.writeSources(path.join(root, 'sys'), {
    'A.cbl': ['IDENTIFICATION DIVISION.', 'PROGRAM-ID. A.', 'DATA DIVISION.', 'WORKING-STORAGE SECTION.',
              '01 B PIC X(8).', 'PROCEDURE DIVISION.', '    CALL B.', "    CALL 'B'.", '    GOBACK.'],
    'B.cbl': ['IDENTIFICATION DIVISION.', 'PROGRAM-ID. B.', 'PROCEDURE DIVISION.', '    GOBACK.'],
  });
  const file = support.makePage(['sys'], path.join(root, 'b.html'), [], {cwd: root});
  const {page, trouble} = await support.open(browser, file);
  assert.deepEqual(await page.$$eval('#matrix thead th.col', (ths) => ths.map((th) => [th.textContent, th.className])),
                   [['B', 'col k-program'], ['B', 'col unresolved k-data']]);
  const kinds = await page.$$eval('#matrix tbody tr:first-child td.call', (tds) => tds.map((td) => td.dataset.kinds));
  assert.deepEqual(kinds, ['call', 'dynamic']);
  // Each column's name selects its own node, and its fragment names it: #B the program,
  // #data:B the data item.
  for (const [i, kind, hash] of [[2, 'data item of a call whose target is not known', '#data:B'],
                                 [1, 'program', '#B']]) {
    await page.click(`#matrix thead th.col:nth-child(${i + 1}) button`);
    await page.waitForFunction((k) => document.querySelector('#panel .kind')?.textContent === k, kind);
    assert.equal(await page.evaluate(() => location.hash), hash);
  }
  assert.deepEqual(await listed(page, '#sel-callers li'), ['A 1\u00d7, line 8 \u00b7 CALL']);
  await page.click('#matrix thead th.col:nth-child(3) button');
  await page.waitForFunction(() => document.querySelector('#panel .kind')?.textContent.startsWith('data'));
  assert.deepEqual(await listed(page, '#sel-callers li'),
                   ['A 1\u00d7, line 7 \u00b7 dynamic CALL via B (target not known)']);
  // A fragment names the program, or with its kind the data item.
  for (const [hash, kind] of [['#B', 'program'], ['#data:B', 'data item of a call whose target is not known']]) {
    const restored = await support.open(browser, file, hash);
    assert.equal(await restored.page.textContent('#panel .kind'), kind, hash);
    clean(restored.trouble);
    await restored.page.close();
  }
  if (support.onPath('dot')) {
    const nodes = page.locator('#graph-box g.pick', {has: page.locator('text', {hasText: /^B$/})});
    assert.equal(await nodes.count(), 2);
    for (const kind of ['data item of a call whose target is not known', 'program']) {
      const node = nodes.nth(kind === 'program' ? 1 : 0);
      await node.locator('text').first().click();
      await page.waitForFunction((k) => document.querySelector('#panel .kind')?.textContent === k, kind);
    }
  }
  clean(trouble);
  await page.close();
});

// ---- Jobs, procedures and transactions -------------------------------------------------------

// The job BATCH runs the program BATCH, as CBEXPORT runs CBEXPORT; the job NIGHTLY runs BATCH
// and the in-stream procedure NIGHTLY, a job and a procedure of one name, whose steps run SUBR
// and the utility IEFBR14. The CSD defines MN00, which starts MENU, and DT00, which starts
// DETAIL; each program returns to its own transaction, MENU through a data item, and DETAIL
// starts RP00, which no input defines. MENU XCTLs DETAIL.
const starts = (() => {
  let made;
  return () => {
    if (made) return made;
    const root = support.scratchDir('starts');
    const dir = path.join(root, 'sys');
    const program = (name, body, data = []) => [
      'IDENTIFICATION DIVISION.', `PROGRAM-ID. ${name}.`, 'DATA DIVISION.', 'WORKING-STORAGE SECTION.',
      ...data, 'PROCEDURE DIVISION.', ...body, '    GOBACK.'];
    support.writeSources(dir, {
      'MENU.cbl': program('MENU', [
        "    EXEC CICS XCTL PROGRAM('DETAIL') END-EXEC.",       // line 7
        '    EXEC CICS RETURN TRANSID(WS-TRANID) END-EXEC.',    // 8
      ], ["01 WS-TRANID PIC X(4) VALUE 'MN00'."]),             // 5
      'DETAIL.cbl': program('DETAIL', [
        "    EXEC CICS START TRANSID('RP00') END-EXEC.",       // 6
        "    EXEC CICS RETURN TRANSID('DT00') END-EXEC.",      // 7
      ]),
      'BATCH.cbl': program('BATCH', ["    CALL 'SUBR'."]),
      'SUBR.cbl': program('SUBR', []),
    });
    const write = (name, lines) => fs.writeFileSync(path.join(dir, name), lines.join('\n') + '\n');
    write('BATCH.jcl', ["//BATCH    JOB (ACCT),'RUNS BATCH'", '//STEP1    EXEC PGM=BATCH']);
    write('NIGHTLY.jcl', ["//NIGHTLY  JOB (ACCT),'NIGHTLY RUN'", '//NIGHTLY  PROC', '//RUN      EXEC PGM=SUBR',
                          '//TIDY     EXEC PGM=IEFBR14', '//         PEND', '//FIRST    EXEC PGM=BATCH',
                          '//SECOND   EXEC NIGHTLY']);
    write('ONLINE.csd', [' DEFINE TRANSACTION(MN00) GROUP(ONLINE) PROGRAM(MENU)',
                         ' DEFINE TRANSACTION(DT00) GROUP(ONLINE)', '        PROGRAM(DETAIL)']);
    const page = support.makePage(['sys'], path.join(root, 'starts.html'), [], {cwd: root});
    made = {root, page};
    return made;
  };
})();

// The rows as drawn, each as its kind's tag and its name ("job BATCH", "BATCH").
const taggedRows = (page) => page.$$eval('#matrix tbody th', (ths) => ths.map(
    (th) => (th.dataset.tag ? `${th.dataset.tag} ` : '') + th.querySelector('button').textContent));

// The cell of the row `row` (as taggedRows names it) under the column `module`.
function taggedCell(page, row, module) {
  return page.evaluate(([r, m]) => {
    const table = document.getElementById('matrix');
    const col = [...table.tHead.rows[0].cells].find((c) => c.textContent === m).dataset.col;
    const tr = [...table.tBodies[0].rows].find((t) => {
      const th = t.cells[0];
      return (th.dataset.tag ? `${th.dataset.tag} ` : '') + th.querySelector('button').textContent === r;
    });
    const td = tr.querySelector(`td[data-col="${col}"]`);
    if (!td) return {count: '', mark: '', kinds: '', title: '', href: null};
    const mark = td.querySelector('.mark');
    const a = td.querySelector('a');
    return {count: td.querySelector('.count').textContent, mark: mark ? mark.textContent : '',
            kinds: td.dataset.kinds, title: td.title, href: a ? a.href : null};
  }, [row, module]);
}

// Unfolds every folded row of the matrix, one click each.
async function unfoldAll(page) {
  while (await page.$('#matrix button[data-fold]')) {
    const before = await page.$$eval('#matrix button[data-fold]', (bs) => bs.length);
    await page.click('#matrix button[data-fold]');
    await page.waitForFunction((n) => document.querySelectorAll('#matrix button[data-fold]').length < n, before);
  }
}

test('jobs, procedures and transactions are rows; a job and a program of one name are two nodes', async () => {
  const {root, page: file} = starts();
  const {page, trouble} = await support.open(browser, file);
  // At first the jobs and the transactions are one row each, whose cells count their members.
  assert.deepEqual(await taggedRows(page), ['BATCH', 'DETAIL', 'MENU', 'SUBR', '\u25b8 2 jobs', 'proc NIGHTLY',
                                            '\u25b8 3 transactions']);
  const folded = await taggedCell(page, '\u25b8 2 jobs', 'BATCH');
  assert.deepEqual({count: folded.count, mark: folded.mark, kinds: folded.kinds, title: folded.title},
                   {count: '2', mark: 'E', kinds: 'step', title: '2 of the 2 jobs run BATCH: BATCH, NIGHTLY\n' +
                    'Click the row\'s name to see them one by one.'});
  await unfoldAll(page);
  // The programs, then each other kind in its band; the procedure and the transactions that
  // something calls are columns too.
  assert.deepEqual(await taggedRows(page), ['BATCH', 'DETAIL', 'MENU', 'SUBR', 'job BATCH', 'job NIGHTLY',
                                            'proc NIGHTLY', 'tran DT00', 'tran MN00', 'tran RP00']);
  const heads = await page.$$eval('#matrix thead th.col', (ths) => ths.map((th) => [th.textContent, th.className]));
  assert.deepEqual(heads, [
    ['BATCH', 'col k-program'], ['DETAIL', 'col k-program'], ['IEFBR14', 'col unresolved k-system'],
    ['MENU', 'col k-program'], ['SUBR', 'col k-program'], ['NIGHTLY', 'col k-procedure'],
    ['DT00', 'col k-transaction'], ['MN00', 'col k-transaction'], ['RP00', 'col k-transaction unresolved']]);
  const cells = [
    // row, column, count, mark, kinds, tooltip
    ['job BATCH', 'BATCH', '1', 'E', 'step', 'job BATCH runs BATCH 1 time, first at line 2\n' +
     'JCL step (EXEC PGM=) in step STEP1'],
    // The program BATCH does not call itself: the job's step is not its call.
    ['BATCH', 'BATCH', '', '', '', ''],
    ['job NIGHTLY', 'NIGHTLY', '1', 'P', 'procedure', 'job NIGHTLY runs procedure NIGHTLY 1 time, first at ' +
     'line 7\nJCL step of a procedure (EXEC PROC=) in step SECOND'],
    ['proc NIGHTLY', 'NIGHTLY', '', '', '', ''],
    ['proc NIGHTLY', 'SUBR', '1', 'E', 'step', 'procedure NIGHTLY runs SUBR 1 time, first at line 3\n' +
     'JCL step (EXEC PGM=) in step RUN'],
    ['tran MN00', 'MENU', '1', 'T', 'transaction', 'transaction MN00 starts MENU 1 time, first at line 1\n' +
     'CICS transaction (DEFINE TRANSACTION)'],
    ['MENU', 'MN00', '1', 'R', 'return', 'MENU returns to transaction MN00 1 time, first at line 8\n' +
     'EXEC CICS RETURN TRANSID, resolved via WS-TRANID (line 5)\nits own transaction, which starts MENU'],
    ['DETAIL', 'RP00', '1', 'S', 'start', 'DETAIL starts transaction RP00 1 time, first at line 6\n' +
     'EXEC CICS START TRANSID'],
  ];
  for (const [row, col, count, mark, kinds, title] of cells) {
    const c = await taggedCell(page, row, col);
    assert.deepEqual({count: c.count, mark: c.mark, kinds: c.kinds, title: c.title}, {count, mark, kinds, title},
                     `${row} -> ${col}`);
  }
  // The counts are quorvel-view summary's: nothing merged, nothing counted twice.
  const summary = support.view(['summary', 'sys'], {cwd: root});
  const counted = Object.fromEntries([...summary.matchAll(/^([A-Za-z ]+): (\d+)/gm)].map((m) => [m[1], Number(m[2])]));
  counted.unresolved = Number(/^modules: .*, (\d+) unresolved\)/m.exec(summary)[1]);
  const counts = await page.$$eval('#counts [data-count]', (ds) => Object.fromEntries(
      ds.map((d) => [d.dataset.count, Number(d.querySelector('dd').textContent)])));
  assert.deepEqual(Object.keys(counts), ['sources', 'JCL members', 'CSD files', 'programs', 'jobs', 'procedures',
                                         'transactions', 'modules', 'calls', 'edges', 'unresolved', 'entry points',
                                         'cycles']);
  for (const [label, value] of Object.entries(counts)) assert.equal(value, counted[label], label);
  assert.deepEqual([counts.jobs, counts.procedures, counts.transactions, counts.edges], [2, 1, 2, 12]);
  assert.equal(await page.textContent('#shown'),
               '4 of 4 programs, 2 of 2 jobs, 1 of 1 procedure, 3 of 3 transactions, 9 of 9 columns');
  // The entry points with their kinds, as quorvel-view entry names them; the programs that
  // return to their own transactions are no cycle.
  assert.equal(await page.textContent('#entry-title'), 'Entry points');
  assert.deepEqual(await listed(page, '#entry li'), names(['entry', 'sys'], {cwd: root}));
  assert.deepEqual(await listed(page, '#entry li'), ['job BATCH', 'transaction DT00', 'transaction MN00',
                                                     'job NIGHTLY']);
  assert.equal(support.view(['cycles', 'sys'], {cwd: root}), '');
  assert.equal(await page.textContent('#cycles-n'), '(0)');
  // The legend names every kind of row and each new mark.
  const legend = await page.$$eval('#legend .legend-item', (items) => items.map((i) => [
    i.dataset.kind, i.querySelector('.mark, .tag') ? i.querySelector('.mark, .tag').textContent : '']));
  for (const item of [['job', 'job'], ['procedure', 'proc'], ['transaction', 'tran'], ['step', 'E'],
                      ['procedure', 'P'], ['transaction', 'T'], ['return', 'R'], ['start', 'S']]) {
    assert.ok(legend.some((l) => l[0] === item[0] && l[1] === item[1]), JSON.stringify(item));
  }
  // The filter keeps what the matched rows call and what calls the matched columns.
  await page.fill('#filter', 'nightly');
  await filtered(page, 'nightly');
  assert.deepEqual(await taggedRows(page), ['job NIGHTLY', 'proc NIGHTLY']);
  assert.deepEqual(await columnNames(page), ['BATCH', 'IEFBR14', 'SUBR', 'NIGHTLY']);
  assert.equal(await page.textContent('#shown'), '0 of 4 programs, 1 of 2 jobs, 1 of 1 procedure, 0 of 3 ' +
               'transactions, 4 of 9 columns shown: 2 rows and 1 column hold "nightly", with the columns they call ' +
               'and the rows that call them');
  await page.waitForFunction(() => document.getElementById('entry-n').textContent === '(1 of 4)');
  await support.screenshot(page, 'starts.png');
  // The graph's two BATCH nodes select apart.
  if (support.onPath('dot')) {
    const nodes = page.locator('#graph-box g.pick', {has: page.locator('text', {hasText: /^BATCH$/})});
    assert.equal(await nodes.count(), 2);
    const hashes = [];
    for (let i = 0; i < 2; i++) {
      await nodes.nth(i).locator('text').first().click();
      hashes.push(await page.evaluate(() => location.hash));
    }
    assert.deepEqual(hashes.sort(), ['#BATCH', '#job:BATCH']);
  }
  clean(trouble);
  await page.close();
});

test('the panel and the drawing of a job, a procedure, and a program that returns to its own transaction', async () => {
  const {root, page: file} = starts();
  const {page, trouble} = await support.open(browser, file, '#job:NIGHTLY');
  assert.equal(await page.textContent('#panel h2.selected'), 'NIGHTLY');
  assert.equal(await page.textContent('#panel .kind'), 'job');
  assert.equal(await page.textContent('#panel .source'), 'source sys/NIGHTLY.jcl, line 1');
  assert.deepEqual(await listed(page, '#sel-callees li'), ['BATCH 1\u00d7, line 6 \u00b7 step FIRST',
    'procedure NIGHTLY 1\u00d7, line 7 \u00b7 procedure in step SECOND']);
  assert.deepEqual((await hood(page)).columns, [['job NIGHTLY*'], ['BATCH', 'procedure NIGHTLY']]);
  assert.deepEqual((await hood(page)).edges.map((e) => e.lines), ['line k-step', 'line k-procedure']);
  await depth(page, '2');
  assert.deepEqual((await hood(page)).columns, [['job NIGHTLY*'], ['BATCH', 'procedure NIGHTLY'],
                                                ['SUBR', 'IEFBR14']]);
  // The procedure of the job's name is a node of its own.
  await page.locator('#hood .node:not(.centre) text', {hasText: /^procedure NIGHTLY$/}).click();
  await page.waitForFunction(() => location.hash === '#procedure:NIGHTLY');
  assert.equal(await page.textContent('#panel .kind'), 'procedure');
  assert.deepEqual(await listed(page, '#sel-callers li'),
                   ['job NIGHTLY 1\u00d7, line 7 \u00b7 procedure in step SECOND']);
  // SUBR's impact set reaches both jobs, the procedure, and the program of a job's name.
  await page.click('#sel-callees button:text-is("SUBR")');
  await page.waitForFunction(() => location.hash === '#SUBR');
  assert.deepEqual(await impactNames(page), names(['callers', '--all', '--flat', 'SUBR', 'sys'], {cwd: root}));
  assert.deepEqual(await listed(page, '#sel-impact li'),
                   ['BATCH', 'job BATCH', 'job NIGHTLY', 'procedure NIGHTLY']);
  // MENU returns to MN00, which starts it: drawn on both sides, and said to be its own.
  await page.evaluate(() => { location.hash = 'MENU'; });
  await page.waitForFunction(() => document.querySelector('#panel h2.selected')?.textContent === 'MENU');
  await depth(page, '1');
  assert.deepEqual((await hood(page)).columns, [['transaction MN00'], ['MENU*'], ['DETAIL', 'transaction MN00']]);
  assert.deepEqual(await listed(page, '#sel-callees li'), [
    'DETAIL 1\u00d7, line 7 \u00b7 XCTL',
    'transaction MN00 1\u00d7, line 8 \u00b7 RETURN resolved via WS-TRANID (line 5) (its own transaction, which starts MENU)']);
  assert.deepEqual(await page.locator('#hood .node text', {hasText: /^transaction MN00$/}).evaluateAll(
      (ts) => ts.map((t) => t.parentElement.getAttribute('class'))), ['node k-transaction', 'node k-transaction']);
  // A transaction that no input defines says so.
  await page.click('#matrix thead th.col button:text-is("RP00")');
  await page.waitForFunction(() => location.hash === '#transaction:RP00');
  assert.equal(await page.textContent('#panel .kind'), 'transaction that no input defines');
  assert.equal(await page.textContent('#panel .source'), 'defined in no input');
  await support.screenshot(page.locator('#panel'), 'starts-panel.png');
  clean(trouble);
  await page.close();
});

test('a job links to its JCL, a line of it from each cell, where the page knows the file', async () => {
  const {root, page: file} = starts();
  // page.graphNodePaths, parallel to page.graphNodes, holds the absolute path of each source.
  const out = pageWithData(file, (data) => {
    data.page.linkTemplate = 'vscode://file/{path}:{line}';
    data.page.graphNodePaths = data.page.graphNodes.map((name, i) =>
      (name === 'NIGHTLY' && data.page.graphNodeKinds[i] === 'job' ? '/jobs/NIGHTLY.jcl' : null));
  }, path.join(root, 'job-paths.html'));
  const {page, trouble} = await support.open(browser, out, '#job:NIGHTLY');
  assert.equal(await page.textContent('#panel .source'), 'source sys/NIGHTLY.jcl, line 1');
  assert.equal(await page.getAttribute('#panel .source a', 'href'), 'vscode://file/jobs/NIGHTLY.jcl:1');
  await unfoldAll(page);
  assert.equal((await taggedCell(page, 'job NIGHTLY', 'BATCH')).href, 'vscode://file/jobs/NIGHTLY.jcl:6');
  assert.equal((await taggedCell(page, 'job NIGHTLY', 'NIGHTLY')).href, 'vscode://file/jobs/NIGHTLY.jcl:7');
  // The procedure of the same name has no path: its cells are no links.
  assert.equal((await taggedCell(page, 'proc NIGHTLY', 'SUBR')).href, null);
  clean(trouble);
  await page.close();
});

test('every node has a fragment that opens it again, a program without a name too', async () => {
  const {root, page: file} = starts();
  // As a report could hold them: a program without a name, and one whose name holds a ":".
  const out = pageWithData(file, (data) => {
    const batch = data.programs.find((p) => p.name === 'BATCH');
    data.programs.push({...batch, name: ''}, {...batch, name: 'job:X'});
    data.calls.push({...data.calls.find((c) => c.caller === 'BATCH'), caller: ''});
  }, path.join(root, 'fragments.html'));
  const {page, trouble} = await support.open(browser, out);
  const row = (tag, name) => `#matrix tbody th${tag ? `[data-tag="${tag}"]` : ':not([data-tag])'} ` +
      `button:text-is("${name}")`;
  const nodes = [
    // what to click, the name and kind the panel shows, the fragment
    [row('', 'BATCH'), 'BATCH', 'program', '#BATCH'],
    [row('job', 'BATCH'), 'BATCH', 'job', '#job:BATCH'],
    [row('job', 'NIGHTLY'), 'NIGHTLY', 'job', '#job:NIGHTLY'],
    [row('proc', 'NIGHTLY'), 'NIGHTLY', 'procedure', '#procedure:NIGHTLY'],
    [row('tran', 'MN00'), 'MN00', 'transaction of group ONLINE', '#transaction:MN00'],
    ['#matrix thead th.col button:text-is("IEFBR14")', 'IEFBR14', 'system routine', '#IEFBR14'],
    [row('', '(no name)'), '(no name)', 'program', '#program:'],
    [row('', 'job:X'), 'job:X', 'program', '#job%3AX'],
  ];
  await unfoldAll(page);
  const shown = (p) => p.evaluate(() => [document.querySelector('#panel h2.selected')?.textContent,
                                         document.querySelector('#panel .kind')?.textContent]);
  for (const [selector, name, kind, hash] of nodes) {
    await page.click(selector);
    await page.waitForFunction((h) => location.hash === h, hash);
    assert.deepEqual(await shown(page), [name, kind], hash);
    // The program without a name is one to select like any other.
    if (hash === '#program:') {
      assert.deepEqual(await listed(page, '#sel-callees li'), ['SUBR 1\u00d7, line 6 \u00b7 CALL']);
    }
  }
  for (const [, name, kind, hash] of nodes) {
    const again = await support.open(browser, out, hash);
    assert.deepEqual(await shown(again.page), [name, kind], hash);
    clean(again.trouble);
    await again.page.close();
  }
  // A name alone opens a program or called name first, else a node of another kind; a
  // fragment with a kind looks only there.
  for (const [hash, expected] of [['#NIGHTLY', ['NIGHTLY', 'job']], ['#program:BATCH', ['BATCH', 'program']],
                                  ['#module:BATCH', ['BATCH', 'program']]]) {
    await page.evaluate((h) => { location.hash = h; }, hash);
    await page.waitForFunction(([h, n, k]) => location.hash === h &&
        document.querySelector('#panel .kind')?.textContent === k, [hash, ...expected]);
  }
  await page.evaluate(() => { location.hash = 'job:SUBR'; });
  await page.waitForFunction(() => document.querySelector('#panel .none')?.textContent ===
      'No job named SUBR in these inputs.');
  clean(trouble);
  await page.close();
});

// ---- What a maintainer sees first ----------------------------------------------------------

// A batch system of 95 jobs: JOB001 to JOB095 each run one of P01 to P10, which all call UTIL;
// DEAD, which calls DEADSUB, is run by no job.
const batch = (() => {
  let made;
  return () => {
    if (made) return made;
    const root = support.scratchDir('batch');
    const dir = path.join(root, 'sys');
    const program = (name, body) => ['IDENTIFICATION DIVISION.', `PROGRAM-ID. ${name}.`, 'PROCEDURE DIVISION.',
                                     ...body, '    GOBACK.'];
    const files = {'UTIL.cbl': program('UTIL', []), 'DEAD.cbl': program('DEAD', ["    CALL 'DEADSUB'."]),
                   'DEADSUB.cbl': program('DEADSUB', [])};
    for (let i = 1; i <= 10; i++) {
      const name = `P${String(i).padStart(2, '0')}`;
      files[`${name}.cbl`] = program(name, ["    CALL 'UTIL'."]);
    }
    support.writeSources(dir, files);
    for (let j = 1; j <= 95; j++) {
      const name = `JOB${String(j).padStart(3, '0')}`;
      fs.writeFileSync(path.join(dir, `${name}.jcl`), `//${name}   JOB (ACCT),'NIGHTLY'\n` +
                       `//STEP1    EXEC PGM=P${String(1 + (j % 10)).padStart(2, '0')}\n`);
    }
    const page = support.makePage(['sys'], path.join(root, 'batch.html'), ['--quiet'], {cwd: root});
    made = {root, page};
    return made;
  };
})();

test('before any click the panel shows the summary and the unreached programs; 95 jobs leave the programs in sight', async () => {
  const {root, page: file} = batch();
  const {page, trouble} = await support.open(browser, file);
  const unreached = names(['unreached', 'sys'], {cwd: root});
  assert.deepEqual(unreached, ['DEAD', 'DEADSUB']);
  // The summary, as quorvel-view summary gives it.
  const summary = support.view(['summary', 'sys'], {cwd: root});
  const entry = names(['entry', 'sys'], {cwd: root});
  assert.equal(await page.textContent('#panel h2'), 'Summary');
  assert.equal(await page.textContent('#sum-counts'),
               '13 programs, 95 jobs, 0 procedures, 12 called names (0 unresolved), 106 calls, 0 cycles.');
  for (const line of ['programs: 13', 'jobs: 95', 'procedures: 0', 'modules: 12 (12 resolved, 0 unresolved)',
                      'calls: 106', 'cycles: 0']) {
    assert.ok(summary.split('\n').includes(line), line);
  }
  assert.deepEqual(await listed(page, '#sum-unreached li'), unreached);
  assert.equal(await page.textContent('#sum-entry h3'), `Entry points (${entry.length})`);
  assert.deepEqual(await listed(page, '#sum-entry li'), entry.slice(0, 12));
  assert.equal(await page.textContent('#sum-entry .more'), `${entry.length - 12} more not listed. Show all ${entry.length}`);
  const fanIn = /^top fan-in:\n((?: .*\n)*)/m.exec(summary)[1].trim().split('\n')
      .map((l) => /^\s*(\d+)\s+(.*)$/.exec(l)).map(([, count, name]) => `${name} ${count} callers`);
  assert.equal(fanIn.length, 10);
  assert.ok(fanIn.includes('UTIL 10 callers'));
  assert.deepEqual(await listed(page, '#sum-fanin li'), fanIn);
  assert.equal(await page.$('#sum-warnings'), null, 'no warnings where the data has none');
  // The list beside the entry points and cycles.
  assert.equal(await page.textContent('#unreached-n'), '(2)');
  assert.deepEqual(await page.$$eval('#unreached button', (bs) => bs.map((b) => b.textContent)), unreached);
  // The first screen: the legend in one line, the matrix high on the page, every program a
  // row in sight and the 95 jobs one row.
  const legend = await page.$eval('#legend', (l) => l.getBoundingClientRect().height);
  assert.ok(legend < 24, `the legend is one line (${legend} px)`);
  const inSight = () => page.$$eval('#matrix tbody th', (ths) => ths.filter((th) => {
    const r = th.getBoundingClientRect();
    return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
  }).map((th) => th.textContent));
  assert.deepEqual(await inSight(), ['DEAD', 'DEADSUB', 'P01', 'P02', 'P03', 'P04', 'P05', 'P06', 'P07', 'P08', 'P09',
                                     'P10', 'UTIL', '\u25b8 95 jobs']);
  await support.screenshot(page, 'batch.png');
  // Sorted by fan-out, the folded row stands where its first job would.
  await page.selectOption('#sort', 'fanout');
  await page.waitForFunction(() => document.querySelector('#matrix tbody th button').textContent === 'DEAD' &&
      document.querySelectorAll('#matrix tbody th')[1].textContent === '\u25b8 95 jobs');
  assert.deepEqual(await inSight(), ['DEAD', '\u25b8 95 jobs', 'P01', 'P02', 'P03', 'P04', 'P05', 'P06', 'P07', 'P08',
                                     'P09', 'P10', 'DEADSUB', 'UTIL']);
  await page.selectOption('#sort', 'name');
  // "more" opens the whole legend and closes it again.
  assert.equal(await page.isVisible('#legend-full'), false);
  await page.click('#legend button.legend-more');
  assert.equal(await page.isVisible('#legend-full'), true);
  assert.equal(await page.getAttribute('#legend button.legend-more', 'aria-expanded'), 'true');
  await page.click('#legend button.legend-more');
  assert.equal(await page.isVisible('#legend-full'), false);
  // A click on the folded row shows every job; the box folds them again, or hides them.
  await page.click('#matrix button[data-fold="job"]');
  await page.waitForFunction(() => document.querySelectorAll('#matrix tbody th[data-tag="job"]').length > 0);
  assert.deepEqual((await taggedRows(page)).slice(12, 15), ['UTIL', 'job JOB001', 'job JOB002']);
  // Every job is a row of the matrix, drawn or not: the table is as high as all of them.
  assert.equal(await page.$eval('#matrix tbody', (b) => Math.round(b.getBoundingClientRect().height / 23)), 13 + 95);
  assert.equal(await page.textContent('#row-kinds button[data-fold-kind="job"]'), 'fold');
  await page.click('#row-kinds button[data-fold-kind="job"]');
  await page.waitForFunction(() => document.querySelectorAll('#matrix tbody th[data-tag="job"]').length === 0);
  assert.deepEqual((await rowNames(page)).slice(-1), ['\u25b8 95 jobs']);
  await page.uncheck('#row-kinds input[data-kind="job"]');
  await page.waitForFunction(() => !document.querySelector('#matrix button[data-fold]'));
  assert.equal((await rowNames(page)).length, 13);
  await page.uncheck('#row-kinds input[data-kind="program"]');
  await page.check('#row-kinds input[data-kind="job"]');
  await page.waitForFunction(() => document.querySelectorAll('#matrix tbody th').length === 1);
  assert.deepEqual(await rowNames(page), ['\u25b8 95 jobs']);
  // A filter shows each row it keeps, jobs folded or not.
  await page.check('#row-kinds input[data-kind="program"]');
  await page.fill('#filter', 'JOB007');
  await filtered(page, 'JOB007');
  assert.deepEqual(await taggedRows(page), ['job JOB007']);
  // A selection takes the summary's place; none brings it back.
  await page.click('#unreached button:text-is("DEAD")');
  await page.waitForFunction(() => location.hash === '#DEAD');
  assert.equal(await page.$('#sum-counts'), null);
  await page.evaluate(() => { location.hash = ''; });
  await page.waitForSelector('#sum-counts');
  clean(trouble);
  await page.close();
});

test('a kind of one row is never folded: the examples\' one job and one transaction are rows', async () => {
  const root = support.scratchDir('examples');
  fs.cpSync(path.join(support.repo, 'examples'), path.join(root, 'examples'), {recursive: true});
  const file = support.makePage(['examples'], path.join(root, 'examples.html'), ['--quiet'], {cwd: root});
  const {page, trouble} = await support.open(browser, file);
  assert.deepEqual((await taggedRows(page)).slice(-3), ['job PAYRUN', 'proc PAYSTEP', 'tran PAYR']);
  assert.equal(await page.$('#row-kinds button[data-fold-kind]'), null);
  assert.equal(await page.isChecked('#row-kinds input[data-kind="job"]'), true);
  clean(trouble);
  await page.close();
});

test('the run\'s warnings fold under the summary; without jobs the page says what unreached needs', async () => {
  const {root} = batch();
  // A copybook that no input holds, copied by three programs, and a JCL step of a missing
  // procedure: each message once, with its places.
  const dir = path.join(root, 'warned');
  support.writeSources(dir, Object.fromEntries(['A', 'B', 'C'].map((p) => [`${p}.cbl`, [
    'IDENTIFICATION DIVISION.', `PROGRAM-ID. ${p}.`, 'DATA DIVISION.', 'WORKING-STORAGE SECTION.', 'COPY NOWHERE.',
    'PROCEDURE DIVISION.', '    GOBACK.']])));
  fs.writeFileSync(path.join(dir, 'RUN.jcl'), "//RUN      JOB (ACCT),'X'\n//STEP1    EXEC NOPROC\n");
  const out = support.makePage(['warned'], path.join(root, 'warned.html'), ['--quiet'], {cwd: root});
  const {page, trouble} = await support.open(browser, out);
  const summary = await page.textContent('#sum-warnings summary');
  assert.match(summary, /^Warnings \(\d+\)$/);
  assert.equal(await page.isVisible('#sum-warnings li'), false, 'folded at first');
  await page.click('#sum-warnings summary');
  const lines = await listed(page, '#sum-warnings li');
  assert.ok(lines.includes('copybook NOWHERE not found (at 3 places: warned/A.cbl:5, warned/B.cbl:5, warned/C.cbl:5)'),
            lines.join('\n'));
  assert.ok(lines.some((l) => /^warned\/RUN\.jcl:2: .*NOPROC/.test(l)), lines.join('\n'));
  clean(trouble);
  await page.close();
  // A message of a control character and more than ten places.
  const many = pageWithData(out, (data) => {
    data.page.warnings = [{message: 'a\x1bb', count: 12, places: [...Array(12).keys()].map((i) => `x.cbl:${i + 1}`)}];
  }, path.join(root, 'warnings.html'));
  const {page: second, trouble: t1} = await support.open(browser, many);
  assert.equal(await second.textContent('#sum-warnings summary'), 'Warnings (12)');
  assert.deepEqual(await listed(second, '#sum-warnings li'), ['a\\x1Bb (at 12 places: x.cbl:1, x.cbl:2, x.cbl:3, ' +
    'x.cbl:4, x.cbl:5, x.cbl:6, x.cbl:7, x.cbl:8, x.cbl:9, x.cbl:10 and 2 more)']);
  clean(t1);
  await second.close();
  // Programs alone: no unreached list, and the words say why.
  const {page: alone, trouble: t2} = await support.open(browser, payroll().page);
  assert.equal(await alone.$('#sum-unreached'), null);
  assert.match(await alone.textContent('#unreached-hint'), /jobs \(JCL\) or the CICS transactions/);
  assert.deepEqual(await listed(alone, '#sum-entry li'), ['PAYCALC', 'PAYMAIN', 'PAYTAX']);
  clean(t2);
  await alone.close();
});

test('the whole graph is drawn up to 60 names; above, the page points to the neighbourhood', async (t) => {
  if (!support.onPath('dot')) return t.skip('Graphviz dot is not installed');
  const root = support.scratchDir('chain70');
  const files = {};
  const name = (i) => `C${String(i).padStart(2, '0')}`;
  for (let i = 0; i < 70; i++) {
    files[`${name(i)}.cbl`] = ['IDENTIFICATION DIVISION.', `PROGRAM-ID. ${name(i)}.`, 'PROCEDURE DIVISION.',
                               ...(i < 69 ? [`    CALL '${name(i + 1)}'.`] : []), '    GOBACK.'];
  }
  support.writeSources(path.join(root, 'sys'), files);
  const file = support.makePage(['sys'], path.join(root, 'chain70.html'), [], {cwd: root});
  const {page, trouble} = await support.open(browser, file);
  assert.equal(await page.$('#graph-box svg'), null);
  assert.equal(await page.textContent('#graph-box .graph-note'),
               'The whole graph has 70 names, too many to read in one drawing.');
  assert.match(await page.textContent('#graph-box'), /the panel draws its callers and callees/);
  await page.click('#graph-box button:text-is("Draw the whole graph anyway")');
  assert.equal(await page.$$eval('#graph-box g.node', (gs) => gs.length), 70);
  await page.locator('#graph-box g.pick', {has: page.locator('text', {hasText: /^C35$/})}).locator('text').click();
  await page.waitForFunction(() => location.hash === '#C35');
  clean(trouble);
  await page.close();
});

test('control characters show escaped in the matrix, the tooltips and the panel, as the text outputs write them', async () => {
  // A report of a program that calls A\x01B: the command line and the page write it alike.
  const {report, page: alike} = lookalikes();
  assert.ok(names(['callees', '--depth', '1', '--flat', 'CTLMAIN', report]).includes('A\\x01B'));
  const {page: first, trouble: t1} = await support.open(browser, alike);
  assert.ok((await columnNames(first)).includes('A\\x01B'));
  clean(t1);
  await first.close();
  // A program D<DEL>EL from sources, with a control byte in its file, its call's target and the
  // data item that named it (U+0085, a C1 control, written as the UTF-8 bytes that the page's
  // data holds).
  const {dir, page: file} = payroll();
  const source = 'examples/D\x7fEL.CBL';
  const out = pageWithData(file, (data) => {
    data.programs.push({name: 'D\x7fEL', kind: 'program', source, line: null, report: null, entries: []});
    data.modules.push({name: 'X\x1bY', kind: 'module', resolved: false});
    data.calls.push({caller: 'D\x7fEL', callee: 'X\x1bY', kind: 'dynamic', count: 1, atLeast: false, line: 5,
                     sites: [{file: source, line: 5, via: 'WS-\xc2\x85', assignment: null}], callerKind: 'program'});
  }, path.join(dir, 'controls.html'));
  const {page, trouble} = await support.open(browser, out);
  assert.ok((await rowNames(page)).includes('D\\x7FEL'));
  assert.ok((await columnNames(page)).includes('X\\x1BY'));
  assert.equal(await page.getAttribute('#matrix thead th.col:has(button:text-is("X\\\\x1BY"))', 'title'),
               'X\\x1BY: unresolved module');
  assert.equal((await cell(page, 'D\\x7FEL', 'X\\x1BY')).title,
               'D\\x7FEL calls X\\x1BY 1 time, first at line 5\ndynamic CALL, via WS-\\x85 (target not known)');
  await page.click('#matrix tbody th button:text-is("D\\\\x7FEL")');
  await page.waitForFunction(() => location.hash === '#D%7FEL');
  assert.equal(await page.textContent('#panel h2.selected'), 'D\\x7FEL');
  assert.equal(await page.textContent('#panel .source'), 'source examples/D\\x7FEL.CBL');
  assert.deepEqual(await listed(page, '#sel-callees li'),
                   ['X\\x1BY 1\u00d7, line 5 \u00b7 dynamic CALL via WS-\\x85 (target not known)']);
  assert.deepEqual((await hood(page)).columns, [['D\\x7FEL*'], ['X\\x1BY']]);
  assert.deepEqual(await page.$$eval('#hood .node title', (ts) => ts.map((t) => t.textContent)),
                   ['D\\x7FEL: program, 0 callers, 1 callee', 'X\\x1BY: unresolved module, 1 caller, 0 callees']);
  // Nothing the page shows holds a control character (but the tabs and line ends of innerText).
  assert.equal(await page.evaluate(() => /[\x00-\x08\x0b-\x1f\x7f-\x9f]/.test(document.body.innerText +
      [...document.querySelectorAll('[title]')].map((e) => e.title).join('') +
      [...document.querySelectorAll('title')].map((e) => e.textContent).join(''))), false);
  clean(trouble);
  await page.close();
});

test('the neighbourhood at depth "all" of the middle of a chain of 100,000 draws eight steps and "N more"', async () => {
  const {dir, page: file} = payroll();
  const name = (i) => `C${String(i).padStart(6, '0')}`;
  const out = pageWithData(file, (data) => {
    const n = 100000;
    data.programs = [];
    data.modules = [];
    data.calls = [];
    for (let i = 0; i < n; i++) {
      data.programs.push({name: name(i), kind: 'program', source: null, line: null, report: null, entries: []});
      if (i === 0) continue;
      data.modules.push({name: name(i), kind: 'program', resolved: true});
      data.calls.push({caller: name(i - 1), callee: name(i), kind: 'call', count: 1, atLeast: false, line: 3,
                       sites: [], callerKind: 'program'});
    }
    Object.assign(data.page, {paths: {}, graphNodes: [], graphNodeKinds: [], graphNodePaths: [], entry: [],
                              cycles: [], topFanIn: [], svg: null, graphNote: 'not drawn'});
  }, path.join(dir, 'chain.html'));
  const {page, trouble} = await support.open(browser, out, '#C050000');
  await depth(page, 'all');
  const {columns, edges} = await hood(page);
  const steps = (from, to) => Array.from({length: to - from + 1}, (_, k) => [name(from + k)]);
  assert.deepEqual(columns, [['49992 more'], ...steps(49992, 49999), ['C050000*'], ...steps(50001, 50008),
                             ['49991 more']]);
  assert.equal(edges.length, 16);
  assert.deepEqual(await page.$$eval('#hood .more title', (ts) => ts.map((t) => t.textContent)), [
    '49992 more callers 9\u201350000 steps away are not drawn; the impact set below names them all',
    '49991 more callees 9\u201349999 steps away are not drawn; the dependency set below names them all']);
  assert.equal(await page.textContent('#sel-impact h3'), 'Impact set (50000)');
  assert.equal(await page.textContent('#sel-deps h3'), 'Dependency set (49999)');
  clean(trouble);
  await page.close();
});

// ---- Copybooks ---------------------------------------------------------------------------------

// MAINP copies CUSTREC (which copies NESTED) and CALLPY, whose CALL 'SUBP' is MAINP's, and calls
// the program INQCUST; SECOND copies CUSTREC, the copybook INQCUST and MISSING, which no input
// holds.
const copybooks = (() => {
  let made;
  return () => {
    if (made) return made;
    const root = support.scratchDir('copy');
    const dir = path.join(root, 'sys');
    const program = (name, data, body) => ['IDENTIFICATION DIVISION.', `PROGRAM-ID. ${name}.`, 'DATA DIVISION.',
                                           'WORKING-STORAGE SECTION.', ...data, 'PROCEDURE DIVISION.', ...body,
                                           '    GOBACK.'];
    support.writeSources(path.join(dir, 'cbl'), {
      'MAINP.cbl': program('MAINP', ['COPY CUSTREC.'], ["    CALL 'INQCUST'.", '    COPY CALLPY.']),
      'SECOND.cbl': program('SECOND', ['COPY CUSTREC.', 'COPY INQCUST.', 'COPY MISSING.'], []),
      'SUBP.cbl': program('SUBP', [], []),
      'INQCUST.cbl': program('INQCUST', [], []),
    });
    support.writeSources(path.join(dir, 'cpy'), {
      'CUSTREC.cpy': ['01 CUST-REC.', '    05 CUST-ID PIC X(8).', '    COPY NESTED.'],
      'NESTED.cpy': ['    05 CUST-NAME PIC X(20).'],
      'INQCUST.cpy': ['01 INQ-AREA PIC X(10).'],
      'CALLPY.cpy': ['    DISPLAY "X".', "    CALL 'SUBP'."],
    });
    const page = support.makePage(['sys'], path.join(root, 'copy.html'),
                                  ['--quiet', '--link-template', 'vscode://file/{path}:{line}'], {cwd: root});
    made = {root, page};
    return made;
  };
})();

test('copybooks: their list, a toggle for the matrix, and no count of calls takes them in', async () => {
  const {root, page: file} = copybooks();
  const {page, trouble} = await support.open(browser, file);
  // Hidden from the matrix at first; the counts of calls and edges are summary's.
  assert.equal(await page.isChecked('#row-kinds input[data-kind="copybook"]'), false);
  assert.deepEqual(await columnNames(page), ['INQCUST', 'SUBP']);
  assert.equal(await page.textContent('#shown'), '4 of 4 programs, 0 of 1 copybook, 2 of 7 columns');
  const summary = support.view(['summary', 'sys'], {cwd: root});
  const counts = await page.$$eval('#counts [data-count]', (ds) => Object.fromEntries(
      ds.map((d) => [d.dataset.count, d.querySelector('dd').textContent])));
  for (const label of ['calls', 'edges']) {
    assert.equal(counts[label], new RegExp(`^${label}: (\\d+)$`, 'm').exec(summary)[1], label);
  }
  assert.deepEqual([counts.calls, counts.copybooks, counts['copy statements']], ['2', '5', '6']);
  assert.deepEqual(await listed(page, '#copybooks li'), ['copybook CALLPY', 'copybook CUSTREC', 'copybook INQCUST',
                                                         'copybook MISSING', 'copybook NESTED']);
  assert.deepEqual(await page.$$eval('#copybooks button.unresolved', (bs) => bs.map((b) => b.textContent)), ['MISSING']);
  assert.match(await page.textContent('#sum-counts'), /5 copybooks \(1 missing\), 6 COPY statements/);
  // Shown: a column each, and a row for CUSTREC, which copies NESTED; a COPY's cell is marked C.
  await page.check('#row-kinds input[data-kind="copybook"]');
  await page.waitForFunction(() => document.querySelectorAll('#matrix thead th.col.k-copybook').length === 5);
  assert.deepEqual(await page.$$eval('#matrix thead th.col', (ths) => ths.map((th) => [th.textContent, th.className])), [
    ['INQCUST', 'col k-program'], ['SUBP', 'col k-program'], ['CALLPY', 'col k-copybook'],
    ['CUSTREC', 'col k-copybook'], ['INQCUST', 'col k-copybook'], ['MISSING', 'col k-copybook unresolved'],
    ['NESTED', 'col k-copybook']]);
  assert.deepEqual(await taggedRows(page), ['INQCUST', 'MAINP', 'SECOND', 'SUBP', 'copy CUSTREC']);
  assert.equal(await page.textContent('#shown'), '4 of 4 programs, 1 of 1 copybook, 7 of 7 columns');
  const c = await taggedCell(page, 'copy CUSTREC', 'NESTED');
  assert.deepEqual({count: c.count, mark: c.mark, kinds: c.kinds, title: c.title},
                   {count: '1', mark: 'C', kinds: 'copy', title: 'copybook CUSTREC copies copybook NESTED 1 time, ' +
                    'first at line 3\nCOPY (or EXEC SQL INCLUDE)'});
  assert.ok((await page.$$eval('#legend .legend-item', (is) => is.map((i) => i.dataset.kind))).includes('copybook'));
  await support.screenshot(page, 'copybooks.png');
  clean(trouble);
  await page.close();
});

test('a copybook\'s panel and drawing: the programs that copy it on the left; a program and a copybook of one name', async () => {
  const {root, page: file} = copybooks();
  const {page, trouble} = await support.open(browser, file);
  await page.click('#copybooks button:text-is("CUSTREC")');
  await page.waitForFunction(() => location.hash === '#copybook:CUSTREC');
  assert.equal(await page.textContent('#panel .kind'), 'copybook');
  assert.equal(await page.textContent('#panel .source'), 'source sys/cpy/CUSTREC.cpy');
  assert.deepEqual(await listed(page, '#sel-copied-by li'), ['MAINP 1\u00d7, line 5 \u00b7 COPY',
                                                             'SECOND 1\u00d7, line 5 \u00b7 COPY']);
  assert.deepEqual(await listed(page, '#sel-copybooks li'), ['copybook NESTED 1\u00d7, line 3 \u00b7 COPY']);
  assert.deepEqual((await hood(page)).columns, [['MAINP', 'SECOND'], ['copybook CUSTREC*'], ['copybook NESTED']]);
  assert.deepEqual((await hood(page)).edges.map((e) => e.lines), ['line k-copy', 'line k-copy', 'line k-copy']);
  assert.deepEqual(await impactNames(page), names(['callers', '--all', '--flat', 'CUSTREC', 'sys'], {cwd: root}));
  assert.deepEqual(await impactNames(page), ['MAINP', 'SECOND']);
  // NESTED is in MAINP and SECOND through CUSTREC.
  await page.locator('#hood .node:not(.centre) text', {hasText: /^copybook NESTED$/}).click();
  await page.waitForFunction(() => location.hash === '#copybook:NESTED');
  await depth(page, '2');
  assert.deepEqual((await hood(page)).columns, [['MAINP', 'SECOND'], ['copybook CUSTREC'], ['copybook NESTED*']]);
  assert.deepEqual(await impactNames(page), names(['callers', '--all', '--flat', 'NESTED', 'sys'], {cwd: root}));
  assert.deepEqual(await impactNames(page), ['MAINP', 'SECOND']);
  // A missing copybook says so.
  await page.evaluate(() => { location.hash = 'copybook:MISSING'; });
  await page.waitForFunction(() => document.querySelector('#panel .kind')?.textContent === 'copybook that no input holds');
  assert.equal(await page.textContent('#panel .source'), 'found in no input');
  // The program INQCUST and the copybook INQCUST are two nodes.
  for (const [hash, kind, section] of [['#INQCUST', 'program', '#sel-callers li'],
                                       ['#copybook:INQCUST', 'copybook', '#sel-copied-by li']]) {
    await page.evaluate((h) => { location.hash = h; }, hash);
    await page.waitForFunction(([h, k]) => location.hash === h &&
        document.querySelector('#panel .kind')?.textContent === k, [hash, kind]);
    assert.deepEqual(await listed(page, section), [kind === 'program' ? 'MAINP 1\u00d7, line 7 \u00b7 CALL' :
      'SECOND 1\u00d7, line 6 \u00b7 COPY'], hash);
  }
  // A program's drawing shows its copybooks only while the matrix shows them.
  await page.evaluate(() => { location.hash = 'MAINP'; });
  await page.waitForFunction(() => document.querySelector('#panel h2.selected')?.textContent === 'MAINP');
  await depth(page, '1');
  assert.deepEqual((await hood(page)).columns, [['MAINP*'], ['INQCUST', 'SUBP']]);
  assert.deepEqual(await listed(page, '#sel-copybooks li'), ['copybook CALLPY 1\u00d7, line 8 \u00b7 COPY',
                                                             'copybook CUSTREC 1\u00d7, line 5 \u00b7 COPY']);
  await page.check('#row-kinds input[data-kind="copybook"]');
  await page.waitForFunction(() => document.querySelectorAll('#hood .node').length === 5);
  assert.deepEqual((await hood(page)).columns, [['MAINP*'], ['copybook CALLPY', 'copybook CUSTREC', 'INQCUST', 'SUBP']]);
  clean(trouble);
  await page.close();
});

test('a call written in a copybook stands at the copybook\'s line, copied at the COPY, each a link', async () => {
  const {root, page: file} = copybooks();
  const {page, trouble} = await support.open(browser, file, '#SUBP');
  assert.deepEqual(await listed(page, '#sel-callers li'),
                   ['MAINP 1\u00d7, CALLPY.cpy:2, copied at MAINP.cbl:8 \u00b7 CALL']);
  assert.deepEqual(await page.$$eval('#sel-callers li a', (as) => as.map((a) => [a.textContent, a.href])), [
    ['CALLPY.cpy:2', `vscode://file${path.join(root, 'sys', 'cpy', 'CALLPY.cpy')}:2`],
    ['MAINP.cbl:8', `vscode://file${path.join(root, 'sys', 'cbl', 'MAINP.cbl')}:8`]]);
  // The cell says it too, and opens the copybook at the call.
  const c = await cell(page, 'MAINP', 'SUBP');
  assert.equal(c.title, 'MAINP calls SUBP 1 time, first at CALLPY.cpy:2, copied at MAINP.cbl:8');
  assert.equal(c.href, `vscode://file${path.join(root, 'sys', 'cpy', 'CALLPY.cpy')}:2`);
  // A call of the program's own file keeps its form.
  assert.equal((await cell(page, 'MAINP', 'INQCUST')).title, 'MAINP calls INQCUST 1 time, first at line 7');
  clean(trouble);
  await page.close();
});

// ---- Generated systems of 300, 5,000 and 20,000 programs ----------------------------------------

// The system of `n` programs from tests/browser/system.js, read from its sources; made once,
// and removed at the end, as 20,000 sources are 80 MB. Graphviz is not asked: a whole graph of
// even 300 of these programs takes it past its time limit, and the figures are the page's.
const generated = (() => {
  const made = new Map();
  after(() => {
    for (const {root} of made.values()) fs.rmSync(root, {recursive: true, force: true});
  });
  return (n) => {
    if (!made.has(n)) {
      const root = support.scratchDir(`system-${n}`);
      system.writeSystem(path.join(root, 'sys'), n);
      const page = support.makePage(['sys'], path.join(root, `system-${n}.html`), ['--quiet', '--max-edges', '0'],
                                    {cwd: root});
      made.set(n, {root, page});
    }
    return made.get(n);
  };
})();

// The page's clock at the last key press or click.
const stopwatch = (page) => page.evaluate(() => {
  for (const type of ['keydown', 'click']) {
    document.addEventListener(type, (ev) => {
      window.quorvelStarted = ev.timeStamp;
    }, true);
  }
});

// The time from the key press or click that `act` makes to the page's next `mark`, which it
// sets once what that drew is on the screen.
async function timed(page, mark, act) {
  const before = await page.evaluate((m) => performance.getEntriesByName(m).length, mark);
  await act();
  await page.waitForFunction(([m, n]) => performance.getEntriesByName(m).length > n, [mark, before]);
  return page.evaluate((m) => performance.getEntriesByName(m).pop().startTime - window.quorvelStarted, mark);
}

// Opens the page `times` times; the median time from navigation to the drawn matrix.
async function loadTime(file, times) {
  const drawn = [];
  for (let i = 0; i < times; i++) {
    const {page, trouble} = await support.open(browser, file);
    drawn.push(await page.evaluate(() => performance.getEntriesByName('quorvel-matrix-drawn')[0].startTime));
    clean(trouble);
    await page.close();
  }
  return support.median(drawn);
}

const ms = (t) => `${Math.round(t)} ms`;

test('generated systems of 300 and 5,000 programs open; the figures of their loading', async () => {
  for (const n of [300, 5000]) {
    const {root, page: file} = generated(n);
    const summary = support.view(['summary', 'sys'], {cwd: root});
    const counted = (label) => Number(new RegExp(`^${label}: (\\d+)`, 'm').exec(summary)[1]);
    const {page, trouble} = await support.open(browser, file);
    assert.equal(await page.textContent('#shown'), `${n} of ${n} programs, ${counted('modules')} of ` +
                 `${counted('modules')} modules`);
    assert.equal(await page.textContent('#counts [data-count="edges"] dd'), String(counted('edges')));
    clean(trouble);
    await page.close();
    support.figure(`load ${n} programs: ${ms(await loadTime(file, 3))} (median of 3)`);
  }
});

test('20,000 programs from sources: the page loads, filters and selects; the figures', async () => {
  const {root, page: file} = generated(20000);
  support.figure(`load 20000 programs: ${ms(await loadTime(file, 3))} (median of 3)`);
  const {page, trouble} = await support.open(browser, file);
  await stopwatch(page);
  const hub = system.programName(1);
  // Typing a name a key at a time, then taking it back: each key to the redrawn matrix.
  await page.click('#filter');
  const keys = [];
  for (const ch of hub) keys.push(await timed(page, 'quorvel-matrix-drawn', () => page.keyboard.press(ch)));
  await filtered(page, hub);
  // The hub, every program that calls it, and every module it calls.
  const callers = names(['callers', '--depth', '1', '--flat', hub, 'sys'], {cwd: root});
  const callees = names(['callees', '--depth', '1', '--flat', hub, 'sys'], {cwd: root});
  const modules = Number(/^modules: (\d+)/m.exec(support.view(['summary', 'sys'], {cwd: root}))[1]);
  assert.ok(callers.length > 500, `${callers.length} callers`);
  assert.equal((await page.textContent('#shown')).split(' shown')[0],
               `${callers.length + 1} of 20000 programs, ${callees.length + 1} of ${modules} modules`);
  for (let i = 0; i < hub.length; i++) {
    keys.push(await timed(page, 'quorvel-matrix-drawn', () => page.keyboard.press('Backspace')));
  }
  assert.equal(await page.textContent('#shown'), `20000 of 20000 programs, ${modules} of ${modules} modules`);
  support.figure(`filter key to drawn matrix, 20000 programs: ${ms(support.median(keys))} (median of ` +
                 `${keys.length}, slowest ${ms(Math.max(...keys))})`);
  // Clicking names in the matrix, then the hub through the filter: each click to its drawing.
  const clicks = [];
  for (let i = 1; i <= 5; i++) {
    const button = `#matrix tbody tr:nth-child(${i}) th button`;
    clicks.push(await timed(page, 'quorvel-neighbourhood-drawn', () => page.click(button)));
  }
  const lists = await page.evaluate(() => performance.getEntriesByName('quorvel-lists-drawn').length);
  await page.fill('#filter', hub);
  await filtered(page, hub);
  await page.waitForFunction((n) => performance.getEntriesByName('quorvel-lists-drawn').length > n, lists);
  clicks.push(await timed(page, 'quorvel-neighbourhood-drawn',
                          () => page.click(`#matrix thead th.col button:text-is("${hub}")`)));
  support.figure(`click to drawn neighbourhood, 20000 programs: ${ms(support.median(clicks))} (median of ` +
                 `${clicks.length}, the hub of ${callers.length} callers ${ms(clicks[clicks.length - 1])})`);
  const drawn = await hood(page);
  assert.equal(drawn.columns[0][drawn.columns[0].length - 1], `${callers.length - 19} more`);
  assert.equal(await page.$('#graph-box svg'), null, 'no Graphviz drawing at this size');
  const listed = await page.evaluate(() => performance.getEntriesByName('quorvel-lists-drawn').length);
  await page.fill('#filter', '');
  await page.waitForFunction((n) => performance.getEntriesByName('quorvel-lists-drawn').length > n, listed);
  await page.mouse.move(0, 0);
  await page.screenshot({path: path.join(support.build, 'browser-screenshots', 'system-20000.png')});
  clean(trouble);
  await page.close();
});
