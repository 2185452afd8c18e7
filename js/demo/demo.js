// Converts on every input event with the safe default: raw HTML is left out
// and unsafe link destinations are dropped, so the result may go to innerHTML.
import { markdownToHtml, version } from '../lib/skrib.js';

const source = document.getElementById('source');
const preview = document.getElementById('preview');
const status = document.getElementById('status');

function update() {
  const started = performance.now();
  preview.innerHTML = markdownToHtml(source.value);
  const ms = (performance.now() - started).toFixed(2);
  status.textContent = `skrib ${version}, ${source.value.length} characters in ${ms} ms`;
}

source.addEventListener('input', update);
update();
document.body.dataset.ready = 'true';
