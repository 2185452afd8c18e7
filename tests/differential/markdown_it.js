// Converts every document of a batch (documents each followed by a 0 byte)
// with markdown-it's CommonMark preset (and its tables, given "tables", or
// its bare links, given "autolinks"), in
// this one process, and writes the HTML of each, followed by a 0 byte, to OUT.
'use strict';
const fs = require('fs');
const MarkdownIt = require('markdown-it');

const [batchPath, outPath, dialect] = process.argv.slice(2);
if (!batchPath || !outPath) {
  process.stderr.write('usage: node markdown_it.js BATCH OUT [tables|autolinks]\n');
  process.exit(2);
}
const md = new MarkdownIt('commonmark', {linkify: dialect === 'autolinks'});
if (dialect === 'tables')
  md.enable('table');
if (dialect === 'autolinks')
  md.enable('linkify');
const docs = fs.readFileSync(batchPath, 'utf8').split('\0');
docs.pop(); // after the last document's 0 byte
const out = fs.openSync(outPath, 'w');
let pending = [];
let pendingBytes = 0;
for (const doc of docs) {
  const html = md.render(doc) + '\0';
  pending.push(html);
  pendingBytes += html.length;
  if (pendingBytes > 1 << 22) {
    fs.writeSync(out, pending.join(''));
    pending = [];
    pendingBytes = 0;
  }
}
fs.writeSync(out, pending.join(''));
fs.closeSync(out);
