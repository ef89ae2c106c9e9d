// The quorvel-view html page in Chromium: the payroll example, a full report, a hostile file
// name, look-alike names and a system read from its COBOL sources.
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
    // Made as the README says, from the folder above examples/, so that the page (and the
    // README's screenshot of it) shows paths relative to it.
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
    assert.equal(await page.textContent('#panel h2.selected'), name);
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
     'MAINP calls DYNP 1 time, first at line 11\ndynamic CALL, via WS-PGM (line 10)'],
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
    ['call', '', ''], ['dynamic', 'd', ''], ['link', 'L', ''], ['xctl', 'X', ''], ['system', 's', '']]);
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

test('the panel names each call\'s kinds and the data item that named its target', async () => {
  const {page: file} = sources();
  const {page, trouble} = await support.open(browser, file, '#MAINP');
  assert.equal(await page.textContent('#panel .source a'), 'sys/MAINP.cbl');
  assert.deepEqual(await listed(page, '#sel-callees li'), [
    'CBL_TOUPPER 1\u00d7, line 13 \u00b7 system CALL',
    'DYNP 1\u00d7, line 11 \u00b7 dynamic CALL via WS-PGM (line 10)',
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
  // Each column's name selects its own node, though the fragment reads #B for both.
  for (const [i, kind] of [[2, 'data item of a call whose target is not known'], [1, 'program']]) {
    await page.click(`#matrix thead th.col:nth-child(${i + 1}) button`);
    await page.waitForFunction((k) => document.querySelector('#panel .kind')?.textContent === k, kind);
    assert.equal(await page.evaluate(() => location.hash), '#B');
  }
  assert.deepEqual(await listed(page, '#sel-callers li'), ['A 1\u00d7, line 8 \u00b7 CALL']);
  await page.click('#matrix thead th.col:nth-child(3) button');
  await page.waitForFunction(() => document.querySelector('#panel .kind')?.textContent.startsWith('data'));
  assert.deepEqual(await listed(page, '#sel-callers li'),
                   ['A 1\u00d7, line 7 \u00b7 dynamic CALL via B (target not known)']);
  // A fragment names the program.
  const restored = await support.open(browser, file, '#B');
  assert.equal(await restored.page.textContent('#panel .kind'), 'program');
  clean(restored.trouble);
  await restored.page.close();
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
