#!/usr/bin/env bash
# The JavaScript package: the WebAssembly module built with Debian's
# Emscripten, its Node tests (the examples and the corpus against the native
# build, options, tree API, memory), the demo page in headless Chromium, and
# the packed tarball installed into a scratch project and imported.
set -euo pipefail
cd "$(dirname "$0")/../js"

need=()
command -v emcc >/dev/null 2>&1 || need+=(emscripten)
[ -f /usr/share/nodejs/acorn/package.json ] || need+=(node-acorn)
command -v chromium >/dev/null 2>&1 || need+=(chromium)
command -v npm >/dev/null 2>&1 || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${need[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=900 "${need[@]}" >/dev/null
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "the JavaScript package needs Node.js 20 or later, found $(node --version)"
  exit 1
fi
# Emscripten's optimiser finds Debian's acorn only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs

npm ci --no-audit --no-fund --loglevel=error
npm run --silent build >/dev/null
npm run --silent build:reference >/dev/null
wasm=lib/wasm/skrib_core.wasm
echo "skrib_core.wasm: $(stat -c %s "$wasm") bytes, $(gzip -9 -c "$wasm" | wc -c) gzipped"

echo "-- Node tests"
node --test test/*.test.js
echo "-- headless Chromium"
node --test test/browser/*.test.js

echo "-- packed tarball"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tarball=$(npm pack --silent --pack-destination "$scratch")
(cd "$scratch" && npm init -y >/dev/null && npm install --no-audit --no-fund --loglevel=error "./$tarball" &&
  node --input-type=module -e "
    import { markdownToHtml } from 'skrib';
    const html = markdownToHtml('# Hi *there*');
    if (html !== '<h1>Hi <strong>there</strong></h1>\n') throw new Error('unexpected: ' + html);
    console.log('installed $tarball converts');")
