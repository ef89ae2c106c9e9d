// The quorvel-view page: draws the call matrix, the lists, the selection panel and the graph
// from the JSON document in #quorvel-data. Every name and path from a report or a source reaches
// the page through textContent or an attribute value, never as markup.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // Names are compared without letter case (ASCII only, as the reports are bytes).
  const key = (name) => name.replace(/[a-z]+/g, (m) => m.toUpperCase());
  // Byte order: the strings hold one report byte per character.
  const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

  // ---- The model -----------------------------------------------------------------------------

  // How a program reaches another, in the order a cell and the panel name them: the mark a
  // cell shows (none for a CALL of a literal), the words for a tooltip and the panel.
  const CALL_KINDS = new Map([
    ['call', {mark: '', short: 'CALL', label: 'CALL', legend: 'CALL of a literal (no mark)'}],
    ['dynamic', {mark: 'd', short: 'dynamic CALL', label: 'dynamic CALL',
                 legend: 'dynamic CALL: its target named by a data item'}],
    ['link', {mark: 'L', short: 'LINK', label: 'EXEC CICS LINK', legend: 'EXEC CICS LINK'}],
    ['xctl', {mark: 'X', short: 'XCTL', label: 'EXEC CICS XCTL', legend: 'EXEC CICS XCTL'}],
    ['system', {mark: 's', short: 'system CALL', label: 'CALL of a system routine',
                legend: 'CALL of a system routine'}],
  ]);
  const callKind = (kind) => (CALL_KINDS.has(kind) ? kind : 'call');
  // What a called name is when no program of the inputs has it; "unresolved" is all of them.
  const NODE_KINDS = new Map([
    ['module', {label: 'unresolved module', legend: 'module: a program outside these inputs'}],
    ['system', {label: 'system routine', legend: 'system routine (CBL_*, CEE*, ...)'}],
    ['data', {label: 'data item of a call whose target is not known',
              legend: 'data item: a call whose target is not known'}],
  ]);
  const nodeKind = (kind) => (NODE_KINDS.has(kind) ? kind : 'module');

  // Adds statement counts: a report counts no further than 10 (10 or more once either count is,
  // or the sum is); a source counts every statement.
  function addCount(into, c, capped) {
    const sum = into.count + c.count;
    into.atLeast = into.atLeast || c.atLeast || (capped && sum >= 10);
    into.count = into.atLeast && capped ? 10 : sum;
    if (c.line !== null && (into.line === null || c.line < into.line)) into.line = c.line;
  }

  function buildModel(doc) {
    const nodes = [];
    // Programs and called names under their keys; data names apart, as a data item may have
    // the name of a program.
    const index = new Map();
    const dataIndex = new Map();
    const node = (name, data) => {
      const k = key(name);
      const under = data ? dataIndex : index;
      let n = under.get(k);
      if (n === undefined) {
        n = {id: nodes.length, name, key: k, kind: data ? 'data' : 'module', program: false, module: false,
             resolved: false, report: null, source: null, line: null, path: null, out: [], in: []};
        nodes.push(n);
        under.set(k, n);
      }
      return n;
    };
    const page = doc.page || {};
    const paths = page.paths || {};
    for (const p of doc.programs) {
      const n = node(p.name, false);
      n.program = true;
      n.kind = 'program';
      n.report = p.report === undefined ? null : p.report;
      n.source = p.source;
      n.line = typeof p.line === 'number' ? p.line : null;
      n.path = Object.prototype.hasOwnProperty.call(paths, p.name) ? paths[p.name] : null;
    }
    for (const m of doc.modules) {
      const n = node(m.name, m.kind === 'data');
      n.module = true;
      n.resolved = m.resolved;
      if (!n.program) n.kind = nodeKind(m.kind);
    }
    // A call reaches a data node when its callee is one; where a program or module has the
    // same name, only a call whose every site names the callee as its own unassigned data item.
    const calleeOf = (c) => {
      const k = key(c.callee);
      if (dataIndex.has(k)) {
        const sites = Array.isArray(c.sites) ? c.sites : [];
        const unassigned = sites.length > 0 && sites.every(
            (s) => typeof s.via === 'string' && key(s.via) === k && !s.assignment);
        if (!index.has(k) || unassigned) return dataIndex.get(k);
      }
      return node(c.callee, false);
    };
    // One edge per caller and callee, holding each kind's counts and sites. Entries of one
    // kind are added up too: columns whose names differ only in letter case are one module.
    const edges = new Map();
    let kindEdges = 0;  // an edge per caller, callee and kind, as the graph draws them
    for (const c of doc.calls) {
      const from = node(c.caller, false);
      const to = calleeOf(c);
      const pair = `${from.id} ${to.id}`;
      let edge = edges.get(pair);
      if (edge === undefined) {
        edge = {from, to, count: 0, atLeast: false, line: null, kinds: new Map()};
        edges.set(pair, edge);
        from.out.push(edge);
        to.in.push(edge);
      }
      const capped = from.report !== null;
      const kind = callKind(c.kind);
      let part = edge.kinds.get(kind);
      if (part === undefined) {
        part = {kind, count: 0, atLeast: false, line: null, sites: []};
        edge.kinds.set(kind, part);
        kindEdges++;
      }
      const line = typeof c.line === 'number' ? c.line : null;
      const counted = {count: c.count, atLeast: c.atLeast, line};
      addCount(part, counted, capped);
      addCount(edge, counted, capped);
      if (Array.isArray(c.sites)) part.sites.push(...c.sites);
    }
    let statements = 0;
    let atLeast = false;
    for (const e of edges.values()) {
      // The kinds in their order of CALL_KINDS.
      e.kinds = new Map([...CALL_KINDS.keys()].filter((k) => e.kinds.has(k)).map((k) => [k, e.kinds.get(k)]));
      statements += e.count;
      atLeast = atLeast || e.atLeast;
    }
    for (const n of nodes) {
      n.out.sort((a, b) => byName(a.to, b.to));
      n.in.sort((a, b) => byName(a.from, b.from));
    }
    // Every node in name order, so that a set of them is listed in that order in one pass.
    const sorted = nodes.slice().sort(byName);
    const programs = nodes.filter((n) => n.program).sort(byName);
    const modules = nodes.filter((n) => n.module).sort(byName);
    // The page's lists name nodes by their index into page.graphNodes, in the order shown:
    // every node, sorted by name. A name held by both a data item and a program or module is
    // there twice: each is the node spelled as it is, and of two spelled alike, the data item
    // comes first.
    const graphNodes = Array.isArray(page.graphNodes) ? page.graphNodes : [];
    const seen = new Set();
    const graphNodeList = graphNodes.map((name) => {
      if (typeof name !== 'string') return undefined;
      const k = key(name);
      const plain = index.get(k);
      const data = dataIndex.get(k);
      if (!plain || !data) return plain || data;
      const pick = plain.name === data.name ? (seen.has(k) ? plain : data) : name === data.name ? data : plain;
      seen.add(k);
      return pick;
    });
    const graphNode = (i) => graphNodeList[i];
    return {
      nodes, sorted, programs, modules, edges: kindEdges, statements, atLeast, graphNode,
      // A name as typed or in a fragment: a program or called name first, else a data name.
      find: (name) => index.get(key(name)) || dataIndex.get(key(name)),
      // Only names the page knows: a list may name a node of a kind it does not draw.
      entry: (page.entry || []).map(graphNode).filter(Boolean),
      unresolved: modules.filter((n) => !n.resolved),
      cycles: (page.cycles || []).map((ring) => ring.map(graphNode).filter(Boolean))
          .filter((ring) => ring.length > 0),
    };
  }

  // Everything reachable from start along `dir` ('out' or 'in'), start itself left out, in
  // name order: marks by node id, then one pass over the nodes in that order, which is quicker
  // than a sort when the set is much of a large system.
  function reach(start, dir) {
    const seen = new Uint8Array(model.nodes.length);
    seen[start.id] = 1;
    const stack = [start];
    let count = 0;
    while (stack.length > 0) {
      for (const e of stack.pop()[dir]) {
        const next = dir === 'out' ? e.to : e.from;
        if (seen[next.id] === 0) {
          seen[next.id] = 1;
          count++;
          stack.push(next);
        }
      }
    }
    seen[start.id] = 0;
    const found = [];
    if (count > 0) {
      for (const n of model.sorted) if (seen[n.id] === 1) found.push(n);
    }
    return found;
  }

  // ---- Links to the sources ------------------------------------------------------------------

  // Each byte of a path (one character per byte) that is not unreserved becomes %XX, so the
  // link names the file's own bytes; "/" separates the segments and is kept, and so is ":",
  // which a segment may hold as it is (the drive of C:/x).
  function encodePath(path) {
    let out = '';
    for (const ch of path) {
      const c = ch.codePointAt(0);
      if (/[A-Za-z0-9\-._~\/:]/.test(ch)) {
        out += ch;
      } else if (c < 0x100) {
        out += '%' + c.toString(16).toUpperCase().padStart(2, '0');
      } else {
        out += encodeURIComponent(ch);
      }
    }
    return out;
  }

  // {path} is the path as a URL path, always with a leading "/" ("/home/x", "/C:/x"). Where the
  // template already has a "/" before {path}, other than the "//" of a bare "scheme://", that "/"
  // is not repeated: "file://{path}", "file:///{path}" and "vscode://file/{path}:{line}" all work.
  function sourceLink(template, path, line) {
    let encoded = encodePath(path);
    if (!encoded.startsWith('/')) encoded = '/' + encoded;
    const parts = template.split('{path}');
    let link = parts[0];
    for (let i = 1; i < parts.length; i++) {
      const slash = link.endsWith('/') && !/^[A-Za-z][A-Za-z0-9+.-]*:\/\/$/.test(link);
      link += (slash ? encoded.slice(1) : encoded) + parts[i];
    }
    return link.split('{line}').join(String(line === null ? 1 : line));
  }

  const times = (e) => (e.atLeast ? '10 or more times' : e.count === 1 ? '1 time' : `${e.count} times`);
  const cellText = (e) => (e.atLeast ? '10+' : String(e.count));
  const onlyPlain = (e) => e.kinds.size === 1 && e.kinds.has('call');
  // The marks of a cell's kinds, each a letter of its own colour; a plain CALL has none.
  function markOf(e) {
    const mark = el('span', 'mark');
    for (const k of e.kinds.keys()) {
      if (CALL_KINDS.get(k).mark !== '') mark.append(el('span', `k-${k}`, CALL_KINDS.get(k).mark));
    }
    return mark;
  }

  // The data items that named a kind's targets and where each got its target: "via WS-PGM
  // (line 59)", the file too where that is not the statement's (a copybook), "target not known"
  // where no literal was found. Empty when every site names its target as a literal.
  function viaText(part) {
    const seen = new Set();
    const items = [];
    for (const s of part.sites) {
      if (typeof s.via !== 'string' || s.via === '') continue;
      const a = s.assignment;
      const where = !a ? 'target not known' :
          a.file && a.file !== s.file ? `${a.file} line ${a.line}` : `line ${a.line}`;
      const item = `${s.via} (${where})`;
      if (!seen.has(item)) {
        seen.add(item);
        items.push(item);
      }
    }
    return items.length === 0 ? '' : 'via ' + items.join(', ');
  }

  // The first line says how often and where first; a line per kind follows, with its counts
  // when there are more kinds than one, unless the only kind is a plain CALL of a literal.
  function callText(e) {
    const lines = [`${e.from.name} calls ${e.to.name} ${times(e)}` +
        (e.line === null ? '' : `, first at line ${e.line}`)];
    for (const part of e.kinds.values()) {
      const via = viaText(part);
      if (onlyPlain(e) && via === '') break;
      let text = CALL_KINDS.get(part.kind).label;
      if (e.kinds.size > 1) text += ` ${times(part)}` + (part.line === null ? '' : `, first at line ${part.line}`);
      lines.push(via === '' ? text : `${text}, ${via}`);
    }
    return lines.join('\n');
  }

  // ---- The page ------------------------------------------------------------------------------

  const dataElement = $('quorvel-data');
  if (!dataElement || dataElement.textContent.trim() === '') {
    document.body.prepend(el('p', 'error', 'This page holds no call data. Make it with quorvel-view html.'));
    return;
  }
  const doc = JSON.parse(dataElement.textContent);
  const page = doc.page || {};
  const template = typeof page.linkTemplate === 'string' ? page.linkTemplate : 'file://{path}';
  const model = buildModel(doc);
  // picked: the node last clicked, which the fragment names ambiguously when a data item has
  // the name of a program or module. depth: how far the drawing of the selection reaches.
  const state = {filter: '', sort: 'name', selected: null, picked: null, depth: 1};

  // A name's classes: "unresolved" for every name no program of the inputs has, and its kind.
  const nameClasses = (n) => (n.program ? 'k-program' : `unresolved k-${n.kind}`);
  const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  const clamp = (x, low, high) => Math.min(high, Math.max(low, x));

  function nameButton(n, text) {
    const b = el('button', 'nm ' + nameClasses(n), text === undefined ? n.name : text);
    b.type = 'button';
    b.dataset.node = n.id;
    return b;
  }

  // A long list shows its first `cap` items and a button that shows the rest, so that a name
  // with thousands of callers draws as fast as one with five.
  function cappedList(list, items, cap, fill) {
    const f = document.createDocumentFragment();
    for (const item of items.length > cap ? items.slice(0, cap) : items) f.append(fill(item));
    list.replaceChildren(f);
    let more = list.nextElementSibling;
    if (more && more.classList.contains('more')) more.remove();
    if (items.length <= cap) return;
    more = el('p', 'more', `${items.length - cap} more not listed. `);
    const all = el('button', 'show-all', `Show all ${items.length}`);
    all.type = 'button';
    all.addEventListener('click', () => cappedList(list, items, Infinity, fill));
    more.append(all);
    list.after(more);
  }

  function nameItem(n) {
    const li = el('li');
    li.append(nameButton(n));
    return li;
  }

  function drawHeader() {
    // A page of sources alone has no report to list.
    $('reports').hidden = doc.reports.length === 0;
    const body = $('reports').tBodies[0];
    for (const r of doc.reports) {
      const tr = el('tr');
      for (const v of [r.path, r.date, r.programs, r.columns, r.tagJump ? 'yes' : 'no']) {
        tr.append(el('td', '', String(v)));
      }
      body.append(tr);
    }
    const counts = [
      ...(doc.sources > 0 ? [['sources', doc.sources]] : []),
      ['programs', model.programs.length],
      ['modules', model.modules.length],
      ['calls', (model.atLeast ? 'at least ' : '') + model.statements],
      ['edges', model.edges],
      ['unresolved', model.unresolved.length],
      ['entry programs', model.entry.length],
      ['cycles', model.cycles.length],
    ];
    for (const [label, value] of counts) {
      const div = el('div');
      div.dataset.count = label;
      div.append(el('dt', '', label), el('dd', '', String(value)));
      $('counts').append(div);
    }
    $('counts').querySelector('[data-count="calls"]').title =
        'CALL, LINK and XCTL statements (one per target of a dynamic CALL)';
    $('counts').querySelector('[data-count="edges"]').title =
        'caller-callee pairs, one per kind of call, as the graph draws them';
  }

  // What the marks and the colours of the matrix mean, from the same tables that draw them.
  function drawLegend() {
    const legend = $('legend');
    const names = el('div', 'legend-group', 'Columns:');
    for (const [kind, {legend: text}] of NODE_KINDS) {
      const item = el('span', 'legend-item');
      item.dataset.kind = kind;
      item.append(el('span', `swatch k-${kind}`), ` ${text}`);
      names.append(' ', item);
    }
    const cells = el('div', 'legend-group', 'Cells:');
    for (const [kind, {mark, legend: text}] of CALL_KINDS) {
      const item = el('span', 'legend-item');
      item.dataset.kind = kind;
      if (mark !== '') item.append(el('span', `mark k-${kind}`, mark), ' ');
      item.append(text);
      cells.append(' ', item);
    }
    legend.replaceChildren(names, cells);
  }

  // Runs `then` once what was just drawn is on the screen: the task after the next frame's
  // layout and paint.
  const afterPaint = (then) => requestAnimationFrame(() => setTimeout(then, 0));

  // ---- What the filter shows -----------------------------------------------------------------

  // The rows in each order, sorted once.
  const orders = new Map([['name', model.programs]]);
  function ordered(sort) {
    if (!orders.has(sort)) {
      const rows = model.programs.slice();
      if (sort === 'fanout') rows.sort((a, b) => b.out.length - a.out.length || byName(a, b));
      if (sort === 'fanin') rows.sort((a, b) => b.in.length - a.in.length || byName(a, b));
      orders.set(sort, rows);
    }
    return orders.get(sort);
  }

  // The names that hold the filter are kept, each program with every column it calls and each
  // module with every row that calls it: what the matched names call and what calls them stays
  // in sight. `matched` flags the names that hold it, by node id; null without a filter.
  function shownFor(filter, sort) {
    const needle = key(filter);
    const all = ordered(sort);
    if (needle === '') {
      return {needle, rows: all, cols: model.modules, matched: null, rowFlags: null, colFlags: null,
              matchedRows: all.length, matchedCols: model.modules.length};
    }
    const size = model.nodes.length;
    const matched = new Uint8Array(size);
    const rowFlags = new Uint8Array(size);
    const colFlags = new Uint8Array(size);
    let matchedRows = 0;
    let matchedCols = 0;
    for (const p of model.programs) {
      if (!p.key.includes(needle)) continue;
      matched[p.id] = rowFlags[p.id] = 1;
      matchedRows++;
      for (const e of p.out) colFlags[e.to.id] = 1;
    }
    for (const m of model.modules) {
      if (!m.key.includes(needle)) continue;
      matched[m.id] = colFlags[m.id] = 1;
      matchedCols++;
      for (const e of m.in) rowFlags[e.from.id] = 1;
    }
    return {needle, rows: all.filter((p) => rowFlags[p.id] === 1),
            cols: model.modules.filter((m) => colFlags[m.id] === 1),
            matched, rowFlags, colFlags, matchedRows, matchedCols};
  }

  // ---- The lists -----------------------------------------------------------------------------

  const LIST_CAP = 500;
  const RING_CAP = 100;  // a large system may hold one ring of thousands

  // The entry programs among the rows shown, the unresolved modules among the columns shown,
  // and the cycles with a name shown; each count says how many of all.
  function drawLists() {
    const shown = grid;
    const filtered = shown.matched !== null;
    const count = (list, total) => (filtered ? `(${list.length} of ${total.length})` : `(${list.length})`);
    const entry = filtered ? model.entry.filter((n) => shown.rowFlags[n.id] === 1) : model.entry;
    const unresolved = filtered ? model.unresolved.filter((n) => shown.colFlags[n.id] === 1) : model.unresolved;
    const cycles = filtered ?
      model.cycles.filter((ring) => ring.some((n) => shown.rowFlags[n.id] === 1 || shown.colFlags[n.id] === 1)) :
      model.cycles;
    $('entry-n').textContent = count(entry, model.entry);
    cappedList($('entry'), entry, LIST_CAP, nameItem);
    $('unresolved-n').textContent = count(unresolved, model.unresolved);
    cappedList($('unresolved'), unresolved, LIST_CAP, nameItem);
    $('cycles-n').textContent = count(cycles, model.cycles);
    cappedList($('cycles'), cycles, LIST_CAP, (ring) => {
      const li = el('li');
      const ul = el('ul', 'names');
      li.append(ul);
      cappedList(ul, ring, RING_CAP, nameItem);
      return li;
    });
    const note = $('lists-filter');
    note.hidden = !filtered;
    note.textContent = filtered ?
      `The lists follow the filter "${state.filter}": they name only what the matrix shows.` : '';
    performance.mark('quorvel-lists-drawn');
  }

  let listTimer = 0;
  function scheduleLists() {
    clearTimeout(listTimer);
    listTimer = setTimeout(drawLists, 150);
  }

  // ---- The matrix ----------------------------------------------------------------------------

  // Sizes in CSS pixels. The table is as large as the whole matrix, so that the box scrolls
  // over all of it and the header and the names stick, but only the blocks of rows and columns
  // in sight (and the block around them) are made; empty rows and columns of the same size
  // stand for the rest. Every cell is a cell of its own, so each column has its own border:
  // the grid lines fall on whole pixels at every column, however wide the matrix.
  const CELL = 28;
  const ROW = 23;
  const BLOCK = 16;
  const CHAR = 7.9;  // a monospace character of the names at 13 px, rounded up

  // The matrix for the current filter and order: what is shown, and the window drawn of it.
  let grid = null;

  function drawMatrix() {
    const shown = shownFor(state.filter, state.sort);
    const colPos = new Int32Array(model.nodes.length).fill(-1);
    const bands = shown.cols.map((m, i) => {
      colPos[m.id] = i;
      return m.program ? '' : `u-${m.kind}`;
    });
    const longest = (list) => list.reduce((most, n) => Math.max(most, n.name.length), 0);
    grid = {
      ...shown, colPos, bands,
      names: Math.round(clamp(14 + CHAR * longest(shown.rows), 104, 260)),
      head: Math.round(clamp(14 + CHAR * longest(shown.cols), 60, 260)),
      window: null,
    };
    drawWindow(true);
    $('shown').textContent = shownText(shown);
  }

  function shownText(shown) {
    const all = `${shown.rows.length} of ${model.programs.length} programs, ` +
        `${shown.cols.length} of ${model.modules.length} modules`;
    if (shown.matched === null) return all;
    return `${all} shown: ${plural(shown.matchedRows, 'program')} and ${plural(shown.matchedCols, 'module')} ` +
        `hold "${state.filter}", with the columns they call and the rows that call them`;
  }

  // Where the box is scrolled to and how large its section is, as last seen by the scroll
  // handler and a resize observer: read there, they make a redraw lay out the page once, not
  // once more to measure it.
  const seen = {top: 0, left: 0, width: window.innerWidth};
  new ResizeObserver(([entry]) => {
    seen.width = entry.contentRect.width;
    if (grid !== null) drawWindow(false);
  }).observe($('matrix-section'));

  // The blocks of rows and columns the box can show at its scroll position: whole blocks, so
  // that a short scroll needs no new window.
  function windowNow() {
    // The box is at most 75% of the window high, and as wide as its section.
    const height = window.innerHeight * 0.75;
    const width = seen.width;
    const span = (first, last, count) => [
      clamp(Math.floor(first / BLOCK) * BLOCK, 0, count),
      clamp(Math.ceil((last + 1) / BLOCK) * BLOCK, 0, count),
    ];
    const [r0, r1] = span(Math.floor(seen.top / ROW),
                          Math.ceil((seen.top + height - grid.head) / ROW), grid.rows.length);
    const [c0, c1] = span(Math.floor(seen.left / CELL),
                          Math.ceil((seen.left + width - grid.names) / CELL), grid.cols.length);
    return {r0, r1, c0, c1};
  }

  function drawWindow(force) {
    const w = windowNow();
    const old = grid.window;
    // A window already drawn that holds the one needed is kept.
    if (!force && old && old.r0 <= w.r0 && w.r1 <= old.r1 && old.c0 <= w.c0 && w.c1 <= old.c1) return;
    grid.window = w;
    lit = {row: null, head: null};
    $('matrix-column').hidden = true;
    const table = matrixTable(grid, w);
    $('matrix').replaceWith(table);
    $('matrix-column').style.height = `${grid.head + grid.rows.length * ROW}px`;
    markSelection();
  }

  function callCell(td, p, e) {
    const kinds = [...e.kinds.keys()];
    td.classList.add('call', ...kinds.map((k) => `k-${k}`));
    td.dataset.kinds = kinds.join(' ');
    td.title = callText(e);
    const inner = p.path ? el('a') : td;
    inner.append(el('span', e.atLeast || e.count > 99 ? 'count wide' : 'count', cellText(e)));
    if (!onlyPlain(e)) inner.append(markOf(e));
    if (p.path) {
      inner.href = sourceLink(template, p.path, e.line);
      td.append(inner);
    }
  }

  function matrixTable(g, {r0, r1, c0, c1}) {
    const cols = g.cols.length;
    const table = el('table');
    table.id = 'matrix';
    table.style.width = `${g.names + cols * CELL}px`;
    const colgroup = el('colgroup');
    const addCol = (width) => {
      const c = el('col');
      c.style.width = `${width}px`;
      colgroup.append(c);
    };
    addCol(g.names);
    if (c0 > 0) addCol(c0 * CELL);
    for (let c = c0; c < c1; c++) addCol(CELL);
    if (c1 < cols) addCol((cols - c1) * CELL);
    const span = 1 + (c0 > 0) + (c1 - c0) + (c1 < cols);
    const matchClass = (n) => (g.matched !== null && g.matched[n.id] === 1 ? ' match' : '');

    const head = el('tr');
    head.style.height = `${g.head}px`;
    head.append(el('th', 'corner', 'program \\ module'));
    if (c0 > 0) head.append(el('th', 'pad'));
    for (let c = c0; c < c1; c++) {
      const m = g.cols[c];
      const th = el('th', 'col ' + nameClasses(m) + matchClass(m));
      th.dataset.col = c + 1;
      th.append(nameButton(m));
      if (!m.program) th.title = `${m.name}: ${NODE_KINDS.get(m.kind).label}`;
      head.append(th);
    }
    if (c1 < cols) head.append(el('th', 'pad'));
    const thead = el('thead');
    thead.append(head);

    const body = el('tbody');
    const padRow = (height) => {
      const tr = el('tr', 'pad');
      const td = el('td', 'pad');
      td.colSpan = span;
      td.style.height = `${height}px`;
      tr.append(td);
      body.append(tr);
    };
    if (r0 > 0) padRow(r0 * ROW);
    const calls = new Array(c1 - c0);
    for (let r = r0; r < r1; r++) {
      const p = g.rows[r];
      const tr = el('tr');
      const th = el('th', matchClass(p).trim());
      th.append(nameButton(p));
      tr.append(th);
      if (c0 > 0) tr.append(el('td', 'pad'));
      calls.fill(undefined);
      for (const e of p.out) {
        const c = g.colPos[e.to.id];
        if (c >= c0 && c < c1) calls[c - c0] = e;
      }
      for (let c = c0; c < c1; c++) {
        const td = document.createElement('td');
        if (g.bands[c] !== '') td.className = g.bands[c];
        const e = calls[c - c0];
        if (e !== undefined) {
          td.dataset.col = c + 1;
          callCell(td, p, e);
        }
        tr.append(td);
      }
      if (c1 < cols) tr.append(el('td', 'pad'));
      body.append(tr);
    }
    if (r1 < g.rows.length) padRow((g.rows.length - r1) * ROW);
    if (g.rows.length === 0) {
      const tr = el('tr', 'pad');
      const td = el('td', 'none', 'No program or module name holds the filter.');
      td.colSpan = span;
      tr.append(td);
      body.append(tr);
    }
    table.append(colgroup, thead, body);
    return table;
  }

  let scrolled = 0;
  $('matrix-box').addEventListener('scroll', () => {
    if (scrolled === 0) {
      scrolled = requestAnimationFrame(() => {
        scrolled = 0;
        seen.top = $('matrix-box').scrollTop;
        seen.left = $('matrix-box').scrollLeft;
        drawWindow(false);
      });
    }
  }, {passive: true});
  window.addEventListener('resize', () => drawWindow(false));

  // Hover lights the row through its element and the column through one layer laid over the
  // cells, so a move touches a handful of elements whatever the size of the matrix.
  let lit = {row: null, head: null};
  function light(row, col) {
    const table = $('matrix');
    const head = col > 0 ? table.tHead.querySelector(`th[data-col="${col}"]`) : null;
    if (lit.row !== row) {
      if (lit.row) lit.row.classList.remove('hover');
      if (row) row.classList.add('hover');
    }
    if (lit.head !== head) {
      if (lit.head) lit.head.classList.remove('hover');
      if (head) head.classList.add('hover');
      const column = $('matrix-column');
      column.hidden = head === null;
      column.style.left = `${grid.names + (col - 1) * CELL}px`;
    }
    lit = {row, head};
  }
  $('matrix-box').addEventListener('mousemove', (ev) => {
    const cell = ev.target.closest('td, th');
    if (!cell || cell.closest('thead') || !cell.closest('#matrix') || cell.parentElement.classList.contains('pad')) {
      return light(null, 0);
    }
    const x = ev.clientX - $('matrix').getBoundingClientRect().left - grid.names;
    const col = cell.tagName === 'TH' || cell.classList.contains('pad') ? 0 : Math.floor(x / CELL) + 1;
    light(cell.parentElement, col);
  });
  $('matrix-box').addEventListener('mouseleave', () => light(null, 0));

  // ---- The neighbourhood of the selection ----------------------------------------------------

  // The SVG namespace as the HTML parser gives it, so that the page holds no address at all.
  const SVG = new DOMParser().parseFromString('<svg></svg>', 'text/html').querySelector('svg').namespaceURI;
  function svgEl(tag, attrs, className) {
    const e = document.createElementNS(SVG, tag);
    if (className) e.setAttribute('class', className);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    return e;
  }
  function svgText(x, y, text, className) {
    const t = svgEl('text', {x, y}, className);
    t.textContent = text;
    return t;
  }
  function svgTitle(text) {
    const t = svgEl('title');
    t.textContent = text;
    return t;
  }

  // The drawing's sizes in CSS pixels; names are 12 px monospace.
  const HOOD = {nodeHeight: 20, pitch: 25, gap: 56, pad: 10, label: 34, charWidth: 7.3, column: 20};
  const DEPTHS = [[1, '1'], [2, '2'], [Infinity, 'all']];

  // The names `dir` ('in' for callers, 'out' for callees) steps away from `start`, a list per
  // step up to `depth`; each name at its least distance, the start itself left out.
  function levels(start, dir, depth) {
    const seen = new Set([start]);
    const out = [];
    let frontier = [start];
    for (let d = 1; d <= depth && frontier.length > 0; d++) {
      const next = [];
      for (const n of frontier) {
        for (const e of n[dir]) {
          const other = dir === 'in' ? e.from : e.to;
          if (!seen.has(other)) {
            seen.add(other);
            next.push(other);
          }
        }
      }
      if (next.length > 0) out.push(next);
      frontier = next;
    }
    return out;
  }

  // One side of the drawing: for each step a column of at most HOOD.column names, "N more" in
  // the last place of one that is longer. The names of the first step are in name order; those
  // further out are placed by where their neighbours one step in stand, so that edges cross
  // little, and those whose neighbours are not drawn come last.
  function sideColumns(start, dir, depth) {
    const inward = dir === 'in' ? (n) => n.out.map((e) => e.to) : (n) => n.in.map((e) => e.from);
    const columns = [];
    let placed = new Map([[start, 0]]);
    for (const names of levels(start, dir, depth)) {
      const rank = new Map();
      for (const n of names) {
        let sum = 0;
        let count = 0;
        for (const m of inward(n)) {
          const at = placed.get(m);
          if (at !== undefined) {
            sum += at;
            count++;
          }
        }
        rank.set(n, count === 0 ? Infinity : sum / count);
      }
      const sorted = columns.length === 0 ? names.slice().sort(byName) :
        names.slice().sort((a, b) => rank.get(a) - rank.get(b) || byName(a, b));
      const fits = sorted.length <= HOOD.column ? sorted.length : HOOD.column - 1;
      const drawn = sorted.slice(0, fits);
      columns.push({names: drawn, total: names.length, more: names.length - fits});
      placed = new Map(drawn.map((n, i) => [n, i]));
    }
    return columns;
  }

  const textWidth = (name) => Math.ceil(name.length * HOOD.charWidth);
  const nodeTitle = (n) => `${n.name}: ${n.program ? 'program' : NODE_KINDS.get(n.kind).label}, ` +
      `${plural(n.in.length, 'caller')}, ${plural(n.out.length, 'callee')}`;

  function hoodDrawing(n, depth) {
    const callers = sideColumns(n, 'in', depth);
    const callees = sideColumns(n, 'out', depth);
    // Left to right: the callers furthest away first, the selection, the callees.
    const columns = [
      ...callers.map((c, i) => ({...c, side: 'in', step: i + 1})).reverse(),
      {names: [n], total: 1, more: 0, side: 'self', step: 0},
      ...callees.map((c, i) => ({...c, side: 'out', step: i + 1})),
    ];
    const rowsOf = (c) => c.names.length + (c.more > 0 ? 1 : 0);
    const tallest = Math.max(...columns.map(rowsOf));
    const height = HOOD.label + tallest * HOOD.pitch + HOOD.pad;
    let x = HOOD.pad;
    for (const c of columns) {
      c.x = x;
      c.width = Math.max(64, ...c.names.map((m) => textWidth(m.name) + 14), c.more > 0 ? 90 : 0);
      c.top = HOOD.label + ((tallest - rowsOf(c)) * HOOD.pitch) / 2;
      x += c.width + HOOD.gap;
    }
    const width = x - HOOD.gap + HOOD.pad;
    const svg = svgEl('svg', {width, height, viewBox: `0 0 ${width} ${height}`, role: 'img'}, 'hood');
    svg.setAttribute('aria-label', `Callers and callees of ${n.name}`);
    const defs = svgEl('defs');
    for (const kind of CALL_KINDS.keys()) {
      const marker = svgEl('marker', {id: `hood-arrow-${kind}`, viewBox: '0 0 8 8', refX: 8, refY: 4,
        markerWidth: 7, markerHeight: 7, orient: 'auto'}, `arrow k-${kind}`);
      marker.append(svgEl('path', {d: 'M0,0 L8,4 L0,8 z'}));
      defs.append(marker);
    }
    svg.append(defs);

    // Where each drawn name stands, a map per side (a name in a cycle with the selection is
    // drawn on both).
    const at = {in: new Map(), out: new Map(), self: new Map()};
    const edges = svgEl('g', {}, 'edges');
    const nodes = svgEl('g', {}, 'nodes');
    for (const c of columns) {
      const label = c.side === 'self' ? ['selected', ''] :
        [plural(c.total, c.side === 'in' ? 'caller' : 'callee'), c.step === 1 ? '1 step' : `${c.step} steps`];
      nodes.append(svgText(c.x, 13, label[0], 'col-label'), svgText(c.x, 26, label[1], 'col-label'));
      c.names.forEach((m, i) => {
        const y = c.top + i * HOOD.pitch;
        at[c.side].set(m, {x: c.x, y, width: c.width, step: c.step});
        const g = svgEl('g', {tabindex: 0, role: 'button', 'aria-label': nodeTitle(m)},
                        `node ${nameClasses(m)}${c.side === 'self' ? ' centre' : ''}`);
        g.dataset.node = m.id;
        g.append(svgTitle(nodeTitle(m)),
                 svgEl('rect', {x: c.x, y, width: c.width, height: HOOD.nodeHeight, rx: 3}),
                 svgText(c.x + 7, y + 14, m.name));
        nodes.append(g);
      });
      if (c.more > 0) {
        const y = c.top + c.names.length * HOOD.pitch;
        const g = svgEl('g', {}, 'more');
        const who = c.side === 'in' ? 'callers' : 'callees';
        const list = c.side === 'in' ? 'impact set' : 'dependency set';
        g.append(svgTitle(`${c.more} more ${who} ${c.step === 1 ? '1 step' : `${c.step} steps`} away are not drawn; ` +
                          `the ${list} below names them all`),
                 svgEl('rect', {x: c.x, y, width: c.width, height: HOOD.nodeHeight, rx: 3}),
                 svgText(c.x + 7, y + 14, `${c.more} more`));
        nodes.append(g);
      }
    }
    // Each call from one column into the next towards the callees: a path per kind, its
    // tooltip the cell's. The ends of a box's edges are spread over its height, in the order of
    // the boxes at their other ends, so that they neither cross there nor meet in one point.
    const centre = at.self.get(n);
    const drawnEdges = [];
    for (const [m, from] of at.in) {
      for (const e of m.out) {
        const to = from.step === 1 ? (e.to === n ? centre : undefined) : at.in.get(e.to);
        if (to !== undefined && to.step === from.step - 1) drawnEdges.push({e, from, to});
      }
    }
    const inner = new Map([[n, centre], ...at.out]);
    for (const [m, from] of inner) {
      for (const e of m.out) {
        const to = at.out.get(e.to);
        if (to !== undefined && to.step === from.step + 1) drawnEdges.push({e, from, to});
      }
    }
    // A box's edges leave from its right side and arrive at its left one.
    const ends = new Map([['from', new Map()], ['to', new Map()]]);
    for (const d of drawnEdges) {
      for (const [side, box, other] of [['from', d.from, d.to], ['to', d.to, d.from]]) {
        const list = ends.get(side);
        if (!list.has(box)) list.set(box, []);
        list.get(box).push({other: other.y, d});
      }
    }
    for (const [side, boxes] of ends) {
      for (const [box, list] of boxes) {
        list.sort((a, b) => a.other - b.other);
        const usable = HOOD.nodeHeight - 8;
        list.forEach(({d}, i) => {
          d[side === 'from' ? 'y1' : 'y2'] =
            box.y + 4 + (list.length === 1 ? usable / 2 : (usable * i) / (list.length - 1));
        });
      }
    }
    for (const {e, from, to, y1: fromY, y2: toY} of drawnEdges) {
      const g = svgEl('g', {}, 'edge');
      g.append(svgTitle(callText(e)));
      const kinds = [...e.kinds.keys()];
      kinds.forEach((kind, i) => {
        const shift = (i - (kinds.length - 1) / 2) * 3;
        const x1 = from.x + from.width;
        const y1 = fromY + shift;
        const x2 = to.x - 1;
        const y2 = toY + shift;
        const mid = (x1 + x2) / 2;
        const d = `M${x1},${y1} C${mid},${y1} ${mid},${y2} ${x2},${y2}`;
        g.append(svgEl('path', {d, 'marker-end': `url(#hood-arrow-${kind})`}, `line k-${kind}`));
      });
      edges.append(g);
    }
    // A program that calls itself: a loop over its box.
    const self = n.out.find((e) => e.to === n);
    if (self) {
      const g = svgEl('g', {}, 'edge');
      g.append(svgTitle(callText(self)));
      const left = centre.x + centre.width * 0.35;
      const right = centre.x + centre.width * 0.65;
      const kind = self.kinds.keys().next().value;
      const top = centre.y - 18;
      const d = `M${left},${centre.y} C${left - 6},${top} ${right + 6},${top} ${right},${centre.y - 1}`;
      g.append(svgEl('path', {d, 'marker-end': `url(#hood-arrow-${kind})`}, `line k-${kind}`));
      edges.append(g);
    }
    svg.append(edges, nodes);
    return {svg, centreX: centre.x + centre.width / 2};
  }

  function drawHood(n) {
    const box = el('section');
    box.id = 'hood';
    box.setAttribute('aria-label', 'Callers and callees by distance');
    const controls = el('div', 'hood-controls', 'Depth ');
    for (const [depth, text] of DEPTHS) {
      const b = el('button', 'depth', text);
      b.type = 'button';
      b.dataset.depth = text;
      b.setAttribute('aria-pressed', String(depth === state.depth));
      b.addEventListener('click', () => {
        state.depth = depth;
        const hood = drawHood(n);
        $('hood').replaceWith(hood);
        centreHood(hood);
      });
      controls.append(' ', b);
    }
    const {svg, centreX} = hoodDrawing(n, state.depth);
    const view = el('div', 'hood-view');
    view.append(svg);
    view.dataset.centre = centreX;
    const hint = el('p', 'hint', n.in.length + n.out.length === 0 ?
      'Nothing calls it and it calls nothing in these inputs.' :
      'Callers on the left and callees on the right, by the number of steps; each call between ' +
      'neighbouring columns is drawn. Click a name to select it.');
    box.append(controls, view, hint);
    return box;
  }

  // The selection in the middle of the drawing's view, once it is laid out.
  function centreHood(hood) {
    const view = hood.querySelector('.hood-view');
    view.scrollLeft = Number(view.dataset.centre) - view.clientWidth / 2;
  }

  // ---- Selection -----------------------------------------------------------------------------

  const PANEL_CAP = 200;

  function section(title, items, describe) {
    const s = el('section');
    s.append(el('h3', '', `${title} (${items.length})`));
    if (items.length === 0) {
      s.append(el('p', 'none', 'none'));
      return s;
    }
    const ul = el('ul', 'names');
    s.append(ul);
    cappedList(ul, items, PANEL_CAP, (item) => {
      const li = el('li');
      const n = describe ? describe.node(item) : item;
      li.append(nameButton(n));
      if (describe) li.append(...describe.detail(item));
      return li;
    });
    return s;
  }

  const countDetail = (e) =>
    (e.atLeast ? ' 10+' : ` ${e.count}\u00d7`) + (e.line === null ? '' : `, line ${e.line}`);

  // " 3×, line 52 · CALL": how often and where first, then each kind, with its own counts
  // when there are more than one, and the data items that named the targets.
  function edgeDetail(e) {
    const kinds = el('span', 'kinds', ' \u00b7 ');
    let first = true;
    for (const part of e.kinds.values()) {
      if (!first) kinds.append('; ');
      first = false;
      const text = CALL_KINDS.get(part.kind).short + (e.kinds.size > 1 ? countDetail(part) : '');
      kinds.append(el('span', `kind k-${part.kind}`, text));
      const via = viaText(part);
      if (via !== '') kinds.append(' ', el('span', 'via', via));
    }
    return [el('span', 'detail', countDetail(e)), kinds];
  }

  function drawPanel() {
    const panel = $('panel');
    const n = state.selected;
    if (n === null) {
      panel.replaceChildren(el('p', 'hint', 'Click a program or module name to see who calls it and what it calls.'));
      return;
    }
    const kind = n.program ? 'program' : NODE_KINDS.get(n.kind).label;
    const parts = [el('h2', 'selected', n.name), el('p', 'kind', kind)];
    if (n.program) {
      const p = el('p', 'source');
      const report = doc.reports[n.report];
      if (n.path) {
        // Shown as it opens from where the page was made; the link needs the absolute path.
        const a = el('a', '', n.source === null ? n.path : n.source);
        a.href = sourceLink(template, n.path, n.line);
        p.append('source ', a);
      } else {
        p.append('source unknown');
      }
      if (report) p.append(el('span', 'detail', ` (report ${report.path})`));
      parts.push(p);
    }
    const hood = drawHood(n);
    const impact = reach(n, 'in');
    const deps = reach(n, 'out');
    const callers = section('Callers', n.in, {node: (e) => e.from, detail: edgeDetail});
    callers.id = 'sel-callers';
    const callees = section('Callees', n.out, {node: (e) => e.to, detail: edgeDetail});
    callees.id = 'sel-callees';
    const impactSection = section('Impact set', impact);
    impactSection.id = 'sel-impact';
    impactSection.append(el('p', 'hint', 'Everything that reaches it: what may break when it changes.'));
    const depSection = section('Dependency set', deps);
    depSection.id = 'sel-deps';
    depSection.append(el('p', 'hint', 'Everything it reaches.'));
    parts.push(hood, callers, callees, impactSection, depSection);
    panel.replaceChildren(...parts);
    panel.scrollTop = 0;
    centreHood(hood);
  }

  function markSelection() {
    for (const e of document.querySelectorAll('#matrix .selected-name, #graph-box .selected-name')) {
      e.classList.remove('selected-name');
    }
    const n = state.selected;
    if (n === null) return;
    for (const e of document.querySelectorAll(`#matrix [data-node="${n.id}"], #graph-box [data-node="${n.id}"]`)) {
      e.classList.add('selected-name');
    }
  }

  // The fragment the panel was last drawn for.
  let drawnFor = null;

  function selectFromHash() {
    drawnFor = location.hash;
    const raw = location.hash.slice(1);
    let name = raw;
    try {
      name = decodeURIComponent(raw);
    } catch (_) {
      // A fragment typed by hand may hold a lone %; take it as it is.
    }
    const picked = state.picked !== null && state.picked.name === name ? state.picked : null;
    state.selected = name === '' ? null : picked || model.find(name) || null;
    drawPanel();
    markSelection();
    if (name !== '' && state.selected === null) {
      $('panel').replaceChildren(el('p', 'none', `No program or module named ${name} in these inputs.`));
    }
    afterPaint(() => performance.mark('quorvel-neighbourhood-drawn'));
  }

  // Drawn at once; the fragment keeps the choice for a reload and the Back button, whose
  // hashchange draws again only a fragment not drawn yet.
  function select(n) {
    state.picked = n;
    const hash = '#' + encodeURIComponent(n.name);
    if (location.hash !== hash) location.hash = hash;
    selectFromHash();
  }

  document.addEventListener('click', (ev) => {
    const target = ev.target.closest('[data-node]');
    if (!target) return;
    ev.preventDefault();
    select(model.nodes[Number(target.dataset.node)]);
  });
  // The names of the drawing are no buttons, but Enter and Space select them as they do one.
  document.addEventListener('keydown', (ev) => {
    if ((ev.key !== 'Enter' && ev.key !== ' ') || !(ev.target instanceof SVGElement)) return;
    const target = ev.target.closest('[data-node]');
    if (!target) return;
    ev.preventDefault();
    select(model.nodes[Number(target.dataset.node)]);
    const centre = document.querySelector('#hood .node.centre');
    if (centre) centre.focus();
  });
  window.addEventListener('hashchange', () => {
    if (location.hash !== drawnFor) selectFromHash();
  });

  // ---- Filter and order ----------------------------------------------------------------------

  // A key redraws at once, and keys that come faster than frames once a frame; the lists
  // follow when typing pauses.
  function redraw() {
    if (seen.top !== 0 || seen.left !== 0) {
      $('matrix-box').scrollTo(0, 0);
      seen.top = seen.left = 0;
    }
    drawMatrix();
    afterPaint(() => performance.mark('quorvel-matrix-drawn'));
    scheduleLists();
  }
  let drewThisFrame = false;
  let pending = 0;
  function filterNow() {
    if ($('filter').value === state.filter) return;
    state.filter = $('filter').value;
    redraw();
    drewThisFrame = true;
    requestAnimationFrame(() => {
      drewThisFrame = false;
    });
  }
  $('filter').addEventListener('input', () => {
    if (!drewThisFrame) return filterNow();
    if (pending === 0) {
      pending = requestAnimationFrame(() => {
        pending = 0;
        filterNow();
      });
    }
  });
  $('sort').addEventListener('change', () => {
    state.sort = $('sort').value;
    redraw();
  });
  document.addEventListener('keydown', (ev) => {
    const typing = ev.target.closest && ev.target.closest('input, select, textarea');
    if (ev.key === '/' && !typing && !ev.ctrlKey && !ev.metaKey && !ev.altKey) {
      ev.preventDefault();
      $('filter').focus();
      $('filter').select();
    } else if (ev.key === 'Escape' && ev.target === $('filter')) {
      $('filter').value = '';
      state.filter = '';
      redraw();
    }
  });

  // ---- Graph ---------------------------------------------------------------------------------

  // The SVG is Graphviz's output, but names inside it come from reports: it is parsed as XML
  // and only the elements and attributes Graphviz writes for a plain graph are kept, so that
  // nothing can run, animate or load (no scripts, <animate>/<set>, event attributes or links).
  const SVG_ELEMENTS = new Set(['svg', 'g', 'title', 'polygon', 'ellipse', 'path', 'polyline', 'text']);
  const SVG_ATTRIBUTES = new Set([
    'id', 'class', 'transform', 'points', 'd', 'cx', 'cy', 'rx', 'ry', 'x', 'y', 'fill', 'stroke',
    'stroke-width', 'stroke-dasharray', 'font-family', 'font-size', 'font-weight', 'font-style',
    'text-anchor', 'viewBox', 'width', 'height', 'fill-opacity', 'stroke-opacity',
  ]);
  function cleanSvg(text) {
    const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
    const svg = parsed.documentElement;
    if (parsed.getElementsByTagName('parsererror').length > 0 || !(svg instanceof SVGSVGElement)) {
      return null;
    }
    for (const e of [...svg.querySelectorAll('*')]) {
      if (!(e instanceof SVGElement) || !SVG_ELEMENTS.has(e.localName)) e.remove();
    }
    for (const e of [svg, ...svg.querySelectorAll('*')]) {
      for (const attr of [...e.attributes]) {
        if (attr.namespaceURI !== null || !SVG_ATTRIBUTES.has(attr.name)) e.removeAttributeNode(attr);
      }
    }
    return document.importNode(svg, true);
  }

  // Graphviz's drawing in a view that the wheel zooms (about the pointer), a drag pans, and
  // the buttons zoom and reset. Only the view box changes, so the drawing stays sharp.
  function zoomable(svg, box) {
    const base = svg.viewBox.baseVal;
    const whole = {x: base.x, y: base.y, w: base.width, h: base.height};
    if (!(whole.w > 0 && whole.h > 0)) {
      box.append(svg);
      return;
    }
    const tools = el('div', 'graph-tools');
    const button = (text, title) => {
      const b = el('button', '', text);
      b.type = 'button';
      b.title = title;
      tools.append(b, ' ');
      return b;
    };
    const zoomIn = button('+', 'Zoom in (or turn the wheel over the graph)');
    const zoomOut = button('\u2212', 'Zoom out');
    const reset = button('Reset', 'Show the whole graph');
    tools.append(el('span', 'hint', 'Wheel to zoom, drag to pan, click a name to select it.'));
    const view = el('div', 'graph-view');
    view.append(svg);
    box.append(tools, view);
    // Graphviz's units are points: at most their own size at first, and no wider than the box.
    // A wide graph still gets a view tall enough to zoom into.
    const natural = 4 / 3;
    const fitScale = Math.min(natural, view.clientWidth / whole.w);
    const tallest = window.innerHeight * 0.7;
    view.style.height = `${Math.round(clamp(whole.h * fitScale, Math.min(420, tallest), tallest))}px`;
    let at = null;
    const fit = () => {
      const scale = Math.min(view.clientWidth / whole.w, view.clientHeight / whole.h, natural);
      const w = view.clientWidth / scale;
      const h = view.clientHeight / scale;
      at = {x: whole.x - (w - whole.w) / 2, y: whole.y - (h - whole.h) / 2, w, h};
      show();
    };
    const show = () => svg.setAttribute('viewBox', `${at.x} ${at.y} ${at.w} ${at.h}`);
    const limits = () => ({most: whole.w * 2, least: view.clientWidth / (natural * 8)});
    const zoom = (factor, clientX, clientY) => {
      const r = view.getBoundingClientRect();
      const fx = (clientX - r.left) / r.width;
      const fy = (clientY - r.top) / r.height;
      const {most, least} = limits();
      const w = clamp(at.w / factor, least, Math.max(most, at.w));
      const h = (at.h * w) / at.w;
      at = {x: at.x + (at.w - w) * fx, y: at.y + (at.h - h) * fy, w, h};
      show();
    };
    const middle = () => {
      const r = view.getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    };
    zoomIn.addEventListener('click', () => zoom(1.5, ...middle()));
    zoomOut.addEventListener('click', () => zoom(1 / 1.5, ...middle()));
    reset.addEventListener('click', fit);
    view.addEventListener('wheel', (ev) => {
      ev.preventDefault();
      const lines = ev.deltaMode === 1 ? 16 : ev.deltaMode === 2 ? view.clientHeight : 1;
      zoom(Math.exp(-ev.deltaY * lines * 0.002), ev.clientX, ev.clientY);
    }, {passive: false});
    // A drag starts once the pointer has moved a few pixels, so that a click still selects;
    // the click that ends a drag selects nothing.
    let drag = null;
    let dragged = false;
    view.addEventListener('pointerdown', (ev) => {
      if (ev.button !== 0) return;
      drag = {id: ev.pointerId, x: ev.clientX, y: ev.clientY, from: at, moving: false};
      dragged = false;
    });
    view.addEventListener('pointermove', (ev) => {
      if (drag === null || ev.pointerId !== drag.id) return;
      const dx = ev.clientX - drag.x;
      const dy = ev.clientY - drag.y;
      if (!drag.moving && Math.hypot(dx, dy) < 4) return;
      if (!drag.moving) {
        drag.moving = true;
        view.setPointerCapture(ev.pointerId);
        view.classList.add('dragging');
      }
      const scale = view.clientWidth / drag.from.w;
      at = {...drag.from, x: drag.from.x - dx / scale, y: drag.from.y - dy / scale};
      show();
    });
    const end = (ev) => {
      if (drag === null || ev.pointerId !== drag.id) return;
      dragged = drag.moving;
      drag = null;
      view.classList.remove('dragging');
    };
    view.addEventListener('pointerup', end);
    view.addEventListener('pointercancel', end);
    view.addEventListener('click', (ev) => {
      if (!dragged) return;
      dragged = false;
      ev.stopPropagation();
      ev.preventDefault();
    }, true);
    fit();
  }

  function drawGraph() {
    const box = $('graph-box');
    const svg = typeof page.svg === 'string' && page.svg !== '' ? cleanSvg(page.svg) : null;
    if (svg === null) {
      const why = page.graphNote || (page.svg ? 'The graph could not be read.' : 'There is no graph in this page.');
      box.append(el('p', 'graph-note', why));
      box.append(el('p', 'hint', 'Select a name to see its callers and callees drawn in the panel, at any ' +
          'size of system. The whole graph is drawn by Graphviz: install the Debian package graphviz ' +
          '(apt install graphviz) and make the page again. A graph over the edge limit is best ' +
          'drawn one subsystem at a time, or raise --max-edges.'));
      return;
    }
    // Graphviz titles each node with its DOT id, "n" and an index into page.graphNodes.
    for (const g of svg.querySelectorAll('g.node')) {
      const title = g.querySelector('title');
      const id = title && /^n(\d+)$/.exec(title.textContent.trim());
      const n = id ? model.graphNode(Number(id[1])) : undefined;
      if (n) {
        g.dataset.node = n.id;
        g.classList.add('pick');
      }
    }
    zoomable(svg, box);
  }

  drawHeader();
  drawLegend();
  drawMatrix();
  drawLists();
  drawGraph();
  selectFromHash();
  afterPaint(() => {
    performance.mark('quorvel-matrix-drawn');
    document.documentElement.dataset.ready = 'true';
  });
})();
