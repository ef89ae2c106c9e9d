// The extension's settings as quorvel-view's command line: the server's path and the source
// options that the language server and the other commands share.
'use strict';

const {execFile} = require('node:child_process');
const path = require('node:path');
const vscode = require('vscode');

function firstFolder() {
  const folders = vscode.workspace.workspaceFolders || [];
  return folders.length > 0 ? folders[0].uri.fsPath : undefined;
}

// A relative path is taken from the first workspace folder; a bare name is sought on PATH.
function resolved(p) {
  const base = firstFolder();
  if (!p || path.isAbsolute(p) || !base) return p;
  return path.resolve(base, p);
}

function serverPath() {
  const p = vscode.workspace.getConfiguration('quorvel').get('serverPath') || 'quorvel-view';
  return p.includes('/') || p.includes('\\') ? resolved(p) : p;
}

function sourceArgs() {
  const config = vscode.workspace.getConfiguration('quorvel');
  const args = [];
  for (const folder of config.get('copybookFolders') || []) args.push('-I', resolved(folder));
  const format = config.get('sourceFormat') || 'auto';
  if (format !== 'auto') args.push('--source-format', format);
  for (const name of config.get('defines') || []) args.push('-D', name);
  for (const name of config.get('systemRoutines') || []) args.push('--system', name);
  return args;
}

function serverCommand() {
  return {command: serverPath(), args: ['lsp', ...sourceArgs()]};
}

// Runs `quorvel-view ARGS SOURCE-OPTIONS` and gives its standard output; fails with its
// message when it fails.
function runView(args) {
  return new Promise((resolve, reject) => {
    execFile(serverPath(), [...args, ...sourceArgs()], {maxBuffer: 1 << 30, encoding: 'utf8'},
        (error, stdout, stderr) => {
          if (error) {
            reject(new Error((stderr || '').trim().replace(/^quorvel-view: /, '') || error.message));
          } else {
            resolve(stdout);
          }
        });
  });
}

module.exports = {serverCommand, runView};
