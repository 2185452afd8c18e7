#!/usr/bin/env bash
# Installs skrib into a temporary prefix, then builds the examples against
# the installed tree through pkg-config and through find_package, and with
# skrib as a FetchContent subproject, runs them and checks their output.
# Also checks that every code sample of the README is a tested file.
#
# Usage: tests/install/check_install.sh [BUILD_DIR]
# Without BUILD_DIR it configures and builds its own in a temporary directory.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
passes=0
check() { # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    echo "FAIL: $name" >&2
    failures=$((failures + 1))
  fi
}
same() { # same EXPECTED_FILE ACTUAL_FILE
  diff -u "$1" "$2" >&2
}
contains() { # contains TEXT PART
  [[ $1 == *"$2"* ]]
}

jobs=$(nproc 2>/dev/null || echo 2)
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  build=$work/build
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKRIB_BUILD_TESTS=OFF \
    -DSKRIB_BUILD_BENCH=OFF >/dev/null
fi
# Everything that is installed; cheap when the build is up to date.
cmake --build "$build" --target skrib skrib_static skrib_cli skrib_manpage -j "$jobs" >/dev/null

echo "== install"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name skrib.pc)
libdir=$(cd "$(dirname "$pc")/.." && pwd)
for f in include/skrib.h include/skrib.hpp bin/skrib share/man/man1/skrib.1; do
  check "installed $f" test -f "$prefix/$f"
done
for f in libskrib.a libskrib.so libskrib.so.1 cmake/skrib/skribConfig.cmake \
  cmake/skrib/skribConfigVersion.cmake; do
  check "installed $f" test -e "$libdir/$f"
done
version=$(sed -n 's/^project(skrib VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
check "tool version" test "$("$prefix/bin/skrib" --version)" = "skrib $version"
check "man page title line" grep -q '^\.TH SKRIB 1 ' "$prefix/share/man/man1/skrib.1"
check "man page sections" grep -q '^\.SH$' "$prefix/share/man/man1/skrib.1"

cat >"$work/sample.md" <<'EOF'
# Title

Some *text*.

## Section

- item
EOF
cat >"$work/headings.want" <<'EOF'
2 headings
<h1>Title</h1>
<p>Some <strong>text</strong>.</p>
<h2>Section</h2>
<ul>
<li>item</li>
</ul>
EOF
tail -n +2 "$work/headings.want" >"$work/html.want"
echo '<p>Hello <strong>world</strong></p>' >"$work/hello.want"

check "installed tool converts" same "$work/html.want" <("$prefix/bin/skrib" "$work/sample.md")

# Runs the four examples found in directory $2, naming the checks after $1.
run_examples() {
  local how=$1 dir=$2
  check "$how: hello" same "$work/hello.want" <("$dir/hello")
  check "$how: headings" same "$work/headings.want" <("$dir/headings" "$work/sample.md")
  check "$how: headings_cpp" same "$work/headings.want" <("$dir/headings_cpp" "$work/sample.md")
  if [ -x "$dir/stream" ]; then
    check "$how: stream" same "$work/html.want" <("$dir/stream" <"$work/sample.md" 2>"$work/stream.err")
    check "$how: stream frees everything" grep -qx '0 blocks left' "$work/stream.err"
  fi
}

echo "== pkg-config"
mkdir "$work/pc"
cp "$repo"/examples/*.c "$repo"/examples/*.cpp "$repo/examples/Makefile" "$work/pc/"
# The flags are split as a shell splits them when the commands are typed.
# shellcheck disable=SC2046
(
  cd "$work/pc"
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  cc -o headings headings.c $(pkg-config --cflags --libs skrib)
  c++ -std=c++17 -o headings_cpp headings.cpp $(pkg-config --cflags --libs skrib)
  rm -f headings headings_cpp
  make -s >/dev/null
)
LD_LIBRARY_PATH=$libdir run_examples pkg-config "$work/pc"

# skrib.pc names the prefix it was installed under, and its directories
# through it, so that pkg-config can tell the system ones and drop them.
check "skrib.pc: prefix=" grep -qx "prefix=$prefix" "$pc"
check "skrib.pc: no system paths in the flags" test "$(PKG_CONFIG_PATH=$libdir/pkgconfig \
  PKG_CONFIG_SYSTEM_INCLUDE_PATH=$prefix/include PKG_CONFIG_SYSTEM_LIBRARY_PATH=$libdir \
  pkg-config --cflags --libs skrib | xargs)" = "-lskrib"
# A program linked against a prefix outside the loader's search path finds
# the library through the path recorded at link time.
# shellcheck disable=SC2046
(
  cd "$work/pc"
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  cc -o hello_rpath hello.c $(pkg-config --cflags --libs skrib) -Wl,-rpath,"$(pkg-config --variable=libdir skrib)"
)
check "pkg-config: runs without LD_LIBRARY_PATH through its run path" \
  same "$work/hello.want" <(env -u LD_LIBRARY_PATH "$work/pc/hello_rpath")
check "pkg-config: stream needs no libskrib.so" \
  bash -c "! ldd '$work/pc/stream' | grep -q libskrib"

echo "== find_package"
cmake -S "$repo/examples" -B "$work/fp" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/fp" -j "$jobs" >/dev/null
run_examples find_package "$work/fp"

echo "== FetchContent"
cmake -S "$repo/examples/fetch" -B "$work/fc" -DSKRIB_SOURCE_DIR="$repo" >/dev/null
cmake --build "$work/fc" --target headings headings_cpp -j "$jobs" >/dev/null
check "FetchContent: headings" same "$work/headings.want" <("$work/fc/headings" "$work/sample.md")
check "FetchContent: headings_cpp" same "$work/headings.want" \
  <("$work/fc/headings_cpp" "$work/sample.md")
check "FetchContent: no tests by default" test ! -e "$work/fc/_deps/skrib-build/tests"

echo "== README samples"
# A code block right after a line "<!-- from: PATH -->" must appear verbatim
# in that file, leading indentation aside.
readme_blocks=0
marker=
block=
in_block=0
while IFS= read -r line; do
  if [ "$in_block" = 1 ]; then
    if [[ $line == '```'* ]]; then
      in_block=0
      content=$(sed 's/^[[:space:]]*//' "$repo/$marker")
      check "README sample from $marker" test -n "$block"
      check "README sample from $marker" contains "$content" "$block"
      readme_blocks=$((readme_blocks + 1))
      marker=
    else
      block+=${block:+$'\n'}${line#"${line%%[![:space:]]*}"}
    fi
  elif [[ $line =~ ^'<!-- from: '(.*)' -->'$ ]]; then
    marker=${BASH_REMATCH[1]}
  elif [ -n "$marker" ] && [[ $line == '```'* ]]; then
    in_block=1
    block=
  fi
done <"$repo/README.md"
check "README has tested samples" test "$readme_blocks" -gt 0

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
