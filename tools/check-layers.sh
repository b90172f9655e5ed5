#!/usr/bin/env bash
# Checks the layering by the includes (README, "Layers"):
#  - the system's code (app, pages, receive, res, CPP_ALL) includes no header
#    in <...> but the C++ standard library's: no OS, POSIX or toolkit header;
#  - each folder includes only from the layers below it;
#  - a front end (platform/ui/qt, platform/ui/console, platform/ui/win32)
#    includes only the window layer (platform/ui) and its own folder (and
#    the Win32 one the Win32 text helpers), and no platform part
#    reaches up into the system.
# Prints every include that breaks a rule and exits 1 when there is one.
# Then tools/check-device-words.sh: platform/ writes no text about the device.
set -euo pipefail
cd "$(dirname "$0")/.."

std_headers=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
chrono cinttypes climits clocale cmath compare complex concepts condition_variable coroutine csetjmp
csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception
execution expected filesystem format forward_list fstream functional future initializer_list iomanip
ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource mutex new
numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view
syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
utility valarray variant vector version "
std_headers=" $(tr '\n' ' ' <<<"$std_headers") "

# What each folder may include with "...", as path prefixes; each folder is
# one library. state/ (the shared variables, the run's options, the outcome
# and the flash's end) sits below receive/ and pages/; app/ is the shell above
# them.
allowed_for() {
    case "$1" in
        state/*) echo "state/ platform/file/ platform/thread/ platform/ui/" ;;
        app/*) echo "app/ state/ pages/ receive/ res/ CPP_ALL/ platform/" ;;
        pages/*) echo "pages/ state/ receive/ res/ CPP_ALL/ platform/" ;;
        receive/*) echo "receive/ state/ CPP_ALL/ platform/" ;;
        res/*) echo "res/ platform/ui/" ;;
        CPP_ALL/*) echo "CPP_ALL/ platform/comm/ platform/thread/" ;;
        platform/ui/qt/*) echo "platform/ui/" ;;
        platform/ui/win32/*) echo "platform/ui/ platform/win/" ;;
        platform/ui/*) echo "platform/ui/ platform/thread/" ;;
        # platform/win: the Win32 text helpers every Windows implementation uses.
        platform/win/*) echo "platform/win/" ;;
        platform/comm/*) echo "platform/comm/ platform/thread/ platform/win/" ;;
        platform/thread/*) echo "platform/thread/ platform/win/" ;;
        platform/file/*) echo "platform/file/ platform/win/" ;;
        *) echo "" ;;
    esac
}

# A front end is picked by main alone: nothing else, not even the window
# layer it renders, names one.
front_end_ok() {
    local file=$1 header=$2
    case "$header" in
        platform/ui/qt/* | platform/ui/console/* | platform/ui/win32/*) ;;
        *) return 0 ;;
    esac
    [ "$file" = app/main.cpp ] && return 0
    [[ $file == "${header%/*}/"* ]]
}

is_system() { case "$1" in app/* | state/* | pages/* | receive/* | res/* | CPP_ALL/*) return 0 ;; esac; return 1; }

failures=0
fail() {
    echo "$1" >&2
    failures=$((failures + 1))
}

while IFS= read -r file; do
    allowed=$(allowed_for "$file")
    while IFS= read -r hit; do
        line=${hit%%:*}
        text=${hit#*:}
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
            header=${BASH_REMATCH[1]}
            if is_system "$file" && [[ $std_headers != *" $header "* ]]; then
                fail "$file:$line: system code includes <$header> (not the C++ standard library): call platform/ instead"
            fi
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            header=${BASH_REMATCH[1]}
            ok=0
            for prefix in $allowed; do
                [[ $header == "$prefix"* ]] && { ok=1; break; }
            done
            [ $ok -eq 1 ] && front_end_ok "$file" "$header" ||
                fail "$file:$line: includes \"$header\", which its layer may not use"
        fi
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find app state pages receive res CPP_ALL platform -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ $failures -ne 0 ]; then
    echo "check-layers: $failures include(s) break the layering" >&2
    exit 1
fi
echo "layers ok"
tools/check-device-words.sh
