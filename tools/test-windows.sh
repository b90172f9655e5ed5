#!/usr/bin/env bash
# The Windows stage of ./test: cross-builds the windows preset (mingw-w64)
# and runs it under wine in a prefix of its own, made fresh in a temporary
# folder and removed at the end:
#   - the unit suites, by ctest through wine;
#   - the serial device on pseudo-terminals mapped as COM ports, against an
#     echoing far end on the Linux side (tools/wine/ptypeer.c);
#   - the console wizard flashing the sample image through COM3 against
#     velkor-tnc-sim (the Linux build's), byte-exact, and with "ERROR"
#     during the upload; the console program (velkor-flash.com) through
#     cmd /c: --version, --list-ports, --bogus and a --yes flash, in order,
#     with their %errorlevel% (tools/wine/console-flash.sh);
#   - --port auto among COM3, COM7 and COM8: the flash through the VELKOR's
#     port, the others untouched; a port appearing on the port page;
#   - the installer: the files it installs and their sizes, silent install
#     for all users, the uninstall entry and its size, one Start-menu and
#     one desktop shortcut opening the window, the programs stripped (their
#     debug information a download of its own), the icon, the Windows
#     README, and the removal from the entry leaving nothing;
#   - on a virtual X display in wine's virtual desktop: the installer's
#     pages for the user alone, the program started from its finish page,
#     the uninstaller's pages (tools/wine/installer-window.sh); then the
#     wizard's window (tools/wine/window-flash.sh), last: a flash driven by
#     keys and clicks while the window is moved and its menus are open, the
#     stop question (Go on, then a device error; Stop), the arrow keys, the
#     help, a screenshot of every page in build/windows/screenshots/ and a
#     layout check of each page and box.
# Prints "windows: N passed, N failed" last; exits non-zero on any failure.
# Every wine call has a time limit, and the wine server is killed at the end.
# Each set-up step (packages, builds, the wine prefix, registry entries, the
# helpers) is run once more when it fails, and a step that fails again ends
# the stage with its name and its output (see setup below).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
# VF_JOBS as ./test gives it to the other stages; else one a core, up to 8.
jobs=${VF_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

work=$(mktemp -d /tmp/vf-windows.XXXXXX)
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko prompt during wineboot; no menu entries, icons and
# desktop files written into the Linux desktop for what the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
peers=()
cleanup() {
    local pid
    for pid in "${peers[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${peers[@]}"; do wait "$pid" 2>/dev/null || true; done
    timeout 30 "$WINESERVER" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Each part says when it starts, in seconds since the stage began: the
# stage's time is kept in check.
section() { echo "=== windows: $1 (at ${SECONDS} s)"; }
passed=0
failed=0
failures=()
pass() { passed=$((passed + 1)); echo "pass: $1"; }
fail() { failed=$((failed + 1)); failures+=("$1"); echo "fail: $1"; }
summary() {
    section "summary"
    local f
    for f in "${failures[@]}"; do echo "failed: $f"; done
    echo "windows: ${passed} passed, ${failed} failed"
    [ "$failed" -eq 0 ]
}

# setup [--shown] NAME COMMAND...: one step the tests need before they run.
# Its output is kept (and with --shown also printed as it comes: the builds,
# and the packages, whose wait for apt's lock says who holds it). A step
# that fails is run once more (wine's first start on a loaded machine can
# miss its time limit once and pass the next time), and one that fails again
# ends the stage here: which step, its status and what it printed, then the
# summary. A COMMAND that is a function of several commands chains them with
# && (set -e does not stop inside a condition).
setup() {
    local shown=0 name attempt status=0 out=$work/setup.out
    [ "$1" != --shown ] || { shown=1; shift; }
    name=$1
    shift
    for attempt in 1 2; do
        if [ $shown -eq 1 ]; then
            "$@" > >(tee "$out") 2>&1 </dev/null && status=0 || status=$?
            wait $!  # the last of the output is printed before what follows
        else
            "$@" >"$out" 2>&1 </dev/null && status=0 || status=$?
        fi
        if [ $status -eq 0 ]; then
            [ "$attempt" -eq 1 ] || echo "windows: set-up step \"$name\" passed the second time"
            return 0
        fi
        echo "windows: set-up step \"$name\" failed (status $status, attempt $attempt of 2); it printed:"
        tail -n 40 "$out" | sed 's/^/    /'
    done
    fail "set-up step \"$name\" failed twice (status $status); what comes after it did not run"
    summary || true
    exit 1
}

# Only this stage needs these; the Linux stages never wait for them.
source tools/ensure-packages.sh
VF_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 nsis googletest gcc libc6-dev cmake ninja-build
    librsvg2-bin imagemagick xvfb xauth xdotool binutils-mingw-w64-x86-64)
setup --shown "packages" ensure_packages

# ctest's own count: "100% tests passed, 0 tests failed out of 235".
count_ctest() {
    local log=$1 what=$2 line f t
    if line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1); then
        f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        passed=$((passed + t - f))
        failed=$((failed + f))
        [ "$f" -eq 0 ] || failures+=("$what: $f of $t")
    else
        fail "$what: ctest gave no count"
    fi
}

# The same, for a run whose failed tests ran once more: all of the first
# run's tests count, less those that failed the second time too.
count_ctest_again() {
    local first=$1 again=$2 what=$3 line t f
    line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$first" | tail -n 1)
    t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    if line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$again" | tail -n 1); then
        f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    else
        f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$(grep -E "tests passed, [0-9]+ tests? failed out of" "$first" | tail -n 1)")
    fi
    passed=$((passed + t - f))
    failed=$((failed + f))
    [ "$f" -eq 0 ] || failures+=("$what: $f of $t (failed twice)")
}

# A wine script's own count: one "ok:" or "FAILED:" line per check, and
# "finished: all checks ran" last; a script without that line was cut short
# (a time limit, a crash) and the checks it never reached count as failed.
count_script() {
    local log=$1 what=$2 line
    while read -r line; do
        case $line in
            ok:*) passed=$((passed + 1)) ;;
            FAILED:*) failed=$((failed + 1)); failures+=("${line#FAILED: }") ;;
        esac
    done <"$log"
    grep -qE '^(ok|FAILED):' "$log" || fail "$what: the script gave no result"
    grep -q '^finished: all checks ran' "$log" ||
        fail "$what: the script ended before its last check (a time limit, a crash)"
}

section "configure and build (mingw-w64)"
setup "configure the windows preset" cmake --preset windows
setup --shown "build the windows preset" cmake --build --preset windows -j "$jobs"
setup --shown "build the installer" cmake --build --preset windows --target installer
version=$(sed -nE 's/^project\(velkor-flash VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

section "wine prefix"
# The prefix links the user's Desktop, Documents ... to the home folder: a
# home of its own, so that what the tests install stays in the stage's
# folder.
export HOME=$work/home
mkdir -p "$HOME"
pty_helpers() {
    gcc -shared -fPIC -O2 -o "$work/ptymodem.so" tools/wine/ptymodem.c -ldl &&
        gcc -O2 -o "$work/ptypeer" tools/wine/ptypeer.c &&
        gcc -O2 -o "$work/ptywatch" tools/wine/ptywatch.c
}
setup "the pty helpers (gcc)" pty_helpers
# A boot cut short leaves its wine server and programs behind: they go
# before the next try.
boot_prefix() {
    timeout 30 "$WINESERVER" -k 2>/dev/null || true
    timeout 30 "$WINESERVER" -w 2>/dev/null || true
    timeout 180 "$WINE" wineboot -u
}
setup "wine prefix (wineboot -u)" boot_prefix
# COM ports by registry, each to a link this script points at a pty. COM1
# goes nowhere, so the host's /dev/ttyS0 never shows up as a port.
for port in COM1:none COM3:com3 COM5:com5 COM6:com6 COM7:com7 COM8:com8; do
    setup "registry: ${port%%:*} to $work/${port#*:}" \
        timeout 60 "$WINE" reg add 'HKLM\Software\Wine\Ports' /v "${port%%:*}" /d "$work/${port#*:}" /f
done
# The mapping takes effect when the server starts again. Kept running from
# then on; wine's services started once, outside ctest, so that they do not
# inherit ctest's pipes (a hang, or seconds per test).
timeout 30 "$WINESERVER" -k 2>/dev/null || true
timeout 30 "$WINESERVER" -w 2>/dev/null || true
setup "wine server kept running (wineserver -p)" "$WINESERVER" -p
timeout 120 "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
# wine's WaitCommEvent reads modem lines a pty does not have.
export LD_PRELOAD=$work/ptymodem.so

start_peer() {  # start_peer LINK: an echoing far end on a new pty
    "$work/ptypeer" "$1" >"$1.log" 2>&1 &
    peers+=($!)
    local deadline=$((SECONDS + 10))
    until grep -q '^ready' "$1.log" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || { echo "far end for $1 did not start" >&2; return 1; }
        sleep 0.1
    done
}

# A test program that fails as it starts: on a loaded 2-core machine wine
# once gave a pure unit test an exit status in 0.00 s and no output at all.
# The failed ones run once more, one at a time; a test counts as failed when
# it fails again, and one that passed only the second time is named.
rerun_failed() {  # rerun_failed FIRST_LOG: the second run's log, or nothing
    local first=$1 again=$work/ctest-again.log
    grep -qE "tests passed, 0 tests failed out of" "$first" && return 0
    grep -qE "tests passed, [0-9]+ tests? failed out of" "$first" || return 0
    echo "unit suites: the failed tests once more, one at a time"
    ctest --preset windows -j 1 --rerun-failed --timeout 120 --output-on-failure 2>&1 |
        tee "$again" || true
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*Passed.*/\1/p' "$again" |
        while read -r name; do echo "passed on a second run: $name"; done
}

section "unit suites under wine"
log=$work/ctest.log
ctest --preset windows -j "$jobs" -LE windows-serial --timeout 120 --output-on-failure 2>&1 |
    tee "$log" || true
rerun_failed "$log"
if [ -f "$work/ctest-again.log" ]; then
    count_ctest_again "$log" "$work/ctest-again.log" "unit suites"
else
    count_ctest "$log" "unit suites"
fi

section "serial device on a pty mapped as COM5 and COM6"
setup "far end on COM5 (ptypeer)" start_peer "$work/com5"
setup "far end on COM6 (ptypeer)" start_peer "$work/com6"
VF_WIN_ECHO_PORT=5 VF_WIN_HANGUP_PORT=6 \
    ctest --preset windows -j 1 -L windows-serial --timeout 60 2>&1 | tee "$log" || true
count_ctest "$log" "serial device"

section "console wizard and console program through COM3 against velkor-tnc-sim"
# The simulated device is the Linux build's (./test's dev stage made it).
if [ ! -x build/dev/sim/velkor-tnc-sim ] || [ ! -x build/dev/sim/velkor-make-sample ] ||
    [ ! -f build/dev/sample/velkor-sample.hex ]; then
    setup "configure the dev preset" cmake --preset dev
    setup "build the simulated device and the sample (dev preset)" \
        cmake --build --preset dev -j "$jobs" --target velkor-tnc-sim velkor-make-sample velkor-sample
fi
WINE=$WINE WORK=$work SIM=$root/build/dev/sim/velkor-tnc-sim \
    SAMPLE=$root/build/dev/sample/velkor-sample.hex EXE=$root/build/windows/app/velkor-flash.exe \
    MAKE_SAMPLE=$root/build/dev/sim/velkor-make-sample \
    tools/wine/console-flash.sh 2>&1 | tee "$log" || true
count_script "$log" "console wizard"

section "Find the VELKOR among COM3, COM7 and COM8"
WINE=$WINE WORK=$work SIM=$root/build/dev/sim/velkor-tnc-sim \
    SAMPLE=$root/build/dev/sample/velkor-sample.hex EXE=$root/build/windows/app/velkor-flash.exe \
    PTYWATCH=$work/ptywatch tools/wine/console-find.sh 2>&1 | tee "$log" || true
count_script "$log" "Find the VELKOR"

section "installer"
installer=build/windows/velkor-flash-${version}-setup.exe
symbols=build/windows/velkor-flash-${version}-debug.zip
target="$WINEPREFIX/drive_c/Program Files/velkor-flash"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\velkor-flash'
public="$WINEPREFIX/drive_c/users/Public"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
check() {  # check NAME COMMAND...: one pass or fail
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}
hex() { od -An -tx1 -v "$@" | tr -d ' \n'; }
reg_value() {  # reg_value KEY NAME: the value's data as reg prints it
    timeout 60 "$WINE" reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
        awk -v n="$2" '$1 == n { $1 = $2 = ""; sub(/^ +/, ""); print }'
}
size_listed() {  # size_listed KIB BYTES: Apps & features' size for what is there
    [ $(($1)) -ge $(($2 / 1024)) ] && [ $(($1)) -le $(($2 / 1024 + 4)) ]
}
opens_window() { [ -f "$1" ] && ! grep -qa -- "--console" "$1" && grep -qa "velkor-flash.exe" "$1"; }
one_shortcut() { [ ! -e "$1/velkor-flash" ] && [ "$(find "$1" -iname '*velkor*' | wc -l)" -eq 1 ]; }
stripped() {  # stripped FILE SUBSYSTEM
    local sections headers
    sections=$(x86_64-w64-mingw32-objdump -h "$1") && headers=$(x86_64-w64-mingw32-objdump -p "$1") ||
        return 1
    ! grep -q '\.debug_info' <<<"$sections" && grep -q '\.gnu_debuglink' <<<"$sections" &&
        grep -q '\.rsrc' <<<"$sections" && grep -q "^Subsystem.*($2)" <<<"$headers"
}
both_stripped() { stripped "$1/velkor-flash.exe" 'Windows GUI' && stripped "$1/velkor-flash.com" 'Windows CUI'; }
symbols_apart() {
    [ "$(cmake -E tar tf "$1" | sort | tr '\n' ' ')" = "velkor-flash.com.debug velkor-flash.exe.debug " ]
}
carries() {  # carries FILE HEX: the bytes are in the file
    local all
    all=$(hex "$1") && [[ $all == *"$2"* ]]
}
windows_readme() {
    [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' ')" = efbbbf ] &&
        [ "$(grep -c $'\r$' "$1")" -eq "$(wc -l <"$1")" ] &&
        grep -q "Device Manager" "$1" && ! grep -qE "dialout|sudo|udev" "$1"
}
# What an install left on the drive, and whether its uninstall entry is still
# there; waits for an uninstaller, which copies itself away and returns at
# once, up to 60 s. Prints what is left.
left_after_uninstall() {  # left_after_uninstall KEY
    local deadline=$((SECONDS + 60)) left
    while :; do
        # Where an install puts things (the tests' own folders hold copies).
        left=$(find "$WINEPREFIX/drive_c/Program Files" "$WINEPREFIX/drive_c/ProgramData" \
            "$WINEPREFIX/drive_c/users" -iname '*velkor*' 2>/dev/null)
        timeout 60 "$WINE" reg query "$1" </dev/null >/dev/null 2>&1 && left+=" the entry $1"
        [ -z "$left" ] || [ $SECONDS -ge $deadline ] && break
        sleep 0.5
    done
    echo "$left"
}

timeout 120 "$WINE" "$installer" /S /AllUsers </dev/null >/dev/null 2>&1 || true
# The installer's exit status says nothing under wine: look at what it did.
echo "installed files (bytes, name):"
find "$target" -type f -printf '  %s %P\n' 2>/dev/null | sort -k2
installed=$(find "$target" -type f -printf '%P\n' 2>/dev/null | sort | tr '\n' ' ')
check "silent install for all users puts the programs and the README in Program Files, nothing else" \
    test "$installed" = "README.txt Uninstall.exe velkor-flash.com velkor-flash.exe "
total=$(find "$target" -type f -printf '%s\n' 2>/dev/null | awk '{ t += $1 } END { print t + 0 }')
echo "installed size: $total bytes; the installer: $(stat -c %s "$installer") bytes"
check "the uninstall entry names velkor-flash" test "$(reg_value "$key" DisplayName)" = velkor-flash
entry_size=$(reg_value "$key" EstimatedSize)
check "the uninstall entry says the size installed (${entry_size:-no} KiB for $total bytes)" \
    size_listed "${entry_size:-0}" "$total"
out=$(timeout 60 "$WINE" 'C:\Program Files\velkor-flash\velkor-flash.com' --version </dev/null 2>/dev/null |
    tr -d '\r' || true)
check "the installed console program says its version (got: '$out')" test "$out" = "velkor-flash $version"
# One shortcut in the Start menu, none in a folder of its own; one on the
# desktop; both for all users, opening the window (no --console).
for link in "$menu/VELKOR Flash Bios Wizard.lnk" "$public/Desktop/VELKOR Flash Bios Wizard.lnk"; do
    check "shortcut ${link#"$WINEPREFIX"/} opens the window" opens_window "$link"
done
check "the Start menu has the one shortcut, no folder of README and Uninstall shortcuts" \
    one_shortcut "$menu"
# Stripped, their debug information not installed but in a download of its
# own, and still the programs (resources, window and console subsystems).
check "the installed programs are stripped: velkor-flash.exe a window program, velkor-flash.com a console one" \
    both_stripped "$target"
check "the debug information is a download of its own ($(stat -c %s "$symbols" 2>/dev/null) bytes)" \
    symbols_apart "$symbols"
# The installer and its uninstaller show the program's icon: the bytes of
# its largest picture are in both.
icon=build/windows/app/windows/velkor-flash.ico
picture=$(hex -j $(($(stat -c %s "$icon") / 2)) -N 64 "$icon")
check "the installer shows the program's icon" carries "$installer" "$picture"
check "the uninstaller shows the program's icon" carries "$target/Uninstall.exe" "$picture"
check "the installed README is the Windows one, with Windows line ends, and says it is UTF-8" \
    windows_readme "$target/README.txt"
# Removed as Apps & features removes it: its quiet command line.
quiet=$(reg_value "$key" QuietUninstallString)
echo "uninstall: $quiet"
program=${quiet#\"}
program=${program%%\"*}
# shellcheck disable=SC2086  # the options, as the entry gives them
timeout 60 "$WINE" "$program" ${quiet#*\" } </dev/null >/dev/null 2>&1 || true
left=$(left_after_uninstall "$key")
check "uninstall leaves nothing: no folder, no shortcut, no entry (left: ${left:-nothing})" test -z "$left"

section "window tools and wine's virtual desktop"
shots=$root/build/windows/screenshots
rm -rf "$shots"
setup "the window inspector (mingw-w64 gcc)" \
    x86_64-w64-mingw32-gcc-posix -municode -O2 -Wall -static -o "$work/wininspect.exe" \
    tests/windows/window/wininspect.c -lgdi32 -luser32
# wine's virtual desktop draws title bars, and a window hides at once in it
# (with no window manager every top-level window takes 2 s to go away).
setup "registry: wine's virtual desktop" \
    timeout 60 "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
setup "registry: the virtual desktop's size" \
    timeout 60 "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f
section "the installer's pages and its finish page, on a virtual display"
WINE=$WINE WINESERVER=$WINESERVER WORK=$work INSTALLER=$root/$installer INSPECT=$work/wininspect.exe \
    SHOTS=$shots timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" tools/wine/installer-window.sh 2>&1 |
    tee "$log" || true
count_script "$log" "the installer's pages"
section "the wizard's window through COM3, on a virtual display"
WINE=$WINE WINESERVER=$WINESERVER WORK=$work SIM=$root/build/dev/sim/velkor-tnc-sim \
    SAMPLE=$root/build/dev/sample/velkor-sample.hex EXE=$root/build/windows/app/velkor-flash.exe \
    INSPECT=$work/wininspect.exe SHOTS=$shots \
    timeout 900 xvfb-run -a -s "-screen 0 1024x768x24" tools/wine/window-flash.sh 2>&1 |
    tee "$log" || true
count_script "$log" "the wizard's window"
echo "screenshots: $shots"

summary
