// The demo page in headless Chromium: typed Markdown shows as HTML, with the
// safe default, exactly as the package converts it in Node.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { accessSync, constants, mkdirSync } from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve, packageRoot } from '../support/serve.js';
import { markdownToHtml } from '../../lib/skrib.js';

// CHROMIUM names the browser; otherwise the first of these on PATH.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const file = path.join(dir, name);
      try {
        accessSync(file, constants.X_OK);
        return file;
      } catch {}
    }
  }
  throw new Error('no Chromium found: install it (Debian: apt-get install chromium) or set CHROMIUM');
}

let server, browser, page;
const problems = [];

before(async () => {
  server = await serve();
  const args = ['--disable-gpu', '--no-first-run', '--no-default-browser-check', '--window-size=1200,800'];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, pipe: true, args });
  page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 800 });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warn') problems.push(`console: ${message.text()}`);
  });
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const TYPED = [
  '# Typed here',
  '',
  'Some *strong* and _emphasised_ text, `code` and a [link](https://example.org/?a=1&b=2).',
  '',
  '<script>window.injected = true</script><img src=x onerror="window.injected = true">',
  '',
  '[bad](javascript:window.injected=true)',
  '',
  '1. one',
  '2. two',
].join('\n');

test('typing into the demo updates the preview with safe HTML', async () => {
  await page.goto(`${server.url}/demo/`, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });
  assert.equal(await page.$eval('#preview h1', (h) => h.textContent), 'Hello');

  await page.click('#source');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  assert.equal(await page.$eval('#preview', (p) => p.innerHTML), '');
  await page.keyboard.type(TYPED);
  await page.waitForFunction(() => document.querySelectorAll('#preview ol li').length === 2, { timeout: 10000 });

  const seen = await page.evaluate(() => {
    const preview = document.getElementById('preview');
    return {
      value: document.getElementById('source').value,
      html: preview.innerHTML,
      heading: preview.querySelector('h1')?.textContent,
      strong: preview.querySelector('strong')?.textContent,
      em: preview.querySelector('em')?.textContent,
      href: preview.querySelector('a')?.getAttribute('href'),
      links: [...preview.querySelectorAll('a')].map((a) => a.getAttribute('href')),
      scripts: preview.querySelectorAll('script, img').length,
      injected: window.injected === true,
      items: [...preview.querySelectorAll('ol li')].map((li) => li.textContent),
    };
  });
  assert.equal(seen.value, TYPED);
  assert.equal(seen.heading, 'Typed here');
  assert.equal(seen.strong, 'strong');
  assert.equal(seen.em, 'emphasised');
  assert.deepEqual(seen.links, ['https://example.org/?a=1&b=2', '']);
  assert.equal(seen.scripts, 0);
  assert.equal(seen.injected, false);
  assert.deepEqual(seen.items, ['one', 'two']);
  // The browser's DOM holds what the package gives in Node, reserialised.
  const expected = await page.evaluate((html) => {
    const scratch = document.createElement('div');
    scratch.innerHTML = html;
    return scratch.innerHTML;
  }, markdownToHtml(TYPED));
  assert.equal(seen.html, expected);

  const output = path.join(packageRoot, 'test', 'output');
  mkdirSync(output, { recursive: true });
  await page.screenshot({ path: path.join(output, 'demo.png') });
  assert.deepEqual(problems, []);
});
