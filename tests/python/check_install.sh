#!/usr/bin/env bash
# Installs the build into a temporary prefix and imports the Python package from there alone
# (no build tree on the path): it decodes a file, Pillow opens an MNG through it, and
# python3 -m vexa runs.
#   check_install.sh BUILD_DIR PYTHON FILE.mng
set -euo pipefail
build=$1 python=$2 input=$3
work=$(mktemp -d /tmp/vexa-python-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
site=$(dirname "$(find "$work/prefix" -path '*/vexa/__init__.py' | head -1)")/..
cd "$work"
PYTHONPATH=$site "$python" -c '
import sys, vexa, vexa.pillow
from PIL import Image
assert vexa.__file__.startswith(sys.argv[1]), vexa.__file__
assert vexa.decode(sys.argv[2]).ndim == 3
assert Image.open(sys.argv[2]).format == "MNG"
' "$work/prefix" "$input"
PYTHONPATH=$site "$python" -m vexa "$input" | grep '^type: MNG$' >/dev/null
echo "the installed package works"
