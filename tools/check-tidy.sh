#!/usr/bin/env bash
# Runs clang-tidy (the root .clang-tidy; tests/.clang-tidy for the tests)
# over every source file of a build's compile_commands.json, in parallel, and
# fails on any finding.
#
# clang-tidy takes several seconds a file (it walks the whole translation
# unit, library headers included), so a file whose text, compile command,
# checks and project headers have not changed since it last came out clean is
# not looked at again: build/<preset>/tidy-clean/ keeps one mark per clean
# file. A fresh build folder looks at everything.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
tidy=clang-tidy-14
command -v "$tidy" >/dev/null || { echo "check-tidy: $tidy is not installed" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "check-tidy: no $build/compile_commands.json (configure first)" >&2; exit 1; }

marks="$build/tidy-clean"
mkdir -p "$marks"
# Everything a file's result depends on besides its own text.
common=$({
    "$tidy" --version
    cat .clang-tidy tests/.clang-tidy "$build/compile_commands.json"
    git ls-files -z '*.h' | xargs -0 cat
} | sha256sum | cut -c1-64)
export tidy build marks common
# One clang-tidy per core, at most VF_JOBS (8 unless set) on a shared machine.
jobs=$(nproc)
[ "$jobs" -gt "${VF_JOBS:-8}" ] && jobs=${VF_JOBS:-8}

# The repository's own sources (CMake writes one "file" line per entry).
mapfile -t files < <(sed -n -E 's/^ *"file": "(.*)",?$/\1/p' "$build/compile_commands.json" |
    grep -F "$PWD/" | grep -v -F "$PWD/build/" | sort -u)

check_one() {
    local file=$1
    local mark
    mark="$marks/$({ echo "$common $file"; cat "$file"; } | sha256sum | cut -c1-64)"
    [ -e "$mark" ] && return 0
    local out
    if out=$("$tidy" -p "$build" --quiet "$file" 2>&1); then
        : >"$mark"
    else
        # One write, so parallel reports do not interleave.
        printf '%s\n' "$out" | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2
        return 1
    fi
}
export -f check_one

if printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'check_one "$0"'; then
    echo "tidy ok (${#files[@]} files)"
else
    echo "check-tidy: findings above (fix them, or say in .clang-tidy why a check is left out)" >&2
    exit 1
fi
