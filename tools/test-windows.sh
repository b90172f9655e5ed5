#!/usr/bin/env bash
# The Windows stage of ./test: cross-builds the windows preset (mingw-w64)
# and runs it under wine in a prefix of its own, made fresh in a temporary
# folder and removed at the end:
#   - the unit suites, by ctest through wine;
#   - the serial device on pseudo-terminals mapped as COM ports, against an
#     echoing far end on the Linux side (tools/wine/ptypeer.c);
#   - the console wizard flashing the sample image through COM3 against
#     velkor-tnc-sim (the Linux build's), byte-exact, and with "ERROR"
#     during the upload;
#   - --port auto among COM3, COM7 and COM8: the flash through the VELKOR's
#     port, the others untouched; a port appearing on the port page;
#   - the installer: silent install, the uninstall entry, the shortcuts
#     (Start menu and desktop, for all users, opening the window), the
#     installed program stripped with its debug information beside it, its
#     --version, silent uninstall;
#   - the wizard's window (tools/wine/window-flash.sh), last, on a virtual X
#     display in wine's virtual desktop: a flash driven by keys and clicks, a
#     device error, a Cancel, a screenshot of every page in
#     build/windows/screenshots/ and a layout check of each.
# Prints "windows: N passed, N failed" last; exits non-zero on any failure.
# Every wine call has a time limit, and the wine server is killed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Only this stage needs these; the Linux stages never wait for them.
source tools/ensure-packages.sh
VF_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 nsis googletest gcc libc6-dev cmake ninja-build
    librsvg2-bin imagemagick xvfb xauth xdotool binutils-mingw-w64-x86-64)
ensure_packages

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

work=$(mktemp -d /tmp/vf-windows.XXXXXX)
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko prompt during wineboot.
export WINEDLLOVERRIDES="mscoree,mshtml="
peers=()
cleanup() {
    local pid
    for pid in "${peers[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${peers[@]}"; do wait "$pid" 2>/dev/null || true; done
    timeout 30 "$WINESERVER" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
failures=()
pass() { passed=$((passed + 1)); echo "pass: $1"; }
fail() { failed=$((failed + 1)); failures+=("$1"); echo "fail: $1"; }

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

echo "=== windows: configure and build (mingw-w64)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --build --preset windows --target installer
version=$(sed -nE 's/^project\(velkor-flash VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

echo "=== windows: wine prefix"
gcc -shared -fPIC -O2 -o "$work/ptymodem.so" tools/wine/ptymodem.c -ldl
gcc -O2 -o "$work/ptypeer" tools/wine/ptypeer.c
gcc -O2 -o "$work/ptywatch" tools/wine/ptywatch.c
timeout 180 "$WINE" wineboot -u </dev/null >/dev/null 2>&1
# COM ports by registry, each to a link this script points at a pty. COM1
# goes nowhere, so the host's /dev/ttyS0 never shows up as a port.
for port in COM1:none COM3:com3 COM5:com5 COM6:com6 COM7:com7 COM8:com8; do
    timeout 60 "$WINE" reg add 'HKLM\Software\Wine\Ports' /v "${port%%:*}" /d "$work/${port#*:}" /f \
        </dev/null >/dev/null 2>&1
done
# The mapping takes effect when the server starts again. Kept running from
# then on; wine's services started once, outside ctest, so that they do not
# inherit ctest's pipes (a hang, or seconds per test).
timeout 30 "$WINESERVER" -k 2>/dev/null || true
timeout 30 "$WINESERVER" -w 2>/dev/null || true
"$WINESERVER" -p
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

echo "=== windows: unit suites under wine"
log=$work/ctest.log
ctest --preset windows -j "$jobs" -LE windows-serial --timeout 120 2>&1 | tee "$log" || true
count_ctest "$log" "unit suites"

echo "=== windows: serial device on a pty mapped as COM5 and COM6"
start_peer "$work/com5"
start_peer "$work/com6"
VF_WIN_ECHO_PORT=5 VF_WIN_HANGUP_PORT=6 \
    ctest --preset windows -j 1 -L windows-serial --timeout 60 2>&1 | tee "$log" || true
count_ctest "$log" "serial device"

echo "=== windows: console wizard through COM3 against velkor-tnc-sim"
# The simulated device is the Linux build's (./test's dev stage made it).
if [ ! -x build/dev/sim/velkor-tnc-sim ] || [ ! -f build/dev/sample/velkor-sample.hex ]; then
    cmake --preset dev >/dev/null
    cmake --build --preset dev -j "$jobs" --target velkor-tnc-sim velkor-sample
fi
WINE=$WINE WORK=$work SIM=$root/build/dev/sim/velkor-tnc-sim \
    SAMPLE=$root/build/dev/sample/velkor-sample.hex EXE=$root/build/windows/app/velkor-flash.exe \
    tools/wine/console-flash.sh 2>&1 | tee "$log" || true
count_script "$log" "console wizard"

echo "=== windows: Find the VELKOR among COM3, COM7 and COM8"
WINE=$WINE WORK=$work SIM=$root/build/dev/sim/velkor-tnc-sim \
    SAMPLE=$root/build/dev/sample/velkor-sample.hex EXE=$root/build/windows/app/velkor-flash.exe \
    PTYWATCH=$work/ptywatch tools/wine/console-find.sh 2>&1 | tee "$log" || true
count_script "$log" "Find the VELKOR"

echo "=== windows: installer"
installer=build/windows/velkor-flash-${version}-setup.exe
target="$WINEPREFIX/drive_c/Program Files/velkor-flash"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\velkor-flash'
timeout 120 "$WINE" "$installer" /S </dev/null >/dev/null 2>&1 || true
# The installer's exit status says nothing under wine: look at what it did.
if [ -f "$target/velkor-flash.exe" ] && [ -f "$target/Uninstall.exe" ]; then
    pass "silent install puts the program in Program Files"
else
    fail "silent install puts the program in Program Files"
fi
entry=$(timeout 60 "$WINE" reg query "$key" /v DisplayName </dev/null 2>/dev/null | tr -d '\r' || true)
if grep -q 'DisplayName.*velkor-flash' <<<"$entry"; then
    pass "the uninstall list has velkor-flash"
else
    fail "the uninstall list has velkor-flash"
fi
out=$(timeout 60 "$WINE" 'C:\Program Files\velkor-flash\velkor-flash.exe' --version </dev/null 2>/dev/null |
    tr -d '\r' || true)
if [ "$out" = "velkor-flash $version" ]; then
    pass "the installed program says its version"
else
    fail "the installed program says its version (got: '$out')"
fi
# The shortcuts: for all users, in the Start menu and on the desktop, and
# they open the window (no --console).
public="$WINEPREFIX/drive_c/users/Public"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/velkor-flash"
for link in "$menu/VELKOR Flash Bios Wizard.lnk" "$public/Desktop/VELKOR Flash Bios Wizard.lnk"; do
    if [ -f "$link" ] && ! grep -qa -- "--console" "$link"; then
        pass "shortcut ${link#"$WINEPREFIX"/} opens the window"
    else
        fail "shortcut ${link#"$WINEPREFIX"/} opens the window"
    fi
done
# Stripped, with its debug information beside it, and still the program.
if [ -f "$target/velkor-flash.exe.debug" ] &&
    ! x86_64-w64-mingw32-objdump -h "$target/velkor-flash.exe" | grep -q '\.debug_info' &&
    x86_64-w64-mingw32-objdump -h "$target/velkor-flash.exe" | grep -q '\.gnu_debuglink' &&
    x86_64-w64-mingw32-objdump -h "$target/velkor-flash.exe" | grep -q '\.rsrc'; then
    pass "the installed program is stripped, its debug information beside it"
else
    fail "the installed program is stripped, its debug information beside it"
fi
if [ "$(head -c 3 "$target/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] &&
    [ "$(grep -c $'\r$' "$target/README.txt")" -eq "$(wc -l <"$target/README.txt")" ]; then
    pass "the installed README has Windows line ends and says it is UTF-8"
else
    fail "the installed README has Windows line ends and says it is UTF-8"
fi
# The uninstaller copies itself away and returns at once: wait for its work.
timeout 60 "$WINE" 'C:\Program Files\velkor-flash\Uninstall.exe' /S </dev/null >/dev/null 2>&1 || true
deadline=$((SECONDS + 60))
while [ -e "$target" ] && [ $SECONDS -lt $deadline ]; do sleep 0.5; done
if [ ! -e "$target" ] &&
    ! timeout 60 "$WINE" reg query "$key" </dev/null >/dev/null 2>&1; then
    pass "silent uninstall removes the program and its entry"
else
    fail "silent uninstall removes the program and its entry"
fi

echo "=== windows: the wizard's window through COM3, on a virtual display"
shots=$root/build/windows/screenshots
rm -rf "$shots"
x86_64-w64-mingw32-gcc-posix -municode -O2 -Wall -static -o "$work/wininspect.exe" \
    tests/windows/window/wininspect.c -lgdi32 -luser32
# wine's virtual desktop draws title bars, and a window hides at once in it
# (with no window manager every top-level window takes 2 s to go away).
timeout 60 "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f \
    </dev/null >/dev/null 2>&1
timeout 60 "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f \
    </dev/null >/dev/null 2>&1
WINE=$WINE WINESERVER=$WINESERVER WORK=$work SIM=$root/build/dev/sim/velkor-tnc-sim \
    SAMPLE=$root/build/dev/sample/velkor-sample.hex EXE=$root/build/windows/app/velkor-flash.exe \
    INSPECT=$work/wininspect.exe SHOTS=$shots \
    timeout 900 xvfb-run -a -s "-screen 0 1024x768x24" tools/wine/window-flash.sh 2>&1 |
    tee "$log" || true
count_script "$log" "the wizard's window"
echo "screenshots: $shots"

echo "=== windows: summary"
for f in "${failures[@]}"; do echo "failed: $f"; done
echo "windows: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
