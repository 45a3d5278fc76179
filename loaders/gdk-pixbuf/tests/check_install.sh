#!/usr/bin/env bash
# Installs the build into a temporary prefix: the loader lands in gdk-pixbuf's module
# directory under that prefix and finds libvexa there, gdk-pixbuf-query-loaders takes it for
# MNG and JNG, and the thumbnailer entry is in the data directory's thumbnailers/.
#   check_install.sh BUILD_DIR MODULEDIR QUERY_LOADERS
set -euo pipefail
build=$1 moduledir=$2 query=$3
work=$(mktemp -d /tmp/vexa-loader-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work" >/dev/null
case $moduledir in /*) ;; *) moduledir=$work/$moduledir ;; esac
module=$moduledir/libpixbufloader-vexa.so
[ -f "$module" ] || { echo "no loader at $module" >&2; exit 1; }
# The installed loader finds the installed libvexa, not the build's.
ldd "$module" | grep "libvexa.so.1 => $work/" >/dev/null || { echo "the loader does not find libvexa in $work" >&2; ldd "$module" >&2; exit 1; }
cache=$("$query" "$module")
grep -q '"video/x-mng" "image/x-jng"' <<<"$cache" || { echo "gdk-pixbuf-query-loaders rejects the loader:" >&2; echo "$cache" >&2; exit 1; }
entry=$work/share/thumbnailers/vexa.thumbnailer
grep -q '^MimeType=video/x-mng;image/x-jng;$' "$entry" || { echo "no thumbnailer entry at $entry" >&2; exit 1; }
grep -q '^Exec=.*gdk-pixbuf-thumbnailer -s %s %u %o$' "$entry"
