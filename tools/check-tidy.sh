#!/usr/bin/env bash
# Runs clang-tidy (the root .clang-tidy; tests/.clang-tidy for the tests)
# over every source file of a build's compile_commands.json, in parallel, and
# fails on any finding.
#
# clang-tidy takes several seconds a file (it walks the whole translation
# unit, library headers included), so a file is not looked at again while
# nothing its result depends on has changed since it last came out clean: its
# text, its compile command, the project headers it includes (from the build's
# dependency records), the checks and the clang-tidy version.
# build/<preset>/tidy-clean/ keeps one mark per clean file; a fresh build
# folder looks at everything.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
tidy=clang-tidy-14
command -v "$tidy" >/dev/null || { echo "check-tidy: $tidy is not installed" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "check-tidy: no $build/compile_commands.json (configure first)" >&2; exit 1; }

marks="$build/tidy-clean"
mkdir -p "$marks"
common=$({ "$tidy" --version; cat .clang-tidy tests/.clang-tidy; } | sha256sum | cut -c1-64)
export tidy build marks common root=$PWD
# One clang-tidy per core, at most VF_JOBS (8 unless set) on a shared machine.
jobs=$(nproc)
[ "$jobs" -gt "${VF_JOBS:-8}" ] && jobs=${VF_JOBS:-8}

# The repository's own sources (CMake writes one "file" line per entry).
mapfile -t files < <(sed -n -E 's/^ *"file": "(.*)",?$/\1/p' "$build/compile_commands.json" |
    grep -F "$PWD/" | grep -v -F "$PWD/build/" | sort -u)

check_one() {
    local file=$1
    local command object headers mark
    command=$(grep -F -B1 "\"file\": \"$file\"" "$build/compile_commands.json" | head -n 1)
    object=$(sed -n -E 's/.* -o ([^ ]+) .*/\1/p' <<<"$command")
    # The project headers of the last build of it; all of them when unknown.
    headers=$(ninja -C "$build" -t deps "$object" 2>/dev/null | sed -n -E "s|^ +($root/[^ ]+\\.h)\$|\\1|p")
    [ -n "$headers" ] || headers=$(git -C "$root" ls-files '*.h' | sed "s|^|$root/|")
    mark="$marks/$({ echo "$common $file $command"; cat "$file"; xargs cat <<<"$headers"; } 2>/dev/null |
        sha256sum | cut -c1-64)"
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
