// The TypeScript declarations compile against a program that uses the API.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

test('the declarations type-check a program using every entry point', () => {
  const tsc = fileURLToPath(new URL('../node_modules/typescript/bin/tsc', import.meta.url));
  const usage = fileURLToPath(new URL('types/usage.ts', import.meta.url));
  const run = spawnSync(process.execPath, [tsc, '--noEmit', '--strict', '--module', 'nodenext',
    '--moduleResolution', 'nodenext', '--target', 'es2022', usage], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
});
