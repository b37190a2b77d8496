#!/usr/bin/env bash
# Checks that every C++ file of the repository (*.cc and *.h that git
# tracks) is laid out as .clang-format says, so that a reformat done once
# stays done. The formatter is pinned to clang-format-14, Debian 12's:
# other versions lay out some lines differently, so a newer clang-format
# elsewhere on PATH is never used.
#
#   bash scripts/check-format.sh          # names each line that differs; fails if any
#   bash scripts/check-format.sh --fix    # reformats those files in place
#
# scripts/install-deps.sh installs the formatter.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
  echo "error: $formatter not found — bash scripts/install-deps.sh installs it" >&2
  exit 1
fi

# The tracked files; outside a git checkout (an unpacked source archive),
# the project's own folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cc' '*.h')
else
  mapfile -d '' files < <(find src testing tests fuzz bench cmake -type f \
                            \( -name '*.cc' -o -name '*.h' \) -print0 | sort -z)
fi

if [ "${1:-}" = "--fix" ]; then
  timeout 300 "$formatter" -i -- "${files[@]}"
  exit 0
fi
status=0
timeout 300 "$formatter" --dry-run --Werror -- "${files[@]}" || status=$?
if [ "$status" -eq 124 ]; then
  echo "error: $formatter did not finish within 5 minutes" >&2
  exit 1
elif [ "$status" -ne 0 ]; then
  echo "error: the lines above are not laid out as .clang-format says —" \
       "bash scripts/check-format.sh --fix reformats them" >&2
  exit 1
fi
echo "format: ${#files[@]} files laid out as .clang-format says"
