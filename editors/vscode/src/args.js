// The extension's settings as quorvel-view's command line. Apart from VS Code, so that the
// mapping is tested on its own.
'use strict';

const path = require('node:path');

// A relative path is taken from `base`, the first workspace folder, when there is one.
function resolved(p, base) {
  if (!p || path.isAbsolute(p) || !base) return p;
  return path.resolve(base, p);
}

// The program to run: a bare name is sought on PATH, anything with a separator is a path.
function programPath(setting, base) {
  const p = setting || 'quorvel-view';
  return p.includes('/') || p.includes('\\') ? resolved(p, base) : p;
}

// The options that say how to read the sources, shared by the server and the other commands.
function sourceArgs(settings, base) {
  const args = [];
  for (const folder of settings.copybookFolders || []) args.push('-I', resolved(folder, base));
  const format = settings.sourceFormat || 'auto';
  if (format !== 'auto') args.push('--source-format', format);
  for (const name of settings.defines || []) args.push('-D', name);
  for (const name of settings.systemRoutines || []) args.push('--system', name);
  return args;
}

module.exports = {programPath, sourceArgs};
