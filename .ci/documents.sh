#!/usr/bin/env bash
# Every output format opened by the program made to read it, on real text
# (the benchmark corpus, the README) and on tests/data/documents/hard_cases.md:
# standalone LaTeX through LuaLaTeX with no character lost, man pages through
# groff with no warning, XML (also of random bytes) through xmllint, and
# standalone HTML through xmllint's HTML parser. Usage: documents.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
corpus=../shared/bench/corpus.md
hard=tests/data/documents/hard_cases.md

packages=(texlive-luatex texlive-latex-recommended fonts-dejavu-core fonts-noto-cjk
  fonts-noto-color-emoji fonts-unifont groff-base libxml2-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi
[ -f "$corpus" ] || { echo "the benchmark corpus $corpus is missing"; exit 1; }

cmake --preset default >/dev/null
cmake --build --preset default --target skrib_cli >/dev/null
skrib=$build/tools/skrib

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() { echo "FAIL: $*"; fail=1; }

# LuaLaTeX, the engine the preamble is written for, run twice as a user
# would: the second run reads the bookmarks the first one wrote. A character
# that no font of the preamble has would be dropped with a "Missing
# character" line.
latex_check() {
  local name=$1 source=$2 dir="$work/latex-$1"
  mkdir -p "$dir"
  "$skrib" -t latex --standalone "$source" -o "$dir/doc.tex"
  for run in 1 2; do
    if ! (cd "$dir" && lualatex -interaction=nonstopmode -halt-on-error doc.tex >/dev/null 2>&1); then
      grep -A4 '^!' "$dir/doc.log" | head -20
      echo "lualatex failed on $name (run $run)"
      return 1
    fi
  done
  if grep -q 'Missing character' "$dir/doc.log"; then
    grep 'Missing character' "$dir/doc.log" | sort | uniq -c | head
    echo "lualatex lost characters of $name"
    return 1
  fi
  echo "lualatex: $name compiles ($(grep -o '([0-9]* pages' "$dir/doc.log" | tr -d '('))"
}
# The corpus takes the longest; the others run beside it.
latex_check corpus "$corpus" &
corpus_job=$!
latex_check readme README.md || fail=1
latex_check hard_cases "$hard" || fail=1

# groff on the device that man -l uses on a UTF-8 terminal. Line-breaking
# warnings (-Wbreak) are left out: a 150-character run of dashes in a text
# table cannot be broken or adjusted, whatever the page says.
for source in "$corpus" README.md "$hard"; do
  "$skrib" -t man --standalone "$source" |
    groff -man -ww -Wbreak -z -Tutf8 2>"$work/groff.err" || problem "groff failed on $source"
  if [ -s "$work/groff.err" ]; then
    sort "$work/groff.err" | uniq -c | sort -rn | head
    problem "groff warns about the man page of $source"
  else
    echo "groff: $source gives no warning"
  fi
done

# XML must be well-formed whatever the input: also for random bytes.
head -c 3000000 /dev/urandom >"$work/random.bin"
for source in "$corpus" README.md "$hard" "$work/random.bin"; do
  if "$skrib" -t xml "$source" | xmllint --noout - 2>"$work/xml.err" && [ ! -s "$work/xml.err" ]; then
    echo "xmllint: XML of $(basename "$source") is well-formed"
  else
    head -5 "$work/xml.err"
    problem "XML of $source is not well-formed"
  fi
done

# HTML keeps the input's bytes, so the random and hard inputs are left out.
for source in "$corpus" README.md; do
  if "$skrib" --standalone "$source" | xmllint --html --noout - 2>"$work/html.err" &&
    [ ! -s "$work/html.err" ]; then
    echo "xmllint --html: standalone HTML of $source parses cleanly"
  else
    head -5 "$work/html.err"
    problem "standalone HTML of $source does not parse cleanly"
  fi
done

wait "$corpus_job" || fail=1
exit $fail
