// Test data: the CommonMark and extension examples, from the repository's
// tests/data/ when they are there, else from ../shared beside the repository.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const js = fileURLToPath(new URL('../..', import.meta.url));
export const repository = path.dirname(js);
const shared = path.join(path.dirname(repository), 'shared');

function find(description, candidates) {
  for (const file of candidates) if (file && existsSync(file)) return file;
  throw new Error(`${description} not found; looked for:\n  ${candidates.filter(Boolean).join('\n  ')}`);
}

function inTestData(pattern) {
  const dir = path.join(repository, 'tests', 'data');
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true })
    .filter((name) => pattern.test(String(name)))
    .sort()
    .map((name) => path.join(dir, String(name)));
}

// Each example: { example, section, markdown, html }.
export function commonmarkExamples() {
  const file = find('the CommonMark examples (spec-0.31.2.json)', [
    ...inTestData(/spec-0\.31\.2\.json$/),
    path.join(shared, 'commonmark', 'spec-0.31.2.json'),
  ]);
  const examples = JSON.parse(readFileSync(file, 'utf8'));
  if (examples.length !== 652) throw new Error(`${file}: expected 652 examples, found ${examples.length}`);
  return examples;
}

// Each example: { section, extensions, markdown, html }.
export function extensionExamples() {
  const file = find('the extension examples (examples.json)', [
    ...inTestData(/extensions?[/\\-_]?.*examples\.json$/),
    path.join(shared, 'extensions', 'examples.json'),
  ]);
  return JSON.parse(readFileSync(file, 'utf8'));
}

export function corpus() {
  const file = path.join(shared, 'bench', 'corpus.md');
  return existsSync(file) ? readFileSync(file, 'utf8') : null;
}

// Our dialect makes <strong> of every `*` pairing, the standard of doubled ones.
export function normalizeEmphasis(html) {
  return html.replaceAll('<strong>', '<em>').replaceAll('</strong>', '</em>');
}
