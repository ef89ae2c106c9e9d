// The call page's neighbourhood drawing in a webview: the page that `quorvel-view html` writes,
// shown with its selection panel alone, the program at the editor's cursor selected in it.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vscode = require('vscode');
const {runView} = require('./settings');

// Shows the selection panel alone, and takes the name to select from the extension.
const STYLE = `<style>
  header, #matrix-section, #lists, #graph { display: none !important; }
  main { display: block !important; }
  #panel { max-height: none !important; position: static !important; border: 0 !important; }
</style>`;
// The fragment names the selection, as in a browser; the name comes from the extension once
// the page has started, for a fragment set while the webview writes the page does not stay.
const SCRIPT = `
  (function () {
    window.addEventListener('message', (ev) => {
      if (!ev.data || ev.data.type !== 'select' || typeof ev.data.name !== 'string') return;
      const hash = '#' + encodeURIComponent(ev.data.name);
      if (location.hash !== hash) location.hash = hash;
    });
    acquireVsCodeApi().postMessage({type: 'ready'});
  })();
`;
// The page's policy lets only its own scripts run, each by its hash: this one is added to them.
const SCRIPT_HASH = `'sha256-${crypto.createHash('sha256').update(SCRIPT).digest('base64')}'`;

class CallPage {
  constructor(extension) {
    this.extension = extension;
    this.panel = null;
    this.name = null;
    this.followTimer = null;
    this.refreshTimer = null;
  }

  async open() {
    const found = await this.extension.target();
    if (found) this.name = found.item.name;
    if (!this.panel) {
      this.panel = vscode.window.createWebviewPanel('quorvel.callPage', 'QUORVEL call page',
          {viewColumn: vscode.ViewColumn.Beside, preserveFocus: true},
          {enableScripts: true, retainContextWhenHidden: true});
      this.panel.onDidDispose(() => {
        this.panel = null;
      });
      this.panel.webview.onDidReceiveMessage((message) => {
        if (message && message.type === 'ready') this.select();
      });
    }
    await this.render();
    this.panel.reveal(undefined, true);
  }

  async render() {
    const folders = (vscode.workspace.workspaceFolders || []).map((f) => f.uri.fsPath);
    if (!this.panel) return;
    if (folders.length === 0) {
      this.panel.webview.html = '<p>Open a folder of COBOL sources first.</p>';
      return;
    }
    // The whole graph is hidden here: Graphviz need not draw it.
    let html;
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-page-'));
    try {
      const file = path.join(scratch, 'page.html');
      await runView(['html', ...folders, '--max-edges', '0', '-o', file]);
      html = fs.readFileSync(file, 'utf8');
    } catch (e) {
      html = `<p>quorvel-view html failed: ${escape(e.message)}</p>`;
    } finally {
      fs.rmSync(scratch, {recursive: true, force: true});
    }
    if (!this.panel) return;
    this.panel.title = this.name ? `QUORVEL: ${this.name}` : 'QUORVEL call page';
    this.panel.webview.html = html.replace('</head>', `${STYLE}\n</head>`)
        .replace(/script-src ([^;"]*)/, (all, sources) => `script-src ${sources} ${SCRIPT_HASH}`)
        .replace(/<\/body>(?![\s\S]*<\/body>)/, `<script>${SCRIPT}</script>\n</body>`);
  }

  // The editor's selection moved: the program there is selected in the page.
  followLater(editor) {
    if (!this.panel) return;
    clearTimeout(this.followTimer);
    this.followTimer = setTimeout(async () => {
      const found = await this.extension.target(editor).catch(() => null);
      if (!found || !this.panel || found.item.name === this.name) return;
      this.name = found.item.name;
      this.select();
    }, 300);
  }

  select() {
    if (!this.panel || !this.name) return;
    this.panel.title = `QUORVEL: ${this.name}`;
    this.panel.webview.postMessage({type: 'select', name: this.name});
  }

  // A saved source may change the calls: the page is written again.
  refreshLater() {
    if (!this.panel) return;
    clearTimeout(this.refreshTimer);
    this.refreshTimer = setTimeout(() => this.render().catch(() => {}), 1000);
  }

  dispose() {
    if (this.panel) this.panel.dispose();
  }
}

function escape(text) {
  return text.replace(/[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
}

module.exports = {CallPage};
