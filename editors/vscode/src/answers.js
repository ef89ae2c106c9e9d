// The tree view of the last answer that has no place in the call hierarchy: the impact of a
// program or the unreached programs. A node with a place opens it.
'use strict';

const vscode = require('vscode');

class Answers {
  constructor() {
    this.root = null;
    this.changed = new vscode.EventEmitter();
    this.onDidChangeTreeData = this.changed.event;
  }

  // `children`: {label, description, uri, range, children}.
  show(label, description, children) {
    this.root = {label, description, children, expanded: true};
    this.changed.fire();
  }

  getChildren(node) {
    if (!node) return this.root ? [this.root] : [];
    return node.children || [];
  }

  getTreeItem(node) {
    const state = !node.children || node.children.length === 0 ?
      vscode.TreeItemCollapsibleState.None :
      node.expanded || node.children.length <= 20 ? vscode.TreeItemCollapsibleState.Expanded :
        vscode.TreeItemCollapsibleState.Collapsed;
    const item = new vscode.TreeItem(node.label, state);
    item.description = node.description;
    if (node.uri) {
      const uri = vscode.Uri.parse(node.uri);
      const r = node.range;
      const selection = r && new vscode.Range(r.start.line, r.start.character, r.end.line, r.end.character);
      item.resourceUri = uri;
      item.tooltip = `${node.label} — ${node.description || ''}`;
      item.command = {command: 'vscode.open', title: 'Open', arguments: [uri, {selection}]};
    }
    return item;
  }
}

module.exports = {Answers};
