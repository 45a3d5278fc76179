#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds the README's C example against it
# four ways: the CMake package and pkg-config, each with the shared and the static library.
# Every program built then plays a PNG and a demo MNG.
#   check_package.sh BUILD_DIR SOURCE_DIR C_COMPILER
set -euo pipefail
build=$1 source=$2 cc=$3
work=$(mktemp -d /tmp/vexa-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
example=$source/examples/minimal_player.c
inputs=("$source/examples/demo.png" "$build/examples/demo.mng")

run() {
  local program=$1
  for input in "${inputs[@]}"; do
    "$program" "$input" || { echo "$program failed on $input" >&2; exit 1; }
  done
}

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name libvexa.pc | head -1)")/..

echo "-- CMake package"
cmake -S "$source/tests/package" -B "$work/cmake" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DVEXA_EXAMPLE="$example" >/dev/null
cmake --build "$work/cmake" >/dev/null
run "$work/cmake/example_shared"
run "$work/cmake/example_static"
# Plain grep reads all of ldd's output: grep -q may exit at the first match, and under
# pipefail the ldd it cut off would fail the check.
ldd "$work/cmake/example_shared" | grep 'libvexa\.so' >/dev/null || { echo "example_shared does not use libvexa.so" >&2; exit 1; }
if ldd "$work/cmake/example_static" | grep 'libvexa\.so' >/dev/null; then
  echo "example_static uses libvexa.so" >&2; exit 1
fi

echo "-- pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" "$example" $(pkg-config --cflags --libs libvexa) -Wl,-rpath,"$libdir" -o "$work/pc_shared"
run "$work/pc_shared"
# With only the static library installed, the static flags alone must link it.
rm -f "$libdir"/libvexa.so*
# shellcheck disable=SC2046
"$cc" "$example" $(pkg-config --static --cflags --libs libvexa) -o "$work/pc_static"
run "$work/pc_static"
echo "package check passed"
