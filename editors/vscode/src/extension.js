// QUORVEL in VS Code: starts `quorvel-view lsp` for COBOL files and adds what the protocol has no
// place for: the impact and unreached lists in a tree view of their own, the call page's
// neighbourhood drawing in a webview, and the scan in the status bar. Every answer comes from
// quorvel-view, the language server or its command line; nothing here decides who calls whom.
'use strict';

const vscode = require('vscode');
const {LanguageClient, TransportKind, WorkDoneProgress, WorkDoneProgressCreateRequest} =
    require('vscode-languageclient/node');
const {Answers} = require('./answers');
const {CallPage} = require('./page');
const {serverCommand, runView} = require('./settings');

// LSP symbol kind of a program.
const MODULE = 2;

class Extension {
  constructor(context) {
    this.context = context;
    this.client = null;
    this.status = vscode.window.createStatusBarItem('quorvel.status', vscode.StatusBarAlignment.Left, 10);
    this.status.name = 'QUORVEL';
    this.status.command = 'quorvel.menu';
    this.answers = new Answers();
    this.page = new CallPage(this);
    this.countTimer = null;
    context.subscriptions.push(this.status, this.page,
        vscode.window.registerTreeDataProvider('quorvel.answers', this.answers));
  }

  async start() {
    const {command, args} = serverCommand();
    const serverOptions = {command, args, transport: TransportKind.stdio};
    const clientOptions = {
      documentSelector: [{scheme: 'file', language: 'cobol'}],
      outputChannelName: 'QUORVEL',
    };
    this.client = new LanguageClient('quorvel', 'QUORVEL', serverOptions, clientOptions);
    this.client.registerFeature(new ScanFeature(this));
    this.setStatus('$(loading~spin) QUORVEL', 'quorvel-view lsp is starting');
    try {
      await this.client.start();
    } catch (e) {
      this.setStatus('$(error) QUORVEL', `quorvel-view lsp did not start: ${e.message || e}`);
      throw e;
    }
    // A server that reports no progress is counted once its first reading is done, which
    // every request waits for.
    await this.countPrograms();
  }

  async restart() {
    const old = this.client;
    this.client = null;
    if (old) await old.stop().catch(() => {});
    await this.start();
  }

  setStatus(text, tooltip) {
    this.status.text = text;
    this.status.tooltip = tooltip;
    this.status.show();
  }

  // The number of programs, as the server's workspace symbols list them.
  async countPrograms(summary) {
    if (!this.client) return;
    const symbols = await this.client.sendRequest('workspace/symbol', {query: ''});
    const programs = new Set((symbols || []).filter((s) => s.kind === MODULE).map((s) => s.name));
    const n = programs.size;
    this.setStatus(`$(type-hierarchy) QUORVEL: ${n} program${n === 1 ? '' : 's'}`,
        summary || `${n} programs in the workspace`);
  }

  countLater() {
    clearTimeout(this.countTimer);
    this.countTimer = setTimeout(() => this.countPrograms().catch(() => {}), 500);
  }

  request(method, params) {
    if (!this.client) throw new Error('the QUORVEL language server is not running');
    return this.client.sendRequest(method, params);
  }

  // What the editor's cursor stands on: the call hierarchy item of a name there, or else of
  // the program whose text holds the cursor. Null when neither is known.
  async target(editor = vscode.window.activeTextEditor) {
    if (!editor || editor.document.languageId !== 'cobol') return null;
    const uri = editor.document.uri.toString();
    const at = async (position) => {
      const items = await this.request('textDocument/prepareCallHierarchy', {
        textDocument: {uri}, position: {line: position.line, character: position.character}});
      return items && items.length > 0 ? {item: items[0], position} : null;
    };
    const here = await at(editor.selection.active);
    if (here) return here;
    const symbols = await this.request('textDocument/documentSymbol', {textDocument: {uri}}) || [];
    const line = editor.selection.active.line;
    let best = null;
    const visit = (list) => {
      for (const s of list) {
        if (s.kind !== MODULE) continue;
        if (!best || s.range.start.line <= line) best = s;
        visit(s.children || []);
      }
    };
    visit(symbols);
    if (!best) return null;
    const start = best.selectionRange.start;
    return at(new vscode.Position(start.line, start.character));
  }

  async showCallers() {
    const editor = vscode.window.activeTextEditor;
    const found = await this.target(editor);
    if (!found) return nothingHere();
    editor.selection = new vscode.Selection(found.position, found.position);
    await vscode.commands.executeCommand('editor.showIncomingCalls');
  }

  // Everything that reaches the target, by the number of steps: the incoming calls followed
  // to the end.
  async showImpact() {
    const found = await this.target();
    if (!found) return nothingHere();
    const key = (item) => `${item.data && item.data.kind}:${item.name}`;
    const seen = new Set([key(found.item)]);
    const steps = [];
    let frontier = [found.item];
    while (frontier.length > 0) {
      const next = [];
      for (const item of frontier) {
        for (const call of await this.request('callHierarchy/incomingCalls', {item}) || []) {
          if (seen.has(key(call.from))) continue;
          seen.add(key(call.from));
          next.push(call.from);
        }
      }
      if (next.length > 0) steps.push(next.sort((a, b) => a.name.localeCompare(b.name)));
      frontier = next;
    }
    const total = steps.reduce((n, s) => n + s.length, 0);
    this.answers.show(`Impact of ${found.item.name}`, `${total} reach it`, steps.map((items, i) => ({
      label: `${i + 1} step${i === 0 ? '' : 's'} away`,
      description: String(items.length),
      children: items.map(itemNode),
    })));
    await revealAnswers();
  }

  async showUnreached() {
    const folders = (vscode.workspace.workspaceFolders || []).map((f) => f.uri.fsPath);
    if (folders.length === 0) return vscode.window.showInformationMessage('QUORVEL: open a folder first.');
    let names;
    try {
      names = (await runView(['unreached', ...folders])).split('\n').filter((l) => l.trim() !== '');
    } catch (e) {
      this.answers.show('Unreached programs', 'not known', [{label: e.message.split('\n')[0]}]);
      await revealAnswers();
      return;
    }
    const symbols = await this.request('workspace/symbol', {query: ''}) || [];
    const children = names.map((name) => {
      const symbol = symbols.find((s) => s.kind === MODULE && s.name.toUpperCase() === name.toUpperCase());
      return symbol ? itemNode({name: symbol.name, detail: symbol.containerName, uri: symbol.location.uri,
        selectionRange: symbol.location.range}) : {label: name};
    });
    this.answers.show('Unreached programs', `${names.length}, reached by no job or transaction`, children);
    await revealAnswers();
  }

  async menu() {
    const picks = [
      {label: 'QUORVEL: Show callers', command: 'quorvel.showCallers'},
      {label: 'QUORVEL: Show impact', command: 'quorvel.showImpact'},
      {label: 'QUORVEL: Open the call page for this program', command: 'quorvel.openCallPage'},
      {label: 'QUORVEL: Show unreached programs', command: 'quorvel.showUnreached'},
      {label: 'QUORVEL: Show the server\'s log', command: 'quorvel.showLog'},
    ];
    const pick = await vscode.window.showQuickPick(picks, {placeHolder: this.status.tooltip});
    if (pick) await vscode.commands.executeCommand(pick.command);
  }
}

// The scan's progress in the status bar. Registered after the client's own features, so that
// the server's progress tokens come here.
class ScanFeature {
  constructor(extension) {
    this.extension = extension;
  }
  getState() {
    return {kind: 'static'};
  }
  fillClientCapabilities() {}
  initialize() {
    const {client} = this.extension;
    client.onRequest(WorkDoneProgressCreateRequest.type, ({token}) => {
      const disposable = client.onProgress(WorkDoneProgress.type, token, (value) => {
        if (value.kind === 'end') {
          disposable.dispose();
          this.extension.countPrograms(value.message).catch(() => {});
        } else {
          this.extension.setStatus(`$(loading~spin) QUORVEL: ${value.message || value.title || 'reading'}`,
              'quorvel-view is reading the sources');
        }
      });
    });
  }
  clear() {}
}

function itemNode(item) {
  return {
    label: item.name,
    description: item.detail,
    uri: item.uri,
    range: item.selectionRange || item.range,
  };
}

function nothingHere() {
  return vscode.window.showInformationMessage('QUORVEL: put the cursor in a program or on a name it calls.');
}

async function revealAnswers() {
  await vscode.commands.executeCommand('quorvel.answers.focus');
}

let extension = null;

async function activate(context) {
  extension = new Extension(context);
  const command = (name, run) => context.subscriptions.push(vscode.commands.registerCommand(name, async (...args) => {
    try {
      await run(...args);
    } catch (e) {
      vscode.window.showErrorMessage(`QUORVEL: ${e.message || e}`);
    }
  }));
  command('quorvel.showCallers', () => extension.showCallers());
  command('quorvel.showImpact', () => extension.showImpact());
  command('quorvel.showUnreached', () => extension.showUnreached());
  command('quorvel.openCallPage', () => extension.page.open());
  command('quorvel.restart', () => extension.restart());
  command('quorvel.menu', () => extension.menu());
  command('quorvel.showLog', () => extension.client && extension.client.outputChannel.show());
  context.subscriptions.push(
      vscode.workspace.onDidChangeConfiguration((e) => {
        if (e.affectsConfiguration('quorvel')) extension.restart().catch(() => {});
      }),
      vscode.workspace.onDidSaveTextDocument((doc) => {
        if (doc.languageId !== 'cobol') return;
        extension.countLater();
        extension.page.refreshLater();
      }),
      vscode.window.onDidChangeTextEditorSelection((e) => {
        if (e.textEditor.document.languageId === 'cobol') extension.page.followLater(e.textEditor);
      }));
  await extension.start();
}

async function deactivate() {
  if (extension && extension.client) await extension.client.stop();
}

module.exports = {activate, deactivate};
