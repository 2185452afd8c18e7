// Test data: the CommonMark and extension examples in the repository's
// tests/data/; the benchmark corpus beside the repository, in ../shared.
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const js = fileURLToPath(new URL('../..', import.meta.url));
export const repository = path.dirname(js);
const shared = path.join(path.dirname(repository), 'shared');

const testData = path.join(repository, 'tests', 'data');

function readData(relative) {
  const file = path.join(testData, relative);
  if (!existsSync(file)) throw new Error(`test data missing from the repository: ${file}`);
  return [file, JSON.parse(readFileSync(file, 'utf8'))];
}

// Each example: { example, section, markdown, html }.
export function commonmarkExamples() {
  const [file, examples] = readData(path.join('commonmark', 'spec-0.31.2.json'));
  if (examples.length !== 652) throw new Error(`${file}: expected 652 examples, found ${examples.length}`);
  return examples;
}

// Each example: { section, extensions, markdown, html }.
export function extensionExamples() {
  return readData(path.join('extensions', 'examples.json'))[1];
}

export function corpus() {
  const file = path.join(shared, 'bench', 'corpus.md');
  return existsSync(file) ? readFileSync(file, 'utf8') : null;
}

// Our dialect makes <strong> of every `*` pairing, the standard of doubled ones.
export function normalizeEmphasis(html) {
  return html.replaceAll('<strong>', '<em>').replaceAll('</strong>', '</em>');
}
