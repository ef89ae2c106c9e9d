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

  // A name or path as the text outputs write it: each control character (below 0x20, 0x7F and
  // the C1 controls) as \xHH, so that "D\x7fEL" never reads as "DEL" and no name breaks a line
  // of a tooltip.
  const visible = (text) => text.replace(/[\x00-\x1f\x7f-\x9f]/g,
      (c) => '\\x' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));

  // ---- The model -----------------------------------------------------------------------------

  // How a program reaches another, or a job, procedure or transaction starts one, in the order
  // a cell and the panel name them: the mark a cell shows (none for a CALL of a literal), the
  // words for a tooltip and the panel, and the verb of a tooltip's first line. Lower-case marks
  // are CALLs, capitals the CICS commands and the JCL and CSD statements.
  const CALL_KINDS = new Map([
    ['call', {mark: '', short: 'CALL', label: 'CALL', legend: 'CALL of a literal (no mark)', verb: 'calls'}],
    ['dynamic', {mark: 'd', short: 'dynamic CALL', label: 'dynamic CALL',
                 legend: 'dynamic CALL: its target named by a data item', verb: 'calls'}],
    ['link', {mark: 'L', short: 'LINK', label: 'EXEC CICS LINK', legend: 'EXEC CICS LINK', verb: 'calls'}],
    ['xctl', {mark: 'X', short: 'XCTL', label: 'EXEC CICS XCTL', legend: 'EXEC CICS XCTL', verb: 'calls'}],
    ['system', {mark: 's', short: 'system CALL', label: 'CALL of a system routine',
                legend: 'CALL of a system routine', verb: 'calls'}],
    ['step', {mark: 'E', short: 'step', label: 'JCL step (EXEC PGM=)',
              legend: 'a job\'s or procedure\'s step runs the program (EXEC PGM=)', verb: 'runs', start: true}],
    ['procedure', {mark: 'P', short: 'procedure', label: 'JCL step of a procedure (EXEC PROC=)',
                   legend: 'a step runs the procedure (EXEC PROC=)', verb: 'runs', start: true}],
    ['transaction', {mark: 'T', short: 'DEFINE TRANSACTION', label: 'CICS transaction (DEFINE TRANSACTION)',
                     legend: 'the transaction starts its program (DEFINE TRANSACTION)', verb: 'starts',
                     start: true}],
    ['return', {mark: 'R', short: 'RETURN', label: 'EXEC CICS RETURN TRANSID',
                legend: 'EXEC CICS RETURN TRANSID: the program returns to the transaction', verb: 'returns to',
                start: true}],
    ['start', {mark: 'S', short: 'START', label: 'EXEC CICS START TRANSID',
               legend: 'EXEC CICS START TRANSID: the program starts the transaction', verb: 'starts',
               start: true}],
    ['function', {mark: 'f', short: 'FUNCTION', label: 'FUNCTION of a user-defined function',
                  legend: 'FUNCTION name(...) of a function the REPOSITORY declares', verb: 'invokes'}],
    ['run', {mark: 'U', short: 'RUN', label: 'EXEC CICS RUN TRANSID',
             legend: 'EXEC CICS RUN TRANSID: the program runs the transaction', verb: 'runs', start: true}],
    ['service', {mark: 'W', short: 'service', label: 'web service (DFHLS2WS, DFHWS2LS)',
                 legend: 'a step sets up the web service, and the service runs its program (PGMNAME=)',
                 verb: 'sets up', start: true}],
    ['build', {mark: 'B', short: 'build', label: 'compile or link-edit step',
               legend: 'a compile or link-edit step builds the program: it does not run it', verb: 'builds',
               start: true}],
    // No call: the text of a copybook brought in. The page keeps these apart from the calls.
    ['copy', {mark: 'C', short: 'COPY', label: 'COPY (or EXEC SQL INCLUDE)',
              legend: 'COPY or EXEC SQL INCLUDE: the program or copybook brings the copybook in', verb: 'copies',
              copy: true}],
  ]);
  const callKind = (kind) => (CALL_KINDS.has(kind) ? kind : 'call');

  // How sure a call is, surest first: a literal, a constant or an input's definition (exact),
  // the program's own data (resolved), a pattern or another program's value (possible). A
  // document of before the certainties holds only exact ones.
  const CERTAINTIES = ['exact', 'resolved', 'possible'];
  const certaintyOf = (c) => (CERTAINTIES.includes(c.certainty) ? c.certainty : 'exact');
  const surer = (a, b) => (CERTAINTIES.indexOf(a) <= CERTAINTIES.indexOf(b) ? a : b);
  // " c-resolved" or " c-possible" for the classes of what shows a call; nothing for an exact one.
  const certaintyClass = (x) => (x.certainty === 'exact' ? '' : ` c-${x.certainty}`);
  // What a node is other than a program of the inputs: a called name that no program has
  // ("unresolved" is all of them), or a job, procedure or transaction, which are rows of the
  // matrix as programs are. `tag` is the word the matrix and the drawing put before the name.
  const NODE_KINDS = new Map([
    ['module', {label: 'unresolved module', key: 'unresolved', legend: 'module: a program outside these inputs'}],
    ['system', {label: 'system routine', key: 'system routine', legend: 'system routine or utility (CBL_*, CEE*, IDCAMS, ...)'}],
    ['data', {label: 'data item of a call whose target is not known', key: 'data item',
              legend: 'data item: a call whose target is not known'}],
    ['job', {label: 'job', key: 'job', legend: 'job: its steps run programs and procedures', tag: 'job', start: true}],
    ['procedure', {label: 'procedure', key: 'procedure', legend: 'JCL procedure: its steps run programs', tag: 'proc',
                   start: true}],
    ['transaction', {label: 'transaction', key: 'transaction', legend: 'CICS transaction: it starts its program', tag: 'tran',
                     start: true}],
    ['service', {label: 'web service', key: 'service', legend: 'web service: a DFHLS2WS or DFHWS2LS step sets it up for its program',
                 tag: 'svc', start: true}],
    ['copybook', {label: 'copybook', key: 'copybook', legend: 'copybook: COPY brings it into programs', tag: 'copy',
                  copy: true}],
  ]);
  const nodeKind = (kind) => (NODE_KINDS.has(kind) ? kind : 'module');
  // Programs, modules and system routines share one name space; data items, jobs, procedures,
  // transactions and copybooks have one each, so that the job CBEXPORT and the program CBEXPORT
  // are two nodes, and the copybook INQCUST and the program INQCUST too.
  // Of names alike, they are listed in the order of SPACES: the program or called name first.
  // Functions are shown among the programs, build jobs among the jobs.
  const SPACES = ['plain', 'data', 'job', 'procedure', 'transaction', 'copybook', 'service'];
  const STARTERS = ['job', 'procedure', 'transaction', 'service'];
  const spaceOf = (kind) => (kind === 'program' || kind === 'module' || kind === 'system' || !SPACES.includes(kind) ?
    'plain' : kind);
  // Byte order: the strings hold one report byte per character.
  const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.rank - b.rank);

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
    // Each name space's nodes under their keys.
    const index = new Map(SPACES.map((s) => [s, new Map()]));
    const node = (name, kind) => {
      const k = key(name);
      const space = spaceOf(kind);
      const under = index.get(space);
      let n = under.get(k);
      if (n === undefined) {
        n = {id: nodes.length, name, key: k, kind: space === 'plain' ? 'module' : space,
             rank: SPACES.indexOf(space), program: false, starter: STARTERS.includes(space),
             // Named with its kind before it, as the text outputs name it: "job X", "copybook Y".
             tagged: STARTERS.includes(space) || space === 'copybook',
             module: false, resolved: false, report: null, source: null,
             line: null, path: null, group: null, out: [], in: []};
        nodes.push(n);
        under.set(k, n);
      }
      return n;
    };
    const page = doc.page || {};
    const paths = page.paths || {};
    const line = (x) => (typeof x === 'number' ? x : null);
    for (const p of doc.programs) {
      const n = node(p.name, 'program');
      n.program = true;
      n.kind = 'program';
      n.report = p.report === undefined ? null : p.report;
      n.source = p.source;
      n.line = line(p.line);
      n.path = Object.prototype.hasOwnProperty.call(paths, p.name) ? paths[p.name] : null;
    }
    for (const m of doc.modules) {
      const n = node(m.name, m.kind === 'data' ? 'data' : 'module');
      n.module = true;
      n.resolved = m.resolved;
      if (!n.program) n.kind = nodeKind(m.kind);
    }
    // Jobs, procedures and transactions, with where each is defined; one that no input defines
    // (a procedure not found, a transaction only returned to) is unresolved.
    for (const [list, kind] of [[doc.jobs, 'job'], [doc.procedures, 'procedure'], [doc.transactions, 'transaction'],
      [doc.services, 'service']]) {
      for (const s of Array.isArray(list) ? list : []) {
        const n = node(s.name, kind);
        n.source = typeof s.source === 'string' ? s.source : null;
        n.line = line(s.line);
        n.resolved = s.resolved !== false;
        if (typeof s.group === 'string') n.group = s.group;
      }
    }
    // Copybooks, each with the file it was found in; one that no input holds is unresolved.
    for (const b of Array.isArray(doc.copybooks) ? doc.copybooks : []) {
      const n = node(b.name, 'copybook');
      n.source = typeof b.source === 'string' ? b.source : null;
      n.resolved = n.source !== null;
    }
    // A call names its callee's kind where that is not a program. Without one (a document of
    // before the kinds) a call reaches a data node when its callee is one; where a program or
    // module has the same name, only a call whose every site names the callee as its own
    // unassigned data item.
    const plain = index.get('plain');
    const data = index.get('data');
    const calleeOf = (c) => {
      if (typeof c.calleeKind === 'string') return node(c.callee, c.calleeKind);
      const k = key(c.callee);
      if (data.has(k)) {
        const sites = Array.isArray(c.sites) ? c.sites : [];
        const unassigned = sites.length > 0 && sites.every(
            (s) => typeof s.via === 'string' && key(s.via) === k && !s.assignment);
        if (!plain.has(k) || unassigned) return data.get(k);
      }
      return node(c.callee, 'module');
    };
    // One edge per caller and callee, holding each kind's counts and sites. Entries of one
    // kind are added up too: columns whose names differ only in letter case are one module.
    const edges = new Map();
    let kindEdges = 0;  // an edge per caller, callee and kind, as the graph draws them
    for (const c of doc.calls) {
      const from = node(c.caller, typeof c.callerKind === 'string' ? c.callerKind : 'program');
      const to = calleeOf(c);
      const pair = `${from.id} ${to.id}`;
      let edge = edges.get(pair);
      if (edge === undefined) {
        // copy: a COPY edge, which no count, fan or list of calls takes in.
        edge = {from, to, count: 0, atLeast: false, line: null, kinds: new Map(), own: false, copy: false,
                certainty: 'possible'};
        edges.set(pair, edge);
        from.out.push(edge);
        to.in.push(edge);
      }
      const capped = from.report !== null;
      const kind = callKind(c.kind);
      let part = edge.kinds.get(kind);
      if (part === undefined) {
        part = {kind, count: 0, atLeast: false, line: null, sites: [], certainty: 'possible'};
        edge.kinds.set(kind, part);
        if (kind !== 'copy') kindEdges++;
      }
      if (kind === 'copy') edge.copy = true;
      const counted = {count: c.count, atLeast: c.atLeast, line: line(c.line)};
      addCount(part, counted, capped);
      addCount(edge, counted, capped);
      // As sure as its surest entry.
      part.certainty = surer(part.certainty, certaintyOf(c));
      edge.certainty = surer(edge.certainty, part.certainty);
      // One at a time: a spread of a call's sites as arguments fails on a long enough list.
      if (Array.isArray(c.sites)) for (const site of c.sites) part.sites.push(site);
    }
    let statements = 0;
    let copyStatements = 0;
    let atLeast = false;
    let possible = false;
    for (const e of edges.values()) {
      possible = possible || e.certainty === 'possible';
      // The kinds in their order of CALL_KINDS.
      e.kinds = new Map([...CALL_KINDS.keys()].filter((k) => e.kinds.has(k)).map((k) => [k, e.kinds.get(k)]));
      if (e.copy) {
        copyStatements += e.count;
        continue;
      }
      statements += e.count;
      atLeast = atLeast || e.atLeast;
      // A program's RETURN or START of a transaction that starts the program itself.
      e.own = e.to.kind === 'transaction' && e.to.out.some((t) => t.to === e.from);
    }
    for (const n of nodes) {
      n.out.sort((a, b) => byName(a.to, b.to));
      n.in.sort((a, b) => byName(a.from, b.from));
    }
    // Every node in name order, so that a set of them is listed in that order in one pass.
    const sorted = nodes.slice().sort(byName);
    const programs = nodes.filter((n) => n.program).sort(byName);
    const modules = nodes.filter((n) => n.module).sort(byName);
    const ofKind = (kind) => nodes.filter((n) => n.kind === kind).sort(byName);
    const starters = {job: ofKind('job'), procedure: ofKind('procedure'), transaction: ofKind('transaction'),
      service: ofKind('service')};
    const copybooks = ofKind('copybook');
    // The rows: every program, then the jobs, the procedures, the transactions and the web
    // services, which call as programs do, then the copybooks that copy others. The columns:
    // every called name, then the procedures, transactions, services and copybooks that
    // something calls or copies.
    const rows = [...programs, ...starters.job, ...starters.procedure, ...starters.transaction,
                  ...starters.service, ...copybooks.filter((n) => n.out.length > 0)];
    const cols = [...modules, ...[...starters.job, ...starters.procedure, ...starters.transaction,
                                  ...starters.service, ...copybooks]
        .filter((n) => n.in.length > 0)];
    // The page's lists name nodes by their index into page.graphNodes, whose kinds are in
    // page.graphNodeKinds. Without them (a page of before the kinds), a name held by both a
    // data item and a program or module is there twice: each is the node spelled as it is, and
    // of two spelled alike, the data item comes first.
    const graphNodes = Array.isArray(page.graphNodes) ? page.graphNodes : [];
    const graphKinds = Array.isArray(page.graphNodeKinds) ? page.graphNodeKinds : null;
    const seen = new Set();
    const graphNodeList = graphNodes.map((name, i) => {
      if (typeof name !== 'string') return undefined;
      const k = key(name);
      if (graphKinds !== null) return index.get(spaceOf(graphKinds[i])).get(k);
      const p = plain.get(k);
      const d = data.get(k);
      if (!p || !d) return p || d;
      const pick = p.name === d.name ? (seen.has(k) ? p : d) : name === d.name ? d : p;
      seen.add(k);
      return pick;
    });
    const graphNode = (i) => graphNodeList[i];
    // Where each node's source opens, where the page names it: page.graphNodePaths (parallel
    // to graphNodes) for jobs, procedures and transactions as for programs.
    const graphPaths = Array.isArray(page.graphNodePaths) ? page.graphNodePaths : [];
    graphPaths.forEach((p, i) => {
      const n = graphNode(i);
      if (n && n.path === null && typeof p === 'string' && p !== '') n.path = p;
    });
    return {
      nodes, sorted, programs, modules, starters, copybooks, rows, cols, edges: kindEdges, statements, atLeast,
      copyStatements, graphNode, possible,
      // A name in a name space; a name alone, as typed or in a fragment of before the kinds:
      // a program or called name first, else a data name, a job, a procedure, a transaction.
      find: (name, kind) => {
        const k = key(name);
        if (kind !== undefined) return index.get(spaceOf(kind)).get(k);
        for (const s of SPACES) {
          if (index.get(s).has(k)) return index.get(s).get(k);
        }
        return undefined;
      },
      // Only names the page knows: a list may name a node of a kind it does not draw.
      entry: (page.entry || []).map(graphNode).filter(Boolean),
      unresolved: modules.filter((n) => !n.resolved),
      unresolvedGroups: groupsOf(doc.unresolved, (name, kind) => index.get(spaceOf(kind)).get(key(name)),
                                 modules.filter((n) => !n.resolved)),
      cycles: (page.cycles || []).map((ring) => ring.map(graphNode).filter(Boolean))
          .filter((ring) => ring.length > 0),
      // null where the inputs do not say where the system starts (no JCL, no CSD).
      unreached: Array.isArray(page.unreached) ? page.unreached.map(graphNode).filter(Boolean) : null,
      topFanIn: (Array.isArray(page.topFanIn) ? page.topFanIn : [])
          .map((f) => ({node: graphNode(f.node), count: f.count})).filter((f) => f.node),
    };
  }

  // The groups of unresolved names as quorvel-view gives them (the json's `unresolved`), each
  // with its heading; a page of before the groups has one group, without a heading, of the
  // unresolved modules.
  const UNRESOLVED_GROUPS = [
    ['programs', 'Missing programs (no source in the inputs)'],
    ['system', 'System routines and utilities'],
    ['copybooks', 'Missing copybooks'],
    ['starters', 'Procedures and transactions that no input defines'],
    ['data', 'Data names that matched nothing'],
  ];
  function groupsOf(groups, find, modules) {
    if (groups === null || typeof groups !== 'object') return [{key: 'all', heading: null, nodes: modules}];
    return UNRESOLVED_GROUPS.map(([k, heading]) => ({
      key: k, heading,
      nodes: (Array.isArray(groups[k]) ? groups[k] : [])
          .map((g) => find(String(g.name), String(g.kind))).filter(Boolean),
    }));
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
  // A name as the text answers write it: a job, procedure or transaction with its kind before.
  const called = (n) => (n.tagged ? `${n.kind} ${shownName(n)}` : shownName(n));
  // What a cell of a possible call shows in its lower corner, as the text outputs and the
  // drawing mark it.
  const POSSIBLE_MARK = '?';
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
  // where no literal was found. A JCL symbol reads the same ("via &PROG (line 7)"); SYSTSIN and
  // PARM, which name the program themselves, stand alone. Empty when every site names its
  // target as a literal.
  function viaText(part) {
    const seen = new Set();
    const items = [];
    const jcl = CALL_KINDS.get(part.kind).start === true;
    for (const s of part.sites) {
      if (typeof s.via !== 'string' || s.via === '') continue;
      const a = s.assignment;
      const where = !a ? (jcl ? '' : ' (target not known)') :
          a.file && a.file !== s.file ? ` (${visible(a.file)} line ${a.line})` : ` (line ${a.line})`;
      const item = visible(s.via) + where;
      if (!seen.has(item)) {
        seen.add(item);
        items.push(item);
      }
    }
    return items.length === 0 ? '' : 'via ' + items.join(', ');
  }

  // The steps of a job's or procedure's calls: "step RUN", "steps ONE, TWO".
  function stepText(part) {
    const steps = [...new Set(part.sites.map((s) => s.step).filter((s) => typeof s === 'string' && s !== '')
        .map(visible))];
    return steps.length === 0 ? '' : `step${steps.length > 1 ? 's' : ''} ${steps.join(', ')}`;
  }

  // A statement that a copybook brought in stands in the copybook's file, not the program's:
  // the first site of an edge or of one kind of it, where it is such a statement, else null.
  function copiedSite(x) {
    if (x.line === null) return null;
    const parts = x.sites ? [x] : x.kinds.values();
    for (const part of parts) {
      for (const site of part.sites) {
        if (site.line === x.line && site.copiedAt && typeof site.copiedAt.file === 'string' &&
            typeof site.file === 'string') {
          return site;
        }
      }
    }
    return null;
  }
  const baseName = (file) => visible(file.slice(Math.max(file.lastIndexOf('/'), file.lastIndexOf('\\')) + 1));
  // Where a statement stands, as the text outputs say it: "line 52", or
  // "CSUTLDPY.cpy:293, copied at COACTUPC.cbl:4232".
  const places = (site) => [[site.file, site.line], [site.copiedAt.file, site.copiedAt.line]];
  function firstAt(x) {
    const site = copiedSite(x);
    if (site === null) return `line ${x.line}`;
    const [[file, line], [at, atLine]] = places(site);
    return `${baseName(file)}:${line}, copied at ${baseName(at)}:${atLine}`;
  }
  // The same with each place a link to its file, where the page knows it.
  function firstAtNodes(x) {
    const site = copiedSite(x);
    if (site === null) return [`line ${x.line}`];
    const [[file, line], [at, atLine]] = places(site);
    const place = (f, l) => {
      const abs = filePaths[f];
      if (typeof abs !== 'string') return el('span', 'path', `${baseName(f)}:${l}`);
      const a = el('a', '', `${baseName(f)}:${l}`);
      a.href = sourceLink(template, abs, l);
      return a;
    };
    return [place(file, line), ', copied at ', place(at, atLine)];
  }

  // The verb of a call's first line: "calls", "runs", "starts", "returns to", or two of them.
  const verbOf = (e) => [...new Set([...e.kinds.keys()].map((k) => CALL_KINDS.get(k).verb))].join(' and ');
  const ownText = (e) => `its own transaction, which starts ${shownName(e.from)}`;

  // The first line says how often and where first; a line per kind follows, with its counts
  // when there are more kinds than one, unless the only kind is a plain CALL of a literal. A
  // program's RETURN to its own transaction says so, as that loop is no cycle.
  function callText(e) {
    const lines = [`${called(e.from)} ${verbOf(e)} ${called(e.to)} ${times(e)}` +
        (e.line === null ? '' : `, first at ${firstAt(e)}`)];
    for (const part of e.kinds.values()) {
      const via = viaText(part);
      if (onlyPlain(e) && via === '' && part.certainty === 'exact') break;
      let text = CALL_KINDS.get(part.kind).label;
      if (e.kinds.size > 1) text += ` ${times(part)}` + (part.line === null ? '' : `, first at ${firstAt(part)}`);
      const steps = stepText(part);
      if (steps !== '') text += ` in ${steps}`;
      // "dynamic CALL, resolved via WS-PGM (line 10)": an exact call says nothing of it.
      const how = [part.certainty === 'exact' ? '' : part.certainty, via].filter((t) => t !== '').join(' ');
      lines.push(how === '' ? text : `${text}, ${how}`);
    }
    if (e.own) lines.push(ownText(e));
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
  // Absolute paths of the files that statements brought in by COPY stand in, by their path in
  // the data.
  const filePaths = page.filePaths && typeof page.filePaths === 'object' ? page.filePaths : {};
  const model = buildModel(doc);
  // Whether the inputs held JCL or CICS definitions: then the page shows their kinds, and the
  // entry points are the jobs and transactions.
  const starts = doc.jclMembers > 0 || doc.csdFiles > 0 ||
      Object.values(model.starters).some((list) => list.length > 0);
  // As quorvel-view counts them: every job, the procedures and transactions an input defines.
  const defined = (kind) => model.starters[kind].filter((n) => n.resolved).length;
  const jcl = model.starters.job.length + defined('procedure') > 0;
  const entryPoints = model.starters.job.length + defined('transaction') > 0;
  // Whether the sources COPY anything: then the page shows the copybooks.
  const copies = model.copybooks.length > 0;
  const missingCopybooks = model.copybooks.filter((n) => !n.resolved).length;
  // depth: how far the drawing of the selection reaches.
  // hidden: the kinds of row not shown (their columns neither, but for programs, which are
  // called names too); folded: the kinds shown as one row each until it is clicked, which
  // keeps a system of a hundred jobs from filling the first screen with them.
  // Copybooks are hidden at first: the matrix is one of calls, and the copybooks have their
  // list, their panels and their drawings.
  const state = {filter: '', sort: 'name', selected: null, depth: 1, hidden: new Set(['copybook']),
                 folded: new Set(['job', 'transaction'])};

  // A name's classes: its kind, and "unresolved" for every called name no program of the
  // inputs has and for a procedure or transaction that no input defines.
  const nameClasses = (n) => (n.program ? 'k-program' : n.tagged ? `k-${n.kind}${n.resolved ? '' : ' unresolved'}` :
    `unresolved k-${n.kind}`);
  const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  const clamp = (x, low, high) => Math.min(high, Math.max(low, x));
  // An empty name (a report may hold one) still needs something to click.
  const NO_NAME = '(no name)';
  const shownName = (n) => (n.name === '' ? NO_NAME : visible(n.name));
  // What a node is, in words: "program", "unresolved module", "transaction of group PAYROLL".
  function kindLabel(n) {
    if (n.program) return 'program';
    const label = NODE_KINDS.get(n.kind).label;
    if (!n.tagged) return label;
    if (n.kind === 'copybook' && !n.resolved) return 'copybook that no input holds';
    if (!n.resolved) return `${label} that no input defines`;
    return n.group === null ? label : `${label} of group ${visible(n.group)}`;
  }

  function nameButton(n, text) {
    const b = el('button', 'nm ' + nameClasses(n) + (n.name === '' ? ' noname' : ''),
                 text === undefined ? shownName(n) : text);
    b.type = 'button';
    b.dataset.node = n.id;
    return b;
  }

  // The name's button, after its kind where it is a job, procedure or transaction.
  function taggedName(n) {
    return n.tagged ? [el('span', 'tag', n.kind), ' ', nameButton(n)] : [nameButton(n)];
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
    li.append(...taggedName(n));
    return li;
  }

  function drawHeader() {
    // A page of sources alone has no report to list.
    $('reports').hidden = doc.reports.length === 0;
    const body = $('reports').tBodies[0];
    for (const r of doc.reports) {
      const tr = el('tr');
      for (const v of [r.path, r.date, r.programs, r.columns, r.tagJump ? 'yes' : 'no']) {
        tr.append(el('td', '', visible(String(v))));
      }
      body.append(tr);
    }
    const counts = [
      ...(doc.sources > 0 ? [['sources', doc.sources]] : []),
      ...(doc.jclMembers > 0 ? [['JCL members', doc.jclMembers]] : []),
      ...(doc.csdFiles > 0 ? [['CSD files', doc.csdFiles]] : []),
      ['programs', model.programs.length],
      ...(jcl ? [['jobs', model.starters.job.length], ['procedures', defined('procedure')]] : []),
      ...(defined('transaction') > 0 ? [['transactions', defined('transaction')]] : []),
      ...(copies ? [['copybooks', model.copybooks.length], ['copy statements', model.copyStatements]] : []),
      ['modules', model.modules.length],
      ['calls', (model.atLeast ? 'at least ' : '') + model.statements],
      ['edges', model.edges],
      ['unresolved', model.unresolved.length],
      [entryPoints ? 'entry points' : 'entry programs', model.entry.length],
      ['cycles', model.cycles.length],
    ];
    for (const [label, value] of counts) {
      const div = el('div');
      div.dataset.count = label;
      div.append(el('dt', '', label), el('dd', '', String(value)));
      $('counts').append(div);
    }
    $('counts').querySelector('[data-count="calls"]').title = starts ?
      'CALL, LINK, XCTL, RETURN and START statements (one per target of a dynamic CALL), JCL steps and ' +
          'transaction definitions' :
      'CALL, LINK and XCTL statements (one per target of a dynamic CALL)';
    $('counts').querySelector('[data-count="edges"]').title =
        'caller-callee pairs, one per kind of call, as the graph draws them';
    if (entryPoints) {
      $('entry-title').textContent = 'Entry points';
      $('entry-hint').textContent = 'Where the system starts: every job, every transaction defined, and the ' +
          'programs that nothing else reaches.';
    }
    if (starts) {
      $('cycles-hint').textContent = 'Programs that call one another in a ring, also through the transactions ' +
          'they return to or start. A program that returns to its own transaction is no cycle.';
    }
  }

  // What the marks and the colours of the matrix mean, from the same tables that draw them.
  // The kinds of jobs, procedures and transactions are there when the page has any.
  function drawLegend() {
    const legend = $('legend');
    const item = (kind, ...parts) => {
      const i = el('span', 'legend-item');
      i.dataset.kind = kind;
      i.append(...parts);
      return i;
    };
    const groups = [];
    if (starts) {
      const rows = el('div', 'legend-group', 'Rows:');
      rows.append(' ', item('program', 'programs, then'));
      for (const [kind, {legend: text, tag, start}] of NODE_KINDS) {
        if (!start) continue;
        rows.append(' ', item(kind, el('span', `swatch k-${kind}`), ' ', el('span', 'tag', tag), ` ${text}`));
      }
      groups.push(rows);
    }
    const names = el('div', 'legend-group', 'Columns:');
    for (const [kind, {legend: text, start, copy}] of NODE_KINDS) {
      if (!start && (!copy || copies)) names.append(' ', item(kind, el('span', `swatch k-${kind}`), ` ${text}`));
    }
    if (starts) names.append(' ', item('starts', 'procedures and transactions in the bands of their rows'));
    groups.push(names);
    const cells = el('div', 'legend-group', 'Cells:');
    // The line shown at first: each mark and colour with its shortest words.
    const keys = el('span', 'legend-keys');
    for (const [kind, {mark, legend: text, start, short, copy}] of CALL_KINDS) {
      if ((start && !starts) || (copy && !copies)) continue;
      cells.append(' ', item(kind, ...(mark !== '' ? [el('span', `mark k-${kind}`, mark), ' '] : []), text));
      if (mark !== '') keys.append(el('span', `mark k-${kind}`, mark), ` ${short}  `);
    }
    // A page with possible calls says what their mark means.
    if (model.possible) {
      const words = 'possible: a pattern or another program\'s value gives it';
      cells.append(' ', item('possible', el('span', 'certainty', POSSIBLE_MARK), ' ', words));
      keys.append(el('span', 'certainty', POSSIBLE_MARK), ' possible  ');
    }
    groups.push(cells);
    for (const [kind, {key: words, start, copy}] of NODE_KINDS) {
      if ((!start || starts) && (!copy || copies)) keys.append(el('span', `swatch k-${kind}`), ` ${words}  `);
    }
    const full = el('div', 'legend-full');
    full.id = 'legend-full';
    full.hidden = true;
    full.append(...groups);
    const more = el('button', 'legend-more', 'more');
    more.type = 'button';
    more.setAttribute('aria-expanded', 'false');
    more.setAttribute('aria-controls', 'legend-full');
    more.title = 'What each mark and colour means';
    more.addEventListener('click', () => {
      full.hidden = !full.hidden;
      more.textContent = full.hidden ? 'more' : 'less';
      more.setAttribute('aria-expanded', String(!full.hidden));
    });
    const line = el('div', 'legend-line');
    line.append(keys, more);
    legend.replaceChildren(line, full);
  }

  // Runs `then` once what was just drawn is on the screen: the task after the next frame's
  // layout and paint.
  const afterPaint = (then) => requestAnimationFrame(() => setTimeout(then, 0));

  // ---- What the filter shows -----------------------------------------------------------------

  // The rows in each order, sorted once: by name, the programs and then each other kind; by
  // fan-out or fan-in, all of them together.
  const orders = new Map([['name', model.rows]]);
  function ordered(sort) {
    if (!orders.has(sort)) {
      const rows = model.rows.slice();
      // COPY edges are no calls: they count in neither fan.
      const fan = new Map(rows.map((n) => [n, (sort === 'fanout' ? n.out : n.in).filter((e) => !e.copy).length]));
      if (sort !== 'name') rows.sort((a, b) => fan.get(b) - fan.get(a) || byName(a, b));
      orders.set(sort, rows);
    }
    return orders.get(sort);
  }

  // The names that hold the filter are kept, each row with every column it calls and each
  // column with every row that calls it: what the matched names call and what calls them stays
  // in sight. `matched` flags the names that hold it, by node id; null without a filter.
  function shownFor(filter, sort) {
    const needle = key(filter);
    const all = ordered(sort);
    if (needle === '') {
      return {needle, rows: all, cols: model.cols, matched: null, rowFlags: null, colFlags: null,
              matchedRows: all.length, matchedCols: model.cols.length};
    }
    const size = model.nodes.length;
    const matched = new Uint8Array(size);
    const rowFlags = new Uint8Array(size);
    const colFlags = new Uint8Array(size);
    let matchedRows = 0;
    let matchedCols = 0;
    for (const p of model.rows) {
      if (!p.key.includes(needle)) continue;
      matched[p.id] = rowFlags[p.id] = 1;
      matchedRows++;
      for (const e of p.out) colFlags[e.to.id] = 1;
    }
    for (const m of model.cols) {
      if (!m.key.includes(needle)) continue;
      matched[m.id] = colFlags[m.id] = 1;
      matchedCols++;
      for (const e of m.in) rowFlags[e.from.id] = 1;
    }
    return {needle, rows: all.filter((p) => rowFlags[p.id] === 1),
            cols: model.cols.filter((m) => colFlags[m.id] === 1),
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
    const unresolvedGroups = model.unresolvedGroups.map((g) => ({
      ...g, nodes: filtered ? g.nodes.filter((n) => shown.colFlags[n.id] === 1) : g.nodes}));
    const unresolved = unresolvedGroups.flatMap((g) => g.nodes);
    const allUnresolved = model.unresolvedGroups.flatMap((g) => g.nodes);
    const cycles = filtered ?
      model.cycles.filter((ring) => ring.some((n) => shown.rowFlags[n.id] === 1 || shown.colFlags[n.id] === 1)) :
      model.cycles;
    $('entry-n').textContent = count(entry, model.entry);
    cappedList($('entry'), entry, LIST_CAP, nameItem);
    $('unresolved-n').textContent = count(unresolved, allUnresolved);
    // Each group that has a name shown, under its heading, capped on its own.
    const groups = document.createDocumentFragment();
    for (const g of unresolvedGroups) {
      if (g.nodes.length === 0) continue;
      const li = el('li', 'group');
      li.dataset.group = g.key;
      const names = el('ul', 'names');
      if (g.heading !== null) li.append(el('h3', 'group-head', `${g.heading} (${g.nodes.length})`));
      li.append(names);
      cappedList(names, g.nodes, LIST_CAP, nameItem);
      groups.append(li);
    }
    $('unresolved').replaceChildren(groups);
    if (model.unreached === null) {
      $('unreached-n').textContent = '';
      $('unreached-hint').textContent = 'Known only with the jobs (JCL) or the CICS transactions (a CSD) among ' +
          'the inputs, which say where the system starts.';
      $('unreached').replaceChildren();
    } else {
      const unreached = filtered ? model.unreached.filter((n) => shown.rowFlags[n.id] === 1) : model.unreached;
      $('unreached-n').textContent = count(unreached, model.unreached);
      cappedList($('unreached'), unreached, LIST_CAP, nameItem);
    }
    $('copybook-list').hidden = !copies;
    if (copies) {
      const copybooks = filtered ? model.copybooks.filter((n) => n.key.includes(shown.needle)) : model.copybooks;
      $('copybooks-n').textContent = count(copybooks, model.copybooks);
      cappedList($('copybooks'), copybooks, LIST_CAP, nameItem);
    }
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
      `The lists follow the filter "${visible(state.filter)}": they name only what the matrix shows.` : '';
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
  const TAG_CHARS = 4;  // the tag before a job's, procedure's or transaction's name, in those

  // The matrix for the current filter and order: what is shown, and the window drawn of it.
  let grid = null;

  // The rows of each kind: a kind of one row is never folded, as its row says as much.
  const rowsOfKind = (kind) => model.rows.reduce((n, r) => n + (r.kind === kind ? 1 : 0), 0);
  const foldable = new Set(['job', 'procedure', 'transaction', 'service'].filter((kind) => rowsOfKind(kind) > 1));

  // The rows of the kinds shown; without a filter, each folded kind as one row where its first
  // member stands. A filter shows every row it keeps: what was asked for is never folded away.
  function arrangeRows(rows, fold) {
    const out = [];
    const folds = new Map();
    for (const r of rows) {
      if (state.hidden.has(r.kind)) continue;
      if (fold && state.folded.has(r.kind) && foldable.has(r.kind)) {
        let f = folds.get(r.kind);
        if (f === undefined) {
          f = {fold: r.kind, members: [], cells: new Map()};
          folds.set(r.kind, f);
          out.push(f);
        }
        f.members.push(r);
        continue;
      }
      out.push(r);
    }
    // A folded row's cell under each column: the members that call it, with their kinds.
    for (const f of folds.values()) {
      for (const m of f.members) {
        for (const e of m.out) {
          let cell = f.cells.get(e.to.id);
          if (cell === undefined) {
            cell = {to: e.to, members: [], kinds: new Set()};
            f.cells.set(e.to.id, cell);
          }
          cell.members.push(m);
          for (const k of e.kinds.keys()) cell.kinds.add(k);
        }
      }
    }
    return out;
  }

  const foldText = (f) => `\u25b8 ${plural(f.members.length, f.fold)}`;
  const FOLD_NAMES = 8;

  // A folded row's cell: how many of its members call the column, each kind's mark, and who.
  function foldCell(td, f, cell) {
    const kinds = [...CALL_KINDS.keys()].filter((k) => cell.kinds.has(k));
    td.classList.add('call', 'folded', ...kinds.map((k) => `k-${k}`));
    td.dataset.kinds = kinds.join(' ');
    // "1 of the 3 jobs runs", "2 of the 3 jobs run".
    const verb = [...new Set(kinds.map((k) => CALL_KINDS.get(k).verb))]
        .map((v) => (cell.members.length === 1 ? v : v.replace(/^(\w+)s\b/, '$1'))).join(' and ');
    const names = cell.members.slice(0, FOLD_NAMES).map(shownName).join(', ') +
        (cell.members.length > FOLD_NAMES ? `, and ${cell.members.length - FOLD_NAMES} more` : '');
    td.title = `${cell.members.length} of the ${plural(f.members.length, f.fold)} ${verb} ${called(cell.to)}: ` +
        `${names}\nClick the row's name to see them one by one.`;
    td.append(el('span', cell.members.length > 99 ? 'count wide' : 'count', String(cell.members.length)));
    if (kinds.some((k) => k !== 'call')) td.append(markOf({kinds: new Map(kinds.map((k) => [k, null]))}));
  }

  function drawMatrix() {
    const filteredShown = shownFor(state.filter, state.sort);
    const shown = {...filteredShown, rows: arrangeRows(filteredShown.rows, filteredShown.matched === null),
                   cols: filteredShown.cols.filter((m) => m.program || !state.hidden.has(m.kind))};
    const colPos = new Int32Array(model.nodes.length).fill(-1);
    const bands = shown.cols.map((m, i) => {
      colPos[m.id] = i;
      return m.program ? '' : `u-${m.kind}`;
    });
    // A job's, procedure's or transaction's name follows its kind's tag.
    const longest = (list) => list.reduce((most, n) => Math.max(most, n.fold ? foldText(n).length :
      shownName(n).length + (n.tagged ? TAG_CHARS : 0)), 0);
    grid = {
      ...shown, colPos, bands,
      names: Math.round(clamp(14 + CHAR * longest(shown.rows), 104, 260)),
      head: Math.round(clamp(14 + CHAR * longest(shown.cols), 60, 260)),
      window: null,
    };
    drawWindow(true);
    $('shown').textContent = shownText({...filteredShown, cols: shown.cols,
                                        rows: filteredShown.rows.filter((r) => !state.hidden.has(r.kind))});
  }

  function shownText(shown) {
    const filter = shown.matched === null ? '' : ` shown: %s hold "${visible(state.filter)}", with the columns they call ` +
        'and the rows that call them';
    if (!starts && !copies) {
      const all = `${shown.rows.length} of ${model.programs.length} programs, ` +
          `${shown.cols.length} of ${model.modules.length} modules`;
      return all + filter.replace('%s', `${plural(shown.matchedRows, 'program')} and ` +
          `${plural(shown.matchedCols, 'module')}`);
    }
    // The rows by kind, then the columns.
    const kinds = [['program', model.programs], ...Object.entries(model.starters),
                   ['copybook', model.rows.filter((n) => n.kind === 'copybook')]];
    const rows = new Map(kinds.map(([kind]) => [kind, 0]));
    for (const n of shown.rows) rows.set(n.kind, rows.get(n.kind) + 1);
    const all = kinds.filter(([, list]) => list.length > 0)
        .map(([kind, list]) => `${rows.get(kind)} of ${plural(list.length, kind)}`)
        .concat(`${shown.cols.length} of ${model.cols.length} columns`).join(', ');
    return all + filter.replace('%s', `${plural(shown.matchedRows, 'row')} and ` +
        `${plural(shown.matchedCols, 'column')}`);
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
    td.classList.add('call', ...kinds.map((k) => `k-${k}`), ...certaintyClass(e).split(' ').filter(Boolean));
    td.dataset.kinds = kinds.join(' ');
    td.dataset.certainty = e.certainty;
    td.title = callText(e);
    const inner = p.path ? el('a') : td;
    inner.append(el('span', e.atLeast || e.count > 99 ? 'count wide' : 'count', cellText(e)));
    if (!onlyPlain(e)) inner.append(markOf(e));
    if (e.certainty === 'possible') inner.append(el('span', 'certainty', POSSIBLE_MARK));
    // A statement of a copybook opens in the copybook.
    const site = copiedSite(e);
    const into = site !== null && typeof filePaths[site.file] === 'string' ? filePaths[site.file] : null;
    if (p.path) {
      inner.href = into !== null ? sourceLink(template, into, site.line) : sourceLink(template, p.path, e.line);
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
    head.append(el('th', 'corner', starts || copies ? 'caller \\ called' : 'program \\ module'));
    if (c0 > 0) head.append(el('th', 'pad'));
    for (let c = c0; c < c1; c++) {
      const m = g.cols[c];
      const th = el('th', 'col ' + nameClasses(m) + matchClass(m));
      th.dataset.col = c + 1;
      th.append(nameButton(m));
      if (!m.program) th.title = `${shownName(m)}: ${kindLabel(m)}`;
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
      calls.fill(undefined);
      if (p.fold) {
        const th = el('th', `fold k-${p.fold}`);
        const b = el('button', `nm fold k-${p.fold}`, foldText(p));
        b.type = 'button';
        b.dataset.fold = p.fold;
        b.title = `${plural(p.members.length, p.fold)} in one row: click to show each`;
        th.append(b);
        tr.append(th);
        for (const [id, cell] of p.cells) {
          const c = g.colPos[id];
          if (c >= c0 && c < c1) calls[c - c0] = cell;
        }
      } else {
        // A job's, procedure's or transaction's name has its kind's band, and its tag before it.
        const th = el('th', ((p.tagged ? `k-${p.kind}` : '') + matchClass(p)).trim());
        if (p.tagged) {
          th.dataset.tag = NODE_KINDS.get(p.kind).tag;
          th.title = `${shownName(p)}: ${kindLabel(p)}`;
        }
        th.append(nameButton(p));
        tr.append(th);
        for (const e of p.out) {
          const c = g.colPos[e.to.id];
          if (c >= c0 && c < c1) calls[c - c0] = e;
        }
      }
      if (c0 > 0) tr.append(el('td', 'pad'));
      for (let c = c0; c < c1; c++) {
        const td = document.createElement('td');
        if (g.bands[c] !== '') td.className = g.bands[c];
        const e = calls[c - c0];
        if (e !== undefined) {
          td.dataset.col = c + 1;
          if (p.fold) {
            foldCell(td, p, e);
          } else {
            callCell(td, p, e);
          }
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
  // `steps`: the columns drawn on each side; further steps are one "N more" box.
  const HOOD = {nodeHeight: 20, pitch: 25, gap: 56, pad: 10, label: 34, charWidth: 7.3, column: 20, steps: 8};
  const DEPTHS = [[1, '1'], [2, '2'], [Infinity, 'all']];

  // The names `dir` ('in' for callers, 'out' for callees) steps away from `start`, a list per
  // step up to `depth`; each name at its least distance, the start itself left out.
  function levels(start, dir, depth, follow) {
    const seen = new Set([start]);
    const out = [];
    let frontier = [start];
    for (let d = 1; d <= depth && frontier.length > 0; d++) {
      const next = [];
      for (const n of frontier) {
        for (const e of n[dir]) {
          if (!follow(e)) continue;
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

  // One side of the drawing: for each step up to HOOD.steps a column of at most HOOD.column
  // names, "N more" in the last place of one that is longer. The names of the first step are in
  // name order; those further out are placed by where their neighbours one step in stand, so
  // that edges cross little, and those whose neighbours are not drawn come last. The steps
  // beyond are counted in `further`: {steps, names}.
  function sideColumns(start, dir, depth, follow) {
    const inward = dir === 'in' ? (n) => n.out.filter(follow).map((e) => e.to) :
      (n) => n.in.filter(follow).map((e) => e.from);
    const columns = [];
    const further = {steps: 0, names: 0};
    let placed = new Map([[start, 0]]);
    for (const names of levels(start, dir, depth, follow)) {
      if (columns.length === HOOD.steps) {
        further.steps++;
        further.names += names.length;
        continue;
      }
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
    return {columns, further};
  }

  const textWidth = (name) => Math.ceil(name.length * HOOD.charWidth);
  const nodeTitle = (n) => `${called(n)}: ${kindLabel(n)}, ` + (n.kind === 'copybook' ?
    `copied by ${n.in.length}, ${plural(n.out.length, 'copybook')} copied` :
    `${plural(n.in.filter((e) => !e.copy).length, 'caller')}, ${plural(n.out.filter((e) => !e.copy).length, 'callee')}`);
  // A box's words: a job's, procedure's or transaction's kind, then the name.
  const boxText = (n) => (n.tagged ? `${n.kind} ` : '') + shownName(n);
  function boxLabel(x, y, n) {
    const t = svgEl('text', {x, y});
    if (n.tagged) {
      const tag = svgEl('tspan', {}, 'tag');
      tag.textContent = `${n.kind} `;
      t.append(tag);
    }
    t.append(shownName(n));
    return t;
  }

  function hoodDrawing(n, depth) {
    // A copybook's drawing shows what copies it; a program's shows its copybooks only while the
    // matrix shows them, so that twenty COPY members do not hide its calls.
    const follow = n.kind === 'copybook' || !state.hidden.has('copybook') ? () => true : (e) => !e.copy;
    const callers = sideColumns(n, 'in', depth, follow);
    const callees = sideColumns(n, 'out', depth, follow);
    // The steps beyond the drawn ones, at each end: one box that counts them.
    const beyond = (side, {columns: c, further}) => (further.steps === 0 ? [] :
      [{names: [], total: further.names, more: further.names, side, step: c.length + 1, further: further.steps}]);
    // Left to right: the callers furthest away first, the selection, the callees.
    const columns = [
      ...beyond('in', callers),
      ...callers.columns.map((c, i) => ({...c, side: 'in', step: i + 1})).reverse(),
      {names: [n], total: 1, more: 0, side: 'self', step: 0},
      ...callees.columns.map((c, i) => ({...c, side: 'out', step: i + 1})),
      ...beyond('out', callees),
    ];
    const rowsOf = (c) => c.names.length + (c.more > 0 ? 1 : 0);
    let tallest = 0;
    for (const c of columns) tallest = Math.max(tallest, rowsOf(c));
    const height = HOOD.label + tallest * HOOD.pitch + HOOD.pad;
    let x = HOOD.pad;
    for (const c of columns) {
      c.x = x;
      c.width = Math.max(64, ...c.names.map((m) => textWidth(boxText(m)) + 14), c.more > 0 ? 90 : 0);
      c.top = HOOD.label + ((tallest - rowsOf(c)) * HOOD.pitch) / 2;
      x += c.width + HOOD.gap;
    }
    const width = x - HOOD.gap + HOOD.pad;
    const svg = svgEl('svg', {width, height, viewBox: `0 0 ${width} ${height}`, role: 'img'}, 'hood');
    svg.setAttribute('aria-label', `Callers and callees of ${called(n)}`);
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
      const stepsText = c.further !== undefined ?
        `${c.step}${c.further > 1 ? `\u2013${c.step + c.further - 1}` : ''} steps` :
        c.step === 1 ? '1 step' : `${c.step} steps`;
      const who = n.kind === 'copybook' && c.step === 1 ? (c.side === 'in' ? `copied by ${c.total}` :
        `copies ${plural(c.total, 'copybook')}`) : plural(c.total, c.side === 'in' ? 'caller' : 'callee');
      const label = c.side === 'self' ? ['selected', ''] : [who, stepsText];
      nodes.append(svgText(c.x, 13, label[0], 'col-label'), svgText(c.x, 26, label[1], 'col-label'));
      c.names.forEach((m, i) => {
        const y = c.top + i * HOOD.pitch;
        at[c.side].set(m, {x: c.x, y, width: c.width, step: c.step});
        const g = svgEl('g', {tabindex: 0, role: 'button', 'aria-label': nodeTitle(m)},
                        `node ${nameClasses(m)}${c.side === 'self' ? ' centre' : ''}`);
        g.dataset.node = m.id;
        g.append(svgTitle(nodeTitle(m)),
                 svgEl('rect', {x: c.x, y, width: c.width, height: HOOD.nodeHeight, rx: 3}),
                 boxLabel(c.x + 7, y + 14, m));
        nodes.append(g);
      });
      if (c.more > 0) {
        const y = c.top + c.names.length * HOOD.pitch;
        const g = svgEl('g', {}, 'more');
        const who = c.side === 'in' ? 'callers' : 'callees';
        const list = c.side === 'in' ? 'impact set' : 'dependency set';
        g.append(svgTitle(`${c.more} more ${who} ${stepsText} away are not drawn; ` +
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
        g.append(svgEl('path', {d, 'marker-end': `url(#hood-arrow-${kind})`},
                       `line k-${kind}${certaintyClass(e.kinds.get(kind))}`));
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
      li.append(...taggedName(n));
      if (describe) li.append(...describe.detail(item));
      return li;
    });
    return s;
  }

  const countDetail = (e) =>
    (e.atLeast ? ' 10+' : ` ${e.count}\u00d7`) + (e.line === null ? '' : `, ${firstAt(e)}`);

  // " 3×, line 52 · CALL": how often and where first, then each kind, with its own counts
  // when there are more than one, its steps ("step RUN", "procedure in step PAY"), and the
  // data items or JCL symbols that named the targets.
  function edgeDetail(e) {
    const kinds = el('span', 'kinds', ' \u00b7 ');
    let first = true;
    for (const part of e.kinds.values()) {
      if (!first) kinds.append('; ');
      first = false;
      const steps = stepText(part);
      const short = CALL_KINDS.get(part.kind).short;
      const named = steps === '' ? short : part.kind === 'step' ? steps : `${short} in ${steps}`;
      const text = named + (e.kinds.size > 1 ? countDetail(part) : '');
      kinds.append(el('span', `kind k-${part.kind}`, text));
      if (part.certainty !== 'exact') kinds.append(' ', el('span', `certainty c-${part.certainty}`, part.certainty));
      const via = viaText(part);
      if (via !== '') kinds.append(' ', el('span', 'via', via));
    }
    if (e.own) kinds.append(' ', el('span', 'own', `(${ownText(e)})`));
    const detail = el('span', 'detail', e.atLeast ? ' 10+' : ` ${e.count}\u00d7`);
    if (e.line !== null) detail.append(', ', ...firstAtNodes(e));
    return [detail, kinds];
  }

  // Where the selection is defined: a program's source, a job's or procedure's JCL, a
  // transaction's DEFINE; a link where the page knows the absolute path.
  function sourceLine(n) {
    const p = el('p', 'source');
    const raw = n.source === null ? n.path : n.source;
    const where = raw === null ? null : visible(raw);
    if (n.path) {
      // Shown as it opens from where the page was made; the link needs the absolute path.
      const a = el('a', '', where);
      a.href = sourceLink(template, n.path, n.line);
      p.append('source ', a);
    } else if (where !== null) {
      p.append('source ', el('span', 'path', where));
    } else {
      p.append(n.kind === 'copybook' ? 'found in no input' : n.starter && !n.resolved ? 'defined in no input' :
        'source unknown');
    }
    if (n.starter && where !== null && n.line !== null) p.append(`, line ${n.line}`);
    const report = n.program ? doc.reports[n.report] : undefined;
    if (report) p.append(el('span', 'detail', ` (report ${visible(report.path)})`));
    return p;
  }

  // A warning of the run, one per message: "FILE:LINE: message" at one place, as the command
  // line writes it; "message (at 18 places: A:1, B:2, ... and 8 more)" at many.
  const WARNING_PLACES = 10;
  function warningText(w) {
    if (w === null || typeof w !== 'object' || typeof w.message !== 'string') return '';
    const places = Array.isArray(w.places) ? w.places.filter((p) => typeof p === 'string').map(visible) : [];
    const count = typeof w.count === 'number' ? w.count : places.length;
    if (places.length <= 1) {
      return (places.length === 1 ? `${places[0]}: ` : '') + visible(w.message) + (count > 1 ? ` (${count} times)` : '');
    }
    const shown = places.slice(0, WARNING_PLACES).join(', ');
    const more = places.length > WARNING_PLACES ? ` and ${places.length - WARNING_PLACES} more` : '';
    return `${visible(w.message)} (at ${places.length} places: ${shown}${more})`;
  }

  // The run's warnings, folded: a mis-read system shows here, without filling the panel.
  function warningsPart(warnings) {
    const total = warnings.reduce((sum, w) => sum + (w && typeof w.count === 'number' ? w.count : 1), 0);
    const details = el('details', 'warnings');
    details.id = 'sum-warnings';
    details.append(el('summary', '', `Warnings (${total})`));
    const ul = el('ul', 'warning-list');
    details.append(ul);
    cappedList(ul, warnings, PANEL_CAP, (w) => el('li', '', warningText(w)));
    return details;
  }

  const SUMMARY_CAP = 12;

  // Before any selection: the system at a glance, as quorvel-view summary gives it.
  function summaryParts() {
    const parts = [el('h2', 'summary-title', 'Summary'),
                   el('p', 'hint', 'Click a name to see who calls it and what it calls.')];
    const kinds = [['program', model.programs.length],
                   ...(jcl ? [['job', model.starters.job.length], ['procedure', defined('procedure')]] : []),
                   ...(defined('transaction') > 0 ? [['transaction', defined('transaction')]] : [])];
    const counts = kinds.map(([kind, count]) => plural(count, kind));
    if (copies) {
      counts.push(`${plural(model.copybooks.length, 'copybook')} (${missingCopybooks} missing)`,
                  plural(model.copyStatements, 'COPY statement'));
    }
    counts.push(`${plural(model.modules.length, 'called name')} (${model.unresolved.length} unresolved)`,
                `${model.atLeast ? 'at least ' : ''}${plural(model.statements, 'call')}`,
                plural(model.cycles.length, 'cycle'));
    const line = el('p', 'summary-counts', counts.join(', ') + '.');
    line.id = 'sum-counts';
    parts.push(line);
    const list = (id, title, items, hint, fill = nameItem) => {
      const s = el('section');
      s.id = id;
      s.append(el('h3', '', `${title} (${items.length})`));
      if (hint) s.append(el('p', 'hint', hint));
      if (items.length === 0) {
        s.append(el('p', 'none', 'none'));
        return s;
      }
      const ul = el('ul', 'names');
      s.append(ul);
      cappedList(ul, items, SUMMARY_CAP, fill);
      return s;
    };
    if (model.unreached !== null) {
      parts.push(list('sum-unreached', 'Unreached programs', model.unreached,
                      'No job or transaction reaches them.'));
    }
    parts.push(list('sum-entry', entryPoints ? 'Entry points' : 'Entry programs', model.entry));
    if (model.unreached === null) {
      parts.push(el('p', 'hint', 'With the jobs (JCL) or the CICS transactions (a CSD) among the inputs, ' +
                    'the page also names the programs that nothing starts.'));
    }
    parts.push(list('sum-fanin', 'Top fan-in', model.topFanIn, 'The names with the most callers.', (f) => {
      const li = nameItem(f.node);
      li.append(el('span', 'detail', ` ${plural(f.count, 'caller')}`));
      return li;
    }));
    if (Array.isArray(page.warnings) && page.warnings.length > 0) parts.push(warningsPart(page.warnings));
    return parts;
  }

  function drawPanel() {
    const panel = $('panel');
    const n = state.selected;
    if (n === null) {
      panel.replaceChildren(...summaryParts());
      return;
    }
    const parts = [el('h2', 'selected' + (n.name === '' ? ' noname' : ''), shownName(n)),
                   el('p', 'kind', kindLabel(n))];
    if (n.program || n.tagged) parts.push(sourceLine(n));
    const hood = drawHood(n);
    // As callers --all --flat lists them: the copybooks on the way to the programs are left
    // out, as what is compiled again is programs.
    const impact = reach(n, 'in').filter((m) => m.kind !== 'copybook');
    const deps = reach(n, 'out');
    // The COPY edges apart from the calls: what copies a copybook, and what copybooks a program
    // or copybook copies.
    const copy = {node: (e) => e.to, detail: edgeDetail};
    const callers = n.kind === 'copybook' ?
      section('Copied by', n.in, {node: (e) => e.from, detail: edgeDetail}) :
      section('Callers', n.in.filter((e) => !e.copy), {node: (e) => e.from, detail: edgeDetail});
    callers.id = n.kind === 'copybook' ? 'sel-copied-by' : 'sel-callers';
    const callees = section('Callees', n.out.filter((e) => !e.copy), {node: (e) => e.to, detail: edgeDetail});
    callees.id = 'sel-callees';
    const copied = n.out.filter((e) => e.copy);
    const copybooks = copied.length > 0 || n.kind === 'copybook' ? [section('Copybooks', copied, copy)] : [];
    for (const c of copybooks) c.id = 'sel-copybooks';
    const impactSection = section('Impact set', impact);
    impactSection.id = 'sel-impact';
    impactSection.append(el('p', 'hint', 'Everything that reaches it: what may break when it changes.'));
    const depSection = section('Dependency set', deps);
    depSection.id = 'sel-deps';
    depSection.append(el('p', 'hint', 'Everything it reaches.'));
    if (n.kind === 'copybook') {
      impactSection.lastChild.textContent = 'The programs that include it at any depth, and everything that ' +
          'reaches them: what to compile again and test when it changes.';
    }
    parts.push(hood, callers, ...(n.kind === 'copybook' ? [] : [callees]), ...copybooks, impactSection, depSection);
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

  // A node's fragment: "#PAYDATE" for a program or a called name, as ever; "#job:CBEXPORT",
  // "#procedure:TRANREPT", "#transaction:CC00" and "#data:WS-PGM" for the other name spaces,
  // and "#program:" for a program without a name. The name is percent-encoded, ":" too, so
  // the first ":" ends the kind.
  const FRAGMENT_KINDS = new Set(['program', 'module', 'system', 'data', 'job', 'procedure', 'transaction',
                                  'copybook', 'service']);
  const fragmentOf = (n) => (spaceOf(n.kind) === 'plain' && n.name !== '' ? '#' : `#${n.kind}:`) +
      encodeURIComponent(n.name);
  function decoded(text) {
    try {
      return decodeURIComponent(text);
    } catch (_) {
      // A fragment typed by hand may hold a lone %; take it as it is.
      return text;
    }
  }
  // The node a fragment names, or its words for one that names none; null for none at all.
  function fromFragment(raw) {
    const colon = raw.indexOf(':');
    const kind = colon > 0 ? raw.slice(0, colon) : '';
    if (FRAGMENT_KINDS.has(kind)) {
      const name = decoded(raw.slice(colon + 1));
      const n = model.find(name, kind);
      // "#program:X" of a called name, or "#module:X" of a program: the same name space.
      return n || `No ${kind} named ${visible(name)} in these inputs.`;
    }
    const name = decoded(raw);
    if (name === '') return null;
    return model.find(name) || `No program or module named ${visible(name)} in these inputs.`;
  }

  function selectFromHash() {
    drawnFor = location.hash;
    const found = fromFragment(location.hash.slice(1));
    state.selected = typeof found === 'string' ? null : found;
    drawPanel();
    markSelection();
    if (typeof found === 'string') $('panel').replaceChildren(el('p', 'none', found));
    afterPaint(() => performance.mark('quorvel-neighbourhood-drawn'));
  }

  // Drawn at once; the fragment keeps the choice for a reload and the Back button, whose
  // hashchange draws again only a fragment not drawn yet.
  function select(n) {
    const hash = fragmentOf(n);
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

  // ---- Kinds of row --------------------------------------------------------------------------

  // A box per kind of row the page has, that shows or hides it, and for all but programs a
  // button that folds the kind into one row or unfolds it.
  const ROW_KINDS = [['program', 'programs'], ['job', 'jobs'], ['procedure', 'procedures'],
                     ['transaction', 'transactions'], ['service', 'web services'], ['copybook', 'copybooks']];
  function drawRowKinds() {
    const box = $('row-kinds');
    const kinds = ROW_KINDS.filter(([kind]) => model.rows.some((n) => n.kind === kind) ||
        (kind === 'copybook' && copies));
    box.hidden = kinds.length < 2;
    if (box.hidden) return;
    box.replaceChildren('Rows:');
    for (const [kind, words] of kinds) {
      const label = el('label', `row-kind k-${kind}`);
      const check = el('input');
      check.type = 'checkbox';
      check.dataset.kind = kind;
      check.checked = !state.hidden.has(kind);
      check.addEventListener('change', () => {
        if (check.checked) state.hidden.delete(kind);
        else state.hidden.add(kind);
        redraw();
        // A program's drawing shows its copybooks as the matrix does.
        if (kind === 'copybook' && state.selected !== null) drawPanel();
      });
      label.append(check, ` ${words}`);
      box.append(' ', label);
      if (!foldable.has(kind)) continue;
      const fold = el('button', 'fold-kind');
      fold.type = 'button';
      fold.dataset.foldKind = kind;
      fold.addEventListener('click', () => setFolded(kind, !state.folded.has(kind)));
      box.append(' ', fold);
    }
    syncRowKinds();
  }
  function syncRowKinds() {
    for (const b of document.querySelectorAll('#row-kinds button[data-fold-kind]')) {
      const folded = state.folded.has(b.dataset.foldKind);
      b.textContent = folded ? 'unfold' : 'fold';
      b.title = folded ? `Show each of the ${b.dataset.foldKind}s in a row of its own` :
        `Show the ${b.dataset.foldKind}s as one row`;
      b.setAttribute('aria-pressed', String(folded));
    }
  }
  function setFolded(kind, folded) {
    if (folded) state.folded.add(kind);
    else state.folded.delete(kind);
    syncRowKinds();
    redraw();
  }
  // A folded row's name unfolds it.
  $('matrix-box').addEventListener('click', (ev) => {
    const b = ev.target.closest('button[data-fold]');
    if (b) setFolded(b.dataset.fold, false);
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

  const GRAPH_READABLE = 60;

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
    // Past a few dozen names a drawing of the whole system is too small to read: the drawing of
    // a selection's neighbourhood serves at any size, and the whole one is there on demand.
    const drawn = svg.querySelectorAll('g.node').length;
    if (drawn > GRAPH_READABLE) {
      const note = el('p', 'graph-note', `The whole graph has ${drawn} names, too many to read in one drawing.`);
      const hint = el('p', 'hint', 'Select a name in the matrix or the lists: the panel draws its callers and ' +
          'callees, as many steps away as you choose. That drawing is the way to see a system of this size.');
      const anyway = el('button', 'show-all', 'Draw the whole graph anyway');
      anyway.type = 'button';
      anyway.addEventListener('click', () => {
        box.replaceChildren();
        pickable(svg);
        zoomable(svg, box);
      });
      box.append(note, hint, anyway);
      return;
    }
    pickable(svg);
    zoomable(svg, box);
  }

  // Graphviz titles each node with its DOT id, "n" and an index into page.graphNodes.
  function pickable(svg) {
    for (const g of svg.querySelectorAll('g.node')) {
      const title = g.querySelector('title');
      const id = title && /^n(\d+)$/.exec(title.textContent.trim());
      const n = id ? model.graphNode(Number(id[1])) : undefined;
      if (n) {
        g.dataset.node = n.id;
        g.classList.add('pick');
      }
    }
  }

  drawHeader();
  drawLegend();
  drawRowKinds();
  drawMatrix();
  drawLists();
  drawGraph();
  selectFromHash();
  afterPaint(() => {
    performance.mark('quorvel-matrix-drawn');
    document.documentElement.dataset.ready = 'true';
  });
})();
