#!/usr/bin/env bash
# Runs clang-tidy (the root .clang-tidy; tests/.clang-tidy for the tests)
# over every source file of a build's compile_commands.json, in parallel, and
# fails on any finding. More builds may follow the first (tools/check-tidy.sh
# build/dev build/windows): of those, only the files the builds before them
# do not compile are looked at (the Windows implementations). A build made
# with a cross compiler (mingw-w64) is parsed for that compiler's target,
# with its C++ library headers, which clang does not find by itself.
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
[ $# -gt 0 ] || set -- build/dev
tidy=clang-tidy-14
command -v "$tidy" >/dev/null || { echo "check-tidy: $tidy is not installed" >&2; exit 1; }
for build in "$@"; do
    [ -f "$build/compile_commands.json" ] || { echo "check-tidy: no $build/compile_commands.json (configure first)" >&2; exit 1; }
done

common=$({ "$tidy" --version; cat .clang-tidy tests/.clang-tidy; } | sha256sum | cut -c1-64)
export tidy common root=$PWD
# One clang-tidy per core, at most VF_JOBS (8 unless set) on a shared machine.
jobs=$(nproc)
[ "$jobs" -gt "${VF_JOBS:-8}" ] && jobs=${VF_JOBS:-8}

# The repository's own sources of a build (CMake writes one "file" line per entry).
sources_of() {
    sed -n -E 's/^ *"file": "(.*)",?$/\1/p' "$1/compile_commands.json" |
        grep -F "$PWD/" | grep -v -F "$PWD/build/" | sort -u
}

# For a cross compiler: its target and the C++ library's folders, as
# clang-tidy arguments (one a line); nothing for the host's compiler.
cross_args() {
    local compiler triple
    compiler=$(sed -n -E 's/^ *"command": "([^ ]+) .*/\1/p' "$1/compile_commands.json" | head -n 1)
    triple=$(basename "$compiler" | sed -n -E 's/^([a-z0-9_]+-[a-z0-9]+-[a-z0-9]+)-(g\+\+|c\+\+|gcc).*/\1/p')
    [ -n "$triple" ] || return 0
    echo "--extra-arg=--target=$triple"
    "$compiler" -xc++ -E -v /dev/null 2>&1 |
        sed -n '/#include <...> search starts here/,/End of search/p' |
        sed -n -E 's|^ +(/[^ ]*/c\+\+[^ ]*)$|--extra-arg=-isystem\1|p'
}

check_one() {
    local file=$1
    local command object headers mark
    command=$(grep -F -B1 "\"file\": \"$file\"" "$build/compile_commands.json" | head -n 1)
    object=$(sed -n -E 's/.* -o ([^ ]+) .*/\1/p' <<<"$command")
    # The project headers of the last build of it; all of them when unknown.
    headers=$(ninja -C "$build" -t deps "$object" 2>/dev/null | sed -n -E "s|^ +($root/[^ ]+\\.h)\$|\\1|p")
    [ -n "$headers" ] || headers=$(git -C "$root" ls-files '*.h' | sed "s|^|$root/|")
    mark="$marks/$({ echo "$common $file $command $extra"; cat "$file"; xargs cat <<<"$headers"; } 2>/dev/null |
        sha256sum | cut -c1-64)"
    [ -e "$mark" ] && return 0
    local out args=()
    [ -n "$extra" ] && mapfile -t args <<<"$extra"
    if out=$("$tidy" -p "$build" --quiet "${args[@]}" "$file" 2>&1); then
        : >"$mark"
    else
        # One write, so parallel reports do not interleave.
        printf '%s\n' "$out" | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2
        return 1
    fi
}
export -f check_one

status=0
seen=()
total=0
for build in "$@"; do
    marks="$build/tidy-clean"
    mkdir -p "$marks"
    extra=$(cross_args "$build")
    export build marks extra
    mapfile -t files < <(sources_of "$build")
    if [ ${#seen[@]} -gt 0 ]; then
        mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -v -x -F -f <(printf '%s\n' "${seen[@]}") || true)
    fi
    seen+=("${files[@]}")
    [ ${#files[@]} -gt 0 ] || continue
    total=$((total + ${#files[@]}))
    printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'check_one "$0"' || status=1
done

if [ "$status" -eq 0 ]; then
    echo "tidy ok (${total} files)"
else
    echo "check-tidy: findings above (fix them, or say in .clang-tidy why a check is left out)" >&2
    exit 1
fi
