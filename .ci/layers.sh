#!/usr/bin/env bash
# Layers that only point down: every #include of src/ goes to its own layer or
# one below (the order is the "layers:" lines of docs/architecture.md); the
# public headers, the tool, the benchmarks, the examples and the packages
# include nothing of src/; every external symbol of libskrib.a carries the
# skrib prefix.
#
#   .ci/layers.sh [--report-only] [--archive PATH]
#
# --report-only prints what it finds and exits 0 all the same.
# The archive defaults to build/default/libskrib.a, built when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

report_only=0
archive=build/default/libskrib.a
while [ $# -gt 0 ]; do
  case "$1" in
    --report-only) report_only=1 ;;
    --archive) archive=$2; shift ;;
    *) echo "usage: $0 [--report-only] [--archive PATH]" >&2; exit 2 ;;
  esac
  shift
done

# Each "layers: a < b < c" line of the doc is a chain, lowest first; a folder
# may include its own layer and any layer below it through the chains.
mapfile -t chains < <(grep '^layers: ' docs/architecture.md | sed -e 's/^layers: *//' -e 's/ *< */ /g')
if [ ${#chains[@]} -eq 0 ]; then
  echo "docs/architecture.md has no 'layers: a < b < ...' line" >&2
  exit 2
fi
declare -A known below # below["a b"] is set when b lies below a
for chain in "${chains[@]}"; do
  read -r -a names <<<"$chain"
  for ((i = 0; i < ${#names[@]}; i++)); do
    known[${names[$i]}]=1
    for ((j = 0; j < i; j++)); do below["${names[$i]} ${names[$j]}"]=1; done
  done
done
grown=1
while [ $grown = 1 ]; do
  grown=0
  for pair in "${!below[@]}"; do
    read -r upper middle <<<"$pair"
    for lower in "${!known[@]}"; do
      if [ -n "${below["$middle $lower"]+set}" ] && [ -z "${below["$upper $lower"]+set}" ]; then
        below["$upper $lower"]=1
        grown=1
      fi
    done
  done
done

violations=()

# The folder of src/ a repository path lies in, or nothing.
layer_of() {
  case "$1" in src/*/*) local rest=${1#src/}; echo "${rest%%/*}" ;; esac
}

# Where an include resolves in the tree: beside the including file (quoted
# form only), then include/, then src/; nothing for a system header or one
# the build generates.
resolve() {
  local from_dir=$1 form=$2 name=$3 candidate
  if [ "$form" = '"' ]; then
    candidate=$(realpath -m --relative-to=. "$from_dir/$name")
    [ -f "$candidate" ] && { echo "$candidate"; return; }
  fi
  for root in include src; do
    [ -f "$root/$name" ] && { realpath -m --relative-to=. "$root/$name"; return; }
  done
  return 0
}

# Tracked files only, so that build products never count (git add a new file
# before checking it).
mapfile -t files < <(git ls-files 'src/*' 'include/*' 'tools/*' 'bench/*' 'examples/*' 'js/*' \
  'python/*' | grep -E '\.(c|cc|cpp|h|hpp|inc)$')

# Every include that resolves in the tree, as "line target" lines per file.
declare -A edges
checked_includes=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  while IFS=: read -r line text; do
    form=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<]).*/\1/' <<<"$text")
    name=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1/' <<<"$text")
    target=$(resolve "$(dirname "$file")" "$form" "$name")
    checked_includes=$((checked_includes + 1))
    [ -n "$target" ] && edges[$file]+="$line $target"$'\n'
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' "$file" || true)
done

# What file includes, directly or through headers of its own layer (so that a
# source is charged with what its layer's headers pull in), as "line target
# via" lines, via naming the first header of the chain.
declare -A seen
reach() {
  local file=$1 own=$2 first_line=$3 via=$4 line target
  while read -r line target; do
    [ -n "$target" ] || continue
    echo "${first_line:-$line} $target $via"
    if [ "$(layer_of "$target")" = "$own" ] && [ "$target" != "${target%.h}" ] &&
      [ -z "${seen[$target]+set}" ]; then
      seen[$target]=1
      reach "$target" "$own" "${first_line:-$line}" "${via:-$target}"
    fi
  done <<<"${edges[$file]:-}"
}

for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  own=$(layer_of "$file")
  if [ -n "$own" ] && [ -z "${known[$own]+set}" ]; then
    violations+=("$file: src/$own/ is not in the layer order of docs/architecture.md")
    continue
  fi
  seen=()
  while read -r line target via; do
    theirs=$(layer_of "$target")
    [ -n "$theirs" ] || continue
    where="$file:$line includes $target"
    [ -n "$via" ] && where="$file:$line includes $target through $via"
    if [ -z "$own" ]; then
      violations+=("$where: only include/ is public")
    elif [ -z "${known[$theirs]+set}" ]; then
      violations+=("$where: src/$theirs/ is not in the layer order")
    elif [ "$theirs" != "$own" ] && [ -z "${below["$own $theirs"]+set}" ]; then
      if [ -n "${below["$theirs $own"]+set}" ]; then
        violations+=("$where: $theirs is above $own")
      else
        violations+=("$where: $theirs is beside $own, not below it")
      fi
    fi
  done < <(reach "$file" "$own" "" "")
done

# The include path counts as much as the include lines.
while IFS=: read -r file line _; do
  violations+=("$file:$line puts src/ on an include path: only include/ is public")
done < <(git ls-files 'tools/*CMakeLists.txt' 'bench/*CMakeLists.txt' 'examples/*CMakeLists.txt' \
  'js/*CMakeLists.txt' 'examples/Makefile' 'python/setup.py' |
  xargs -r grep -n -E '(include_directories|-I|include_dirs).*(SOURCE_DIR\}|\.\.)/src([/ )"]|$)' || true)

# True when a defined symbol carries the prefix: a C name starting with
# "skrib", or an Itanium-mangled C++ name whose outermost name (after any
# special-name, local-entity, nesting and qualifier codes) does.
prefixed() {
  local s=$1
  [[ $s == skrib* ]] && return 0
  [[ $s == _Z* ]] || return 1
  s=${s#_Z}
  case "$s" in GV* | TV* | TI* | TS* | TH* | TW*) s=${s:2} ;; esac
  s=${s#Z}
  s=${s#N}
  while [[ $s == [rVKRO]* ]]; do s=${s:1}; done
  [[ $s =~ ^([0-9]+)(.*)$ ]] || return 1
  local n=${BASH_REMATCH[1]} rest=${BASH_REMATCH[2]}
  [[ ${rest:0:n} == skrib* ]]
}

# Names in namespace std or the compiler's support namespaces.
standard() {
  local s=${1#_Z}
  case "$s" in GV* | TV* | TI* | TS* | TH* | TW*) s=${s:2} ;; esac
  s=${s#Z}
  s=${s#N}
  while [[ $s == [rVKRO]* ]]; do s=${s:1}; done
  [[ $s == St* || $s == S[absiod]* || $s == 9__gnu_cxx* || $s == 10__cxxabiv1* ]]
}

if [ ! -f "$archive" ]; then
  echo "building $archive"
  cmake --preset default >/dev/null
  cmake --build --preset default --target skrib_static >/dev/null
fi
symbols=0
while read -r type name; do
  symbols=$((symbols + 1))
  prefixed "$name" && continue
  # Weak and unique definitions of the standard library's templates and
  # inline functions come with any program that uses them.
  if [[ $type == [WVu] ]] && standard "$name"; then
    continue
  fi
  violations+=("libskrib.a exports $name ($(c++filt "$name")) without the skrib prefix")
done < <(nm -g --defined-only "$archive" | awk 'NF == 3 { print $2, $3 }' | sort -u)

# C programs link the library with a C linker: it may not need the C++
# runtime (guards of function-local statics, operator new, exceptions).
while read -r name; do
  violations+=("libskrib.a needs $name from the C++ runtime")
done < <(nm -u "$archive" | awk '{ print $2 }' | grep -E '^(__cxa_|__gxx_|_Zn[wa]|_Zd[la]|_ZTV|_ZTI)' | sort -u)

printf 'layers: %s\n' "${chains[@]}"
echo "${#files[@]} files, $checked_includes includes, $symbols external symbols checked"
if [ ${#violations[@]} -eq 0 ]; then
  echo "every include points down, only src/ reaches inside, every symbol is prefixed"
  exit 0
fi
printf '%s\n' "${violations[@]}"
echo "${#violations[@]} violations"
if [ "$report_only" = 1 ]; then
  echo "(report only: not failing)"
  exit 0
fi
exit 1
