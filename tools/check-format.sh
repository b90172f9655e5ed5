#!/usr/bin/env bash
# Checks every tracked C++ file against the root .clang-format, with the
# clang-format that tools/ensure-packages.sh installs (its version decides the
# layout, so it is named, not whichever one is first on the PATH).
#
# Lists the files that differ and fails; --report only lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
strict=1
[ "${1:-}" = "--report" ] && strict=0

format=clang-format-14
command -v "$format" >/dev/null || { echo "check-format: $format is not installed" >&2; exit 1; }

mapfile -t files < <(git ls-files '*.cpp' '*.h')
# One clang-format per file, so the parallel runs' names never interleave.
mapfile -t differing < <(printf '%s\0' "${files[@]}" |
    xargs -0 -P "$(nproc)" -I{} sh -c '"$1" --dry-run -Werror "$2" >/dev/null 2>&1 || echo "$2"' sh "$format" {} |
    sort)
if [ ${#differing[@]} -eq 0 ]; then
    echo "format ok (${#files[@]} files)"
    exit 0
fi
printf '  %s\n' "${differing[@]}"
echo "check-format: ${#differing[@]} of ${#files[@]} files differ from .clang-format ($format -i fixes them)"
[ $strict -eq 1 ] && exit 1
exit 0
