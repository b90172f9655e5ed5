#!/usr/bin/env bash
# "Find the VELKOR" in the console wizard of the Windows build, under wine;
# called by tools/test-windows.sh with WINE, WORK (the stage's folder: wine
# prefix, COM3, COM7 and COM8 mapped to $WORK/com3, com7, com8, ptymodem.so
# preloaded), SIM (the Linux build's velkor-tnc-sim), SAMPLE, EXE and
# PTYWATCH (tools/wine/ptywatch.c built: a silent far end that counts what
# it gets and compares its line with the line it started with):
#   1. --yes --port auto: the wizard listens on every COM port, flashes the
#      sample byte-exact through COM3 (the VELKOR switched on once its line
#      was set), and COM7 and COM8 have received nothing and keep the
#      settings they had;
#   2. a port that appears while the port page is shown (the system's serial
#      device map gains COM9, as when a driver starts an adapter's port) is
#      chosen and marked "just plugged in".
# Prints one "ok:" or "FAILED:" line per check; exits non-zero on a failure.
set -uo pipefail
: "${WINE:?}" "${WORK:?}" "${SIM:?}" "${SAMPLE:?}" "${EXE:?}" "${PTYWATCH:?}"

failed=0
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    pids=()
}
trap stop_all EXIT

report() {  # report OK NAME WHY
    if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAILED: $2: $3"; failed=1; fi
}

mkdir -p "$WINEPREFIX/drive_c/vf"
cp "$SAMPLE" "$WINEPREFIX/drive_c/vf/sample.hex"

start_watch() {  # start_watch NAME: a silent far end at $WORK/NAME
    "$PTYWATCH" "$WORK/$1" >"$WORK/$1.watch" 2>&1 &
    pids+=($!)
    local deadline=$((SECONDS + 10))
    until grep -q '^ready' "$WORK/$1.watch" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

# --- 1. --yes --port auto ------------------------------------------------------
name=find
why=""
if start_watch com7 && start_watch com8; then
    rm -f "$WORK/$name.image"
    "$SIM" --com 3 --port-dir "$WORK" --replace --image "$WORK/$name.image" \
        --power-on-when-configured 300 </dev/null >"$WORK/$name.sim.log" 2>&1 &
    sim=$!
    pids+=($sim)
    deadline=$((SECONDS + 10))
    until [ -L "$WORK/com3" ] && [ -e "$WORK/com3" ]; do
        [ $SECONDS -lt $deadline ] || break
        sleep 0.1
    done
    timeout 300 "$WINE" "$EXE" --yes --port auto --file 'C:\vf\sample.hex' </dev/null \
        >"$WORK/$name.out" 2>&1
    status=$?
    kill "$sim" 2>/dev/null
    out=$(tr -d '\r' <"$WORK/$name.out")
    [ "$status" -eq 0 ] || why+=" exit status $status;"
    cmp -s "$WORK/$name.image" "$SAMPLE" || why+=" the image is not the sample;"
    # The output as one line of words, backslashes left out: how the
    # console draws a backslash or wraps a line is not what is checked here.
    plain=$(tr -d '\\' <<<"$out" | tr '\n' ' ' | tr -s ' ')
    grep -qF 'The VELKOR spoke on COM3 (.COM3): the flash goes on there.' <<<"$plain" ||
        why+=" the flash did not go on through COM3;"
    for port in COM7 COM8; do
        grep 'Listening for the VELKOR on' <<<"$plain" | grep -qF "$port (.$port)" ||
            why+=" $port was not listened on;"
    done
    report $([ -z "$why" ] && echo 0 || echo 1) \
        "--port auto --yes flashes the sample through the VELKOR's port, COM3" "$why"
    [ -z "$why" ] || tail -n 30 "$WORK/$name.out"
    stop_all
    # The line as a Windows program's settings describe it (speed, frame,
    # flow control) is given back; wine sets a few flags of its own (IGNBRK,
    # CLOCAL, NOFLSH, VMIN) whenever a program sets a port up, which no
    # Windows setting stands for: those are shown, not counted.
    for port in com7 com8; do
        grep -q '^bytes 0$' "$WORK/$port.watch" && grep -q '^line same$' "$WORK/$port.watch"
        report $? "--port auto leaves ${port^^} untouched (nothing written, its line as it was)" \
            "$(tr '\n' ' ' <"$WORK/$port.watch")"
        grep -A2 '^settings changed' "$WORK/$port.watch" | sed 's/^/  (wine) /'
    done
else
    report 1 "--port auto --yes flashes the sample through the VELKOR's port, COM3" "no far ends"
fi

# --- 2. a port appears while the port page is shown ------------------------------
name=plug
key='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
timeout 60 "$WINE" reg delete "$key" /v VfTestCom9 /f </dev/null >/dev/null 2>&1
{
    printf '\n'
    deadline=$((SECONDS + 60))
    until grep -q "Communications (page 2 of 6)" "$WORK/$name.out" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || break
        sleep 0.2
    done
    timeout 60 "$WINE" reg add "$key" /v VfTestCom9 /d COM9 /f </dev/null >/dev/null 2>&1
    until grep -q "just plugged in" "$WORK/$name.out" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || break
        sleep 0.2
    done
    printf 'c\n'
} | timeout 120 "$WINE" "$EXE" --console >"$WORK/$name.out" 2>&1
status=$?
timeout 60 "$WINE" reg delete "$key" /v VfTestCom9 /f </dev/null >/dev/null 2>&1
out=$(tr -d '\r' <"$WORK/$name.out")
why=""
grep -qE '^  > COM9  .*  \[just plugged in\] ' <<<"$out" || why+=" no marked, chosen COM9 row;"
grep -q 'Comm Port: 9' <<<"$out" || why+=" COM9 not chosen;"
[ "$status" -eq 7 ] || why+=" exit status $status, not 7 (cancelled);"
report $([ -z "$why" ] && echo 0 || echo 1) \
    "a port that appears while the port page is shown is chosen and marked" "$why"
[ -z "$why" ] || tail -n 30 "$WORK/$name.out"

# The caller counts a run without this line as failed.
echo "finished: all checks ran"
exit $failed
