#!/usr/bin/env bash
# The console wizard of the Windows build, run under wine, flashing through
# COM3 against velkor-tnc-sim on the Linux side; called by
# tools/test-windows.sh with WINE, WORK (the stage's folder: wine prefix,
# COM3 mapped to $WORK/com3, ptymodem.so preloaded) and SIM (the Linux
# build's velkor-tnc-sim). The script is typed through a pipe, so the
# wizard writes plain lines, which are checked here:
#   1. the sample image arrives byte-exact, the wizard ends on the Finished
#      page with status 0;
#   2. the device answers "ERROR" during the upload: the wizard says so,
#      sends no further piece, and ends with the device-error status (4);
#   3. --help in Windows words, and the port names --port takes;
#   4. the console program (velkor-flash.com, which cmd finds before
#      velkor-flash.exe) from a batch file through cmd /c: --version,
#      --list-ports, --bogus and a whole --yes flash through COM3, each
#      printing in order, before cmd goes on, with the right %errorlevel%.
# COM (velkor-flash.com) is the console program beside EXE; MAKE_SAMPLE
# (velkor-make-sample), when given, makes the small image case 4 flashes.
# Prints one "ok:" or "FAILED:" line per case; exits non-zero on a failure.
set -uo pipefail
: "${WINE:?}" "${WORK:?}" "${SIM:?}" "${SAMPLE:?}" "${EXE:?}"
COM=${COM:-${EXE%.exe}.com}

failed=0
sim_pid=
stop_sim() {
    [ -n "$sim_pid" ] || return 0
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=
}
trap stop_sim EXIT

# The firmware file where the Windows program sees it: C:\vf\sample.hex.
mkdir -p "$WINEPREFIX/drive_c/vf"
cp "$SAMPLE" "$WINEPREFIX/drive_c/vf/sample.hex"
size=$(stat -c %s "$SAMPLE")

start_sim() {  # start_sim NAME [FAULT OPTIONS...]
    local name=$1
    shift
    rm -f "$WORK/$name.image"
    "$SIM" --com 3 --port-dir "$WORK" --replace --image "$WORK/$name.image" \
        --power-on-when-configured 300 "$@" </dev/null >"$WORK/$name.sim.log" 2>&1 &
    sim_pid=$!
    local deadline=$((SECONDS + 10))
    until [ -L "$WORK/com3" ] && [ -e "$WORK/com3" ]; do
        [ $SECONDS -lt $deadline ] || { echo "velkor-tnc-sim did not publish COM3" >&2; return 1; }
        sleep 0.1
    done
}

# Welcome; port page: item 1 is the port number, 3, then Next; file page:
# item 1 is the file name, then Next; instructions: Next. Each line waits
# for its button, so the flash page's Next waits until the flash is done.
walk=$'\n1 3\n\n1 C:\\vf\\sample.hex\n\n\n'

report() {  # report OK NAME WHY
    if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAILED: $2: $3"; failed=1; fi
}

# --- 1. the sample image, byte-exact -----------------------------------------
name=flash
if start_sim $name; then
    printf '%s\n\n' "$walk" |
        timeout 300 "$WINE" "$EXE" --console >"$WORK/$name.out" 2>&1
    status=$?
    stop_sim
    out=$(tr -d '\r' <"$WORK/$name.out")
    why=""
    [ "$status" -eq 0 ] || why+=" exit status $status;"
    cmp -s "$WORK/$name.image" "$SAMPLE" ||
        why+=" the device got $(stat -c %s "$WORK/$name.image" 2>/dev/null || echo no) bytes, not the $size of the sample;"
    grep -q "VELKOR bios successfully flashed" <<<"$out" || why+=" no success line;"
    grep -q "== VELKOR: Finished (page 6 of 6) ==" <<<"$out" || why+=" not on the Finished page;"
    grep -q "$size / $size bytes  100%" <<<"$out" || why+=" no full progress bar;"
    grep -q $'\x1b' <<<"$out" && why+=" escape sequences on a pipe;"
    # Paths show as typed: no doubled backslashes.
    grep -qF 'C:\vf\sample.hex' <<<"$out" || why+=" the file name is not shown as typed;"
    grep -qF 'C:\\vf' <<<"$out" && why+=" the file name shows doubled backslashes;"
    report $([ -z "$why" ] && echo 0 || echo 1) \
        "console wizard flashes the sample image through COM3 byte-exact" "$why"
    [ -z "$why" ] || tail -n 30 "$WORK/$name.out"
else
    report 1 "console wizard flashes the sample image through COM3 byte-exact" "no simulated device"
fi

# --- 2. "ERROR" during the upload --------------------------------------------
name=error
if start_sim $name --error-after 3; then
    # The input stays open until the wizard has shown the error; its end is
    # then the user's Cancel.
    {
        printf '%s' "$walk"
        deadline=$((SECONDS + 120))
        until grep -q "Error with flash bios in VELKOR" "$WORK/$name.out" 2>/dev/null; do
            [ $SECONDS -lt $deadline ] || break
            sleep 0.2
        done
    } | timeout 180 "$WINE" "$EXE" --console >"$WORK/$name.out" 2>&1
    status=$?
    stop_sim
    out=$(tr -d '\r' <"$WORK/$name.out")
    got=$(stat -c %s "$WORK/$name.image" 2>/dev/null || echo 0)
    why=""
    # The device-error status, as on Linux (4).
    [ "$status" -eq 4 ] || why+=" exit status $status after the device's ERROR, not 4;"
    grep -q "Error with flash bios in VELKOR" <<<"$out" || why+=" no error shown;"
    grep -q "successfully flashed" <<<"$out" && why+=" success shown after an error;"
    grep -q "== VELKOR: Finished" <<<"$out" && why+=" went on to the Finished page;"
    [ "$got" -eq 3072 ] || why+=" the device got $got bytes, not the 3 pieces up to the ERROR;"
    cmp -s -n "$got" "$WORK/$name.image" "$SAMPLE" || why+=" what it got is not the sample's start;"
    report $([ -z "$why" ] && echo 0 || echo 1) \
        "console wizard stops at the device's ERROR during the upload" "$why"
    [ -z "$why" ] || tail -n 30 "$WORK/$name.out"
else
    report 1 "console wizard stops at the device's ERROR during the upload" "no simulated device"
fi

# --- 3. Windows words on the command line -------------------------------------
out=$(timeout 60 "$WINE" "$EXE" --help </dev/null 2>&1 | tr -d '\r')
grep -qF 'N, COMn and \\.\COMn name the Windows serial port COMn' <<<"$out"
report $? "--help describes Windows port names" "it says: $(grep -i '^Ports' <<<"$out")"
# Windows words only: COM ports, Device Manager, --list-ports; nothing of
# Linux's device paths, groups and udev rules.
grep -q "Device Manager" <<<"$(tr '\n' ' ' <<<"$out")" && grep -q -- "--list-ports" <<<"$out" &&
    ! grep -qE "udev|/dev/|dialout|by-id|terminal" <<<"$out"
report $? "--help speaks of Windows only" \
    "it says: $(grep -nE "udev|/dev/|dialout|by-id|terminal" <<<"$out" | tr '\n' ';')"
# A port the option takes lets the parse go on to the next option's error.
for port in '\\.\COM3' COM3 3; do
    out=$(timeout 60 "$WINE" "$EXE" --console --port "$port" --speed 12 </dev/null 2>&1 | tr -d '\r')
    status=$?
    grep -q -- "--speed '12'" <<<"$out" && [ "$status" -eq 2 ]
    report $? "--port $port names COM3" "status $status: $out"
done
out=$(timeout 60 "$WINE" "$EXE" --console --port '\\.\COMx' </dev/null 2>&1 | tr -d '\r')
grep -q -- "--port" <<<"$out"
report $? "--port \\.\COMx is refused" "$out"

# --- 4. cmd /c, a batch file, %errorlevel% --------------------------------------
# In a folder of its own: velkor-flash.com, and as velkor-flash.exe a program
# that says something else (wine's hostname.exe), so that what answers
# "velkor-flash" shows which of the two cmd took.
bin="$WINEPREFIX/drive_c/vfcmd"
mkdir -p "$bin"
cp "$COM" "$bin/velkor-flash.com"
cp "$WINEPREFIX/drive_c/windows/system32/hostname.exe" "$bin/velkor-flash.exe"
printf '%s\r\n' '@echo off' 'cd /d C:\vfcmd' \
    'velkor-flash --version' 'echo errorlevel %errorlevel%' \
    'velkor-flash --list-ports' 'echo errorlevel %errorlevel%' \
    'velkor-flash --bogus' 'echo errorlevel %errorlevel%' \
    'velkor-flash --yes --port 3 --file C:\vf\small.hex' 'echo errorlevel %errorlevel%' \
    >"$bin/run.cmd"
name=cmd
# A few pieces are enough to see the flash end before cmd goes on.
image=$SAMPLE
if [ -n "${MAKE_SAMPLE:-}" ] && "$MAKE_SAMPLE" --out "$WORK/small.hex" --size 2048 >/dev/null; then
    image=$WORK/small.hex
fi
cp "$image" "$WINEPREFIX/drive_c/vf/small.hex"
if start_sim $name; then
    timeout 300 "$WINE" cmd /c 'C:\vfcmd\run.cmd' </dev/null >"$WORK/$name.out" 2>&1
    stop_sim
    out=$(tr -d '\r' <"$WORK/$name.out")
    # What each command printed, up to the errorlevel cmd printed after it.
    part() { awk -v n="$1" '/^errorlevel [0-9]+$/ { ++k; next } k == n - 1' <<<"$out"; }
    status() { awk -v n="$1" '/^errorlevel [0-9]+$/ { if (++k == n) print $2 }' <<<"$out"; }
    why=""
    [ "$(part 1)" = "velkor-flash $(sed -nE 's/^project\(velkor-flash VERSION ([0-9.]+).*/\1/p' \
        "$(dirname "$0")/../../CMakeLists.txt")" ] || why+=" --version printed '$(part 1)';"
    [ "$(status 1)" = 0 ] || why+=" --version: errorlevel $(status 1);"
    report $([ -z "$why" ] && echo 0 || echo 1) \
        "cmd /c: velkor-flash --version prints its version before cmd goes on, errorlevel 0" "$why"
    why=""
    grep -q '^PORT ' <<<"$(part 2)" && grep -q '^COM3 ' <<<"$(part 2)" ||
        why+=" --list-ports printed '$(part 2 | head -n 3 | tr '\n' ';')';"
    [ "$(status 2)" = 0 ] || why+=" errorlevel $(status 2);"
    report $([ -z "$why" ] && echo 0 || echo 1) \
        "cmd /c: velkor-flash --list-ports prints the ports before cmd goes on, errorlevel 0" "$why"
    why=""
    [ "$(part 3)" = "velkor-flash: unknown option '--bogus'"$'\n'"Try 'velkor-flash --help'." ] ||
        why+=" printed '$(part 3 | tr '\n' ';')';"
    [ "$(status 3)" = 2 ] || why+=" errorlevel $(status 3);"
    report $([ -z "$why" ] && echo 0 || echo 1) \
        "cmd /c: velkor-flash --bogus prints both lines before cmd goes on, errorlevel 2" "$why"
    why=""
    grep -q "VELKOR bios successfully flashed" <<<"$(part 4)" || why+=" no success line before the errorlevel;"
    [ "$(status 4)" = 0 ] || why+=" errorlevel $(status 4);"
    cmp -s "$WORK/$name.image" "$image" ||
        why+=" the device got $(stat -c %s "$WORK/$name.image" 2>/dev/null || echo no) bytes, not the $(stat -c %s "$image") of the image;"
    report $([ -z "$why" ] && echo 0 || echo 1) \
        "cmd /c: velkor-flash --yes flashes through COM3 byte-exact before cmd goes on, errorlevel 0" "$why"
    [ -n "$why" ] && tail -n 30 "$WORK/$name.out"
else
    report 1 "cmd /c: velkor-flash --yes through COM3" "no simulated device"
fi

# The caller counts a run without this line as failed: a time limit or a
# crash ended it before every check had its say.
echo "finished: all checks ran"
exit $failed
