// The extension's settings, read from VS Code, as the command lines of `quorvel-view lsp` and of
// the other commands.
'use strict';

const {execFile} = require('node:child_process');
const vscode = require('vscode');
const args = require('./args');

function firstFolder() {
  const folders = vscode.workspace.workspaceFolders || [];
  return folders.length > 0 ? folders[0].uri.fsPath : undefined;
}

function config() {
  const c = vscode.workspace.getConfiguration('quorvel');
  return {
    serverPath: c.get('serverPath'),
    copybookFolders: c.get('copybookFolders'),
    sourceFormat: c.get('sourceFormat'),
    defines: c.get('defines'),
    systemRoutines: c.get('systemRoutines'),
  };
}

const serverPath = () => args.programPath(config().serverPath, firstFolder());
const sourceArgs = () => args.sourceArgs(config(), firstFolder());

function serverCommand() {
  return {command: serverPath(), args: ['lsp', ...sourceArgs()]};
}

// Runs `quorvel-view ARGS SOURCE-OPTIONS` and gives its standard output; fails with its
// message when it fails.
function runView(words) {
  return new Promise((resolve, reject) => {
    execFile(serverPath(), [...words, ...sourceArgs()], {maxBuffer: 1 << 30, encoding: 'utf8'},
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
