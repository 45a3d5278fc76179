#!/usr/bin/env bash
# Renders every manual page given with man's warnings on; any warning fails.
set -euo pipefail
status=0
for page in "$@"; do
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page:" >&2
    echo "$warnings" >&2
    status=1
  fi
  # An empty rendering would pass the check above as well.
  if [ "$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | wc -l)" -lt 10 ]; then
    echo "$page renders to almost nothing" >&2
    status=1
  fi
done
exit $status
