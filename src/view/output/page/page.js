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
        n = {id: nodes.length, name, kind: data ? 'data' : 'module', program: false, module: false,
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
      nodes, programs, modules, edges: kindEdges, statements, atLeast, graphNode,
      // A name as typed or in a fragment: a program or called name first, else a data name.
      find: (name) => index.get(key(name)) || dataIndex.get(key(name)),
      entry: (page.entry || []).map(graphNode),
      unresolved: modules.filter((n) => !n.resolved),
      cycles: (page.cycles || []).map((ring) => ring.map(graphNode)),
    };
  }

  // Everything reachable from start along `dir` ('out' or 'in'), start itself left out.
  function reach(start, dir) {
    const seen = new Set([start]);
    const stack = [start];
    while (stack.length > 0) {
      for (const e of stack.pop()[dir]) {
        const next = dir === 'out' ? e.to : e.from;
        if (!seen.has(next)) {
          seen.add(next);
          stack.push(next);
        }
      }
    }
    seen.delete(start);
    return [...seen].sort(byName);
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
  // the name of a program or module.
  const state = {filter: '', sort: 'name', selected: null, picked: null};

  // A name's classes: "unresolved" for every name no program of the inputs has, and its kind.
  const nameClasses = (n) => (n.program ? 'k-program' : `unresolved k-${n.kind}`);

  function nameButton(n, text) {
    const b = el('button', 'nm ' + nameClasses(n), text === undefined ? n.name : text);
    b.type = 'button';
    b.dataset.node = n.id;
    return b;
  }

  function fillNames(list, names) {
    const f = document.createDocumentFragment();
    for (const n of names) {
      const li = el('li');
      li.append(nameButton(n));
      f.append(li);
    }
    list.replaceChildren(f);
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

  function drawLists() {
    $('entry-n').textContent = `(${model.entry.length})`;
    fillNames($('entry'), model.entry);
    $('unresolved-n').textContent = `(${model.unresolved.length})`;
    fillNames($('unresolved'), model.unresolved);
    $('cycles-n').textContent = `(${model.cycles.length})`;
    const f = document.createDocumentFragment();
    for (const ring of model.cycles) {
      const li = el('li');
      const ul = el('ul', 'names');
      fillNames(ul, ring);
      li.append(ul);
      f.append(li);
    }
    $('cycles').replaceChildren(f);
  }

  // Sizes of the matrix grid in CSS pixels; the lines, the bands of unresolved columns and the
  // lit column are drawn from them behind the table.
  const CELL = 28;
  const NAMES = 104;

  // One table for the current filter and order. A run of empty cells is one cell spanning the
  // run, so a full report of 300 x 500 mostly empty cells stays a few thousand elements.
  function drawMatrix() {
    const needle = key(state.filter);
    const keep = (n) => needle === '' || key(n.name).includes(needle);
    const rows = model.programs.filter(keep);
    if (state.sort === 'fanout') rows.sort((a, b) => b.out.length - a.out.length || byName(a, b));
    if (state.sort === 'fanin') rows.sort((a, b) => b.in.length - a.in.length || byName(a, b));
    const cols = model.modules.filter(keep);
    const colOf = new Map(cols.map((m, i) => [m, i + 1]));

    const table = el('table');
    table.id = 'matrix';
    table.style.width = `${NAMES + cols.length * CELL}px`;
    const colgroup = el('colgroup');
    const nameCol = el('col');
    nameCol.style.width = `${NAMES}px`;
    colgroup.append(nameCol);
    for (let i = 0; i < cols.length; i++) {
      const c = el('col');
      c.style.width = `${CELL}px`;
      colgroup.append(c);
    }
    const head = el('tr');
    head.append(el('th', 'corner', 'program \\ module'));
    for (const m of cols) {
      const th = el('th', 'col ' + nameClasses(m));
      th.append(nameButton(m));
      if (!m.program) th.title = `${m.name}: ${NODE_KINDS.get(m.kind).label}`;
      head.append(th);
    }
    const thead = el('thead');
    thead.append(head);

    const f = document.createDocumentFragment();
    const gap = (tr, from, to) => {
      if (to <= from) return;
      const td = el('td', 'gap');
      td.colSpan = to - from;
      tr.append(td);
    };
    for (const p of rows) {
      const tr = el('tr');
      const th = el('th');
      th.append(nameButton(p));
      tr.append(th);
      const calls = p.out.map((e) => [colOf.get(e.to), e]).filter(([c]) => c !== undefined)
          .sort((a, b) => a[0] - b[0]);
      let next = 1;
      for (const [c, e] of calls) {
        gap(tr, next, c);
        const kinds = [...e.kinds.keys()];
        const td = el('td', 'call ' + kinds.map((k) => `k-${k}`).join(' '));
        td.dataset.col = c;
        td.dataset.kinds = kinds.join(' ');
        td.title = callText(e);
        const inner = p.path ? el('a') : td;
        inner.append(el('span', 'count', cellText(e)));
        if (!onlyPlain(e)) inner.append(markOf(e));
        if (p.path) {
          inner.href = sourceLink(template, p.path, e.line);
          td.append(inner);
        }
        tr.append(td);
        next = c + 1;
      }
      gap(tr, next, cols.length + 1);
      f.append(tr);
    }
    const tbody = el('tbody');
    tbody.append(f);
    table.append(colgroup, thead, tbody);
    $('matrix').replaceWith(table);
    drawBands(cols, table);
    $('shown').textContent = `${rows.length} of ${model.programs.length} programs, ` +
        `${cols.length} of ${model.modules.length} modules`;
    markSelection();
  }

  // Column lines and the bands of unresolved columns, a colour per kind, as two gradients on
  // one layer.
  function drawBands(cols, table) {
    const layer = $('matrix-bands');
    const stops = [];
    cols.forEach((m, i) => {
      if (m.program) return;
      const x = NAMES + i * CELL;
      const band = `var(--${m.kind}-band)`;
      stops.push(`transparent ${x}px`, `${band} ${x}px`, `${band} ${x + CELL}px`, `transparent ${x + CELL}px`);
    });
    const bands = stops.length ? `linear-gradient(to right, transparent 0, ${stops.join(', ')})` : 'none';
    const lines = `repeating-linear-gradient(to right, transparent 0 ${CELL - 1}px, ` +
        `var(--line) ${CELL - 1}px ${CELL}px)`;
    layer.style.backgroundImage = `${bands}, ${lines}`;
    layer.style.backgroundPosition = `0 0, ${NAMES}px 0`;
    layer.style.width = table.style.width;
    layer.style.height = `${table.offsetHeight}px`;
    $('matrix-column').style.height = layer.style.height;
  }

  // Hover lights the row through its element and the column through one layer moved behind
  // the table, so a move touches a handful of elements whatever the size of the matrix.
  let lit = {row: null, head: null};
  function light(row, col) {
    const table = $('matrix');
    const head = col > 0 ? table.tHead.rows[0].cells[col] : null;
    if (lit.row !== row) {
      if (lit.row) lit.row.classList.remove('hover');
      if (row) row.classList.add('hover');
    }
    if (lit.head !== head) {
      if (lit.head) lit.head.classList.remove('hover');
      if (head) head.classList.add('hover');
      const column = $('matrix-column');
      column.hidden = head === null;
      column.style.left = `${NAMES + (col - 1) * CELL}px`;
    }
    lit = {row, head};
  }
  $('matrix-box').addEventListener('mousemove', (ev) => {
    const cell = ev.target.closest('td, th');
    if (!cell || cell.closest('thead') || !cell.closest('#matrix')) return light(null, 0);
    const x = ev.clientX - $('matrix').getBoundingClientRect().left - NAMES;
    light(cell.parentElement, cell.tagName === 'TH' ? 0 : Math.floor(x / CELL) + 1);
  });
  $('matrix-box').addEventListener('mouseleave', () => light(null, 0));

  // ---- Selection -----------------------------------------------------------------------------

  function section(title, names, describe) {
    const s = el('section');
    s.append(el('h3', '', `${title} (${names.length})`));
    if (names.length === 0) {
      s.append(el('p', 'none', 'none'));
      return s;
    }
    const ul = el('ul', 'names');
    for (const item of names) {
      const li = el('li');
      const n = describe ? describe.node(item) : item;
      li.append(nameButton(n));
      if (describe) li.append(...describe.detail(item));
      ul.append(li);
    }
    s.append(ul);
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
    parts.push(callers, callees, impactSection, depSection);
    panel.replaceChildren(...parts);
  }

  function markSelection() {
    for (const e of document.querySelectorAll('.selected-name')) e.classList.remove('selected-name');
    const n = state.selected;
    if (n === null) return;
    for (const e of document.querySelectorAll(`#matrix [data-node="${n.id}"], #graph-box [data-node="${n.id}"]`)) {
      e.classList.add('selected-name');
    }
  }

  function selectFromHash() {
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
  }

  function select(n) {
    state.picked = n;
    const hash = '#' + encodeURIComponent(n.name);
    if (location.hash === hash) {
      selectFromHash();
    } else {
      location.hash = hash;  // hashchange draws the panel
    }
  }

  document.addEventListener('click', (ev) => {
    const target = ev.target.closest('[data-node]');
    if (!target) return;
    ev.preventDefault();
    select(model.nodes[Number(target.dataset.node)]);
  });
  window.addEventListener('hashchange', selectFromHash);

  // ---- Filter and order ----------------------------------------------------------------------

  let pending = 0;
  $('filter').addEventListener('input', () => {
    clearTimeout(pending);
    pending = setTimeout(() => {
      state.filter = $('filter').value;
      drawMatrix();
    }, 60);
  });
  $('sort').addEventListener('change', () => {
    state.sort = $('sort').value;
    drawMatrix();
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
      drawMatrix();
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

  function drawGraph() {
    const box = $('graph-box');
    const svg = typeof page.svg === 'string' && page.svg !== '' ? cleanSvg(page.svg) : null;
    if (svg === null) {
      const why = page.graphNote || (page.svg ? 'The graph could not be read.' : 'There is no graph in this page.');
      box.append(el('p', 'graph-note', why));
      box.append(el('p', 'hint', 'The graph is drawn by Graphviz: install the Debian package graphviz ' +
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
    box.append(svg);
  }

  drawHeader();
  drawLegend();
  drawLists();
  drawMatrix();
  drawGraph();
  selectFromHash();
  // Two frames: the first lets layout run, the second starts once the matrix is painted.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    performance.mark('quorvel-matrix-drawn');
    document.documentElement.dataset.ready = 'true';
  }));
})();
