#!/usr/bin/env bash
# The Python package: built with Debian's interpreter in a fresh virtual
# environment, its tests against the native library, the same tests (but
# the counting ones) again under AddressSanitizer and UBSan, and a short
# benchmark run.
set -euo pipefail
cd "$(dirname "$0")/.."

need_packages=()
for package in python3-dev python3-setuptools python3-venv python3-pip python3-wheel \
               python3-pytest python3-markdown-it python3-mistune python3-markdown cmake; do
  dpkg -s "$package" >/dev/null 2>&1 || need_packages+=("$package")
done
if [ ${#need_packages[@]} -gt 0 ]; then
  echo "== installing ${need_packages[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    "${need_packages[@]}" >/dev/null
fi

# The oracle the module's output is compared with.
cmake --preset default >/dev/null
cmake --build --preset default --target skrib >/dev/null
export SKRIB_NATIVE_LIB="$PWD/build/default/libskrib.so"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pytest_args=(-P -m pytest -q -p no:cacheprovider)

echo "== python: build and install in a virtual environment"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-build-isolation --no-index ./python
"$work/venv/bin/python" "${pytest_args[@]}" python/tests

echo "== python: under AddressSanitizer and UBSan"
/usr/bin/python3 -m venv --system-site-packages "$work/asan"
SKRIB_SANITIZE=1 "$work/asan/bin/pip" install -q --no-build-isolation --no-index ./python
# The sanitizer runtime must come first; leaks are left to the counting
# tests above, since the interpreter keeps memory on purpose. No capture, so
# that a report reaches the log.
LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0 "$work/asan/bin/python" "${pytest_args[@]}" --capture=no \
  python/tests --ignore=python/tests/test_leaks.py

echo "== python: benchmark smoke"
"$work/venv/bin/python" -P python/bench/bench.py --smoke
