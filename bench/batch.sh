#!/usr/bin/env bash
# Batch conversion with the tool: the corpus cut at its top-level headings
# into files, repeated to about 2,000 files, converted with -O at several job
# counts. The job counts alternate within each round (1 2 4 8 all, 1 2 4 8
# all, ...) so that every count sees the machine in the same state; the
# figure per count is the median of the rounds, and the speed-up is against
# -j 1 from the same rounds.
#
#   bench/batch.sh [--tool PATH] [--corpus PATH] [--files N] [--rounds N] [--jobs "1 2 4 8 ..."]
#
# The files go to a temporary directory under $TMPDIR (default /tmp); set
# TMPDIR=/dev/shm to leave the disk out of the figures.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tool="$here/../build/default/tools/skrib"
corpus="$here/../../shared/bench/corpus.md"
files=2000
rounds=5
all=$(getconf _NPROCESSORS_ONLN)
jobs="1 2 4 8 $all"

while [ $# -gt 0 ]; do
  case "$1" in
  --tool) tool=$2; shift 2 ;;
  --corpus) corpus=$2; shift 2 ;;
  --files) files=$2; shift 2 ;;
  --rounds) rounds=$2; shift 2 ;;
  --jobs) jobs=$2; shift 2 ;;
  *) echo "usage: $0 [--tool PATH] [--corpus PATH] [--files N] [--rounds N] [--jobs LIST]" >&2; exit 2 ;;
  esac
done

if [ ! -f "$corpus" ]; then
  echo "batch: the corpus is absent ($corpus); nothing measured"
  exit 0
fi
if [ ! -x "$tool" ]; then
  echo "batch: no tool at $tool (build the default preset first)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# A piece begins at each line that starts with "# " (inside fenced code too:
# the cut need not respect the Markdown, only give files of a usual size).
mkdir "$work/pieces"
awk -v dir="$work/pieces" '
  /^# / { n++ }
  { printf "%s\n", $0 > sprintf("%s/p%03d.md", dir, n) }
' "$corpus"
pieces=$(find "$work/pieces" -type f | wc -l)
copies=$(( (files + pieces - 1) / pieces ))
mkdir "$work/in"
i=1
while [ $i -le $copies ]; do
  cp -r "$work/pieces" "$work/in/r$i"
  i=$((i + 1))
done
rm -r "$work/pieces"
cd "$work/in"
mapfile -t list < <(find . -name '*.md' | sed 's|^\./||' | sort)
count=${#list[@]}
bytes=$(cat "${list[@]}" | wc -c)

echo "batch: $count files ($pieces pieces x $copies), $bytes bytes, in $work"
echo "batch: machine: $(nproc) processors online, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
echo "batch: output on $(df -T "$work" | awk 'NR == 2 { print $2 }'), load average $(cut -d' ' -f1-3 /proc/loadavg)"

now() { date +%s.%N; }

run() {
  rm -rf ../out
  start=$(now)
  "$tool" -O ../out -j "$1" "${list[@]}"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

# One untimed run warms the page cache and checks that every file converts.
run 1 > /dev/null
made=$(find ../out -type f | wc -l)
if [ "$made" -ne "$count" ]; then
  echo "batch: $made outputs for $count inputs" >&2
  exit 1
fi

r=1
while [ $r -le "$rounds" ]; do
  for j in $jobs; do
    echo "$j $(run "$j")" >> ../times
  done
  r=$((r + 1))
done

median() {
  awk -v j="$1" '$1 == j { print $2 }' ../times | sort -n |
    awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

base=$(median 1)
printf '%-6s %10s %10s %9s\n' jobs seconds MB/s speed-up
for j in $jobs; do
  t=$(median "$j")
  awk -v j="$j" -v t="$t" -v b="$base" -v n="$bytes" \
    'BEGIN { printf "%-6s %10.3f %10.1f %8.2fx\n", j, t, n / t / 1e6, b / t }'
done
echo "batch: medians of $rounds rounds; load average after $(cut -d' ' -f1-3 /proc/loadavg)"
