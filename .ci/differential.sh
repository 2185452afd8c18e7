#!/usr/bin/env bash
# skrib against md4c and markdown-it on 20,000 generated documents (a fixed
# seed), on 20,000 more around tables with tables on in all three, and on
# 20,000 around bare links with those on; fails on any skrib-only difference
# not in the known cases.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for pkg in libmd4c-dev libmd4c-html0-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${need[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=900 "${need[@]}" >/dev/null
fi
[ -d tests/differential/node_modules/markdown-it ] ||
  (cd tests/differential && npm ci --no-audit --no-fund --silent)

cmake --preset default >/dev/null
cmake --build --preset default --target differential_engines >/dev/null
python3 tests/differential/differential.py \
  --engines build/default/tests/differential/differential_engines --count 20000 --seed 1
python3 tests/differential/differential.py \
  --engines build/default/tests/differential/differential_engines --count 20000 --seed 1 --tables
python3 tests/differential/differential.py \
  --engines build/default/tests/differential/differential_engines --count 20000 --seed 1 --autolinks
