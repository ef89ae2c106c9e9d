// The extension's settings as quorvel-view's command line, without VS Code.
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const {programPath, sourceArgs} = require('../../editors/vscode/src/args');

test('each setting becomes its option, relative folders taken from the workspace folder', () => {
  const cases = [
    {settings: {}, args: []},
    {settings: {sourceFormat: 'auto'}, args: []},
    {settings: {sourceFormat: 'free'}, args: ['--source-format', 'free']},
    {settings: {copybookFolders: ['cpy', '/abs/copy']}, args: ['-I', '/ws/cpy', '-I', '/abs/copy']},
    {settings: {defines: ['X', 'Y=2']}, args: ['-D', 'X', '-D', 'Y=2']},
    {settings: {systemRoutines: ['MYLOG', 'ZZ*']}, args: ['--system', 'MYLOG', '--system', 'ZZ*']},
    {settings: {copybookFolders: ['c'], sourceFormat: 'fixed', defines: ['D'], systemRoutines: ['S']},
      args: ['-I', '/ws/c', '--source-format', 'fixed', '-D', 'D', '--system', 'S']},
  ];
  for (const c of cases) assert.deepEqual(sourceArgs(c.settings, '/ws'), c.args, JSON.stringify(c.settings));
  // With no folder open, a relative folder is left as it is, for the server's own folder.
  assert.deepEqual(sourceArgs({copybookFolders: ['cpy']}, undefined), ['-I', 'cpy']);
});

test('the server is a name on PATH unless the setting is a path', () => {
  const cases = [
    [undefined, 'quorvel-view'],
    ['', 'quorvel-view'],
    ['quorvel-view-2', 'quorvel-view-2'],
    ['/opt/q/bin/quorvel-view', '/opt/q/bin/quorvel-view'],
    ['build/quorvel-view', '/ws/build/quorvel-view'],
  ];
  for (const [setting, program] of cases) assert.equal(programPath(setting, '/ws'), program, String(setting));
});
