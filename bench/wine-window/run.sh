#!/usr/bin/env bash
# The wizard's window of the Windows build, under wine on a virtual display:
#   - start-up: from starting the program to its window up with the first
#     page in it (the median of RUNS starts, and each);
#   - cost: CPU seconds per wall second during the upload: of the program's
#     own threads (goal: under 0.02, as the Linux window), of the threads
#     wine starts for each WaitCommEvent (its serial emulation polls), of the
#     whole process, and of the wine server beside it;
#   - the window moved during the upload: held by its title bar and dragged
#     about for MOVE_S seconds (default 6), the longest gap between two
#     pieces the device got meanwhile (goal: at most 1.1 s, no more than
#     0.1 s over the pause after each piece), beside the gaps of the same
#     upload while nobody touched the window.
# Prints the figures; asserts nothing. Needs the windows and dev builds
# (tools/test-windows.sh makes both). Usage: bench/wine-window/run.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
runs=${1:-5}
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
EXE=$root/build/windows/app/velkor-flash.exe
SIM=$root/build/dev/sim/velkor-tnc-sim
SAMPLE=$root/build/dev/sample/velkor-sample.hex
for f in "$EXE" "$SIM" "$SAMPLE"; do
    [ -e "$f" ] || { echo "missing $f: run tools/test-windows.sh first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vf-wine-bench.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The prefix's Desktop and Documents are links into the home folder.
export HOME=$work/home
mkdir -p "$HOME"
cleanup() {
    [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null
    timeout 30 "$WINESERVER" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
gcc -shared -fPIC -O2 -o "$work/ptymodem.so" tools/wine/ptymodem.c -ldl
x86_64-w64-mingw32-gcc-posix -municode -O2 -static -o "$work/wininspect.exe" \
    tests/windows/window/wininspect.c -lgdi32 -luser32
timeout 180 "$WINE" wineboot -u </dev/null >/dev/null 2>&1
for key in 'HKLM\Software\Wine\Ports /v COM3 /d '"$work/com3" \
    'HKLM\Software\Wine\Ports /v COM1 /d '"$work/none" \
    'HKCU\Software\Wine\Explorer /v Desktop /d Default' \
    'HKCU\Software\Wine\Explorer\Desktops /v Default /d 1024x768'; do
    # shellcheck disable=SC2086  # the key and its value, as reg takes them
    timeout 60 "$WINE" reg add $key /f </dev/null >/dev/null 2>&1
done
timeout 30 "$WINESERVER" -k 2>/dev/null || true
timeout 30 "$WINESERVER" -w 2>/dev/null || true
export LD_PRELOAD=$work/ptymodem.so WINE WINESERVER EXE SIM SAMPLE work runs
export MOVE_S=${MOVE_S:-6}

# A time limit, so that a window left waiting for an answer cannot hold
# the bench for ever.
timeout 900 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
set -uo pipefail
"$WINESERVER" -p >/dev/null 2>&1
timeout 120 "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
inspect() { timeout 20 "$WINE" "$work/wininspect.exe" "$@" </dev/null 2>/dev/null | tr -d "\r"; }
T=" - velkor-flash"
ticks() { awk "{ print \$14 + \$15 }" "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

echo "start-up: program start to its first page shown ($runs runs)"
times=()
for i in $(seq "$runs"); do
    "$WINE" "$work/wininspect.exe" wait "VELKOR Flash Bios Wizard$T" 60 </dev/null >"$work/wait" 2>/dev/null &
    waiter=$!
    sleep 1  # the waiter is up before the program starts
    start=$(date +%s%3N)
    "$WINE" "$EXE" </dev/null >/dev/null 2>&1 &
    app=$!
    wait "$waiter"
    shown=$(tr -d "\r" <"$work/wait" | awk "/^shown/ { print \$2 }")
    [ -n "$shown" ] && times+=($((shown - start)))
    xdotool key Escape
    wait "$app" 2>/dev/null
done
printf "  runs (ms): %s\n" "${times[*]}"
printf "  median: %s ms\n" "$(printf "%s\n" "${times[@]}" | sort -n | awk "{ a[NR] = \$1 } END { print a[int((NR + 1) / 2)] }")"

echo "cost during the upload (19200 bit/s, the real line rate)"
"$SIM" --com 3 --port-dir "$work" --replace --image "$work/image" --paced \
    --power-on-when-configured 300 </dev/null >"$work/sim.log" 2>&1 &
sim=$!
until [ -e "$work/com3" ]; do sleep 0.1; done
"$WINE" "$EXE" --port 3 --file "C:\\vf\\sample.hex" </dev/null >/dev/null 2>&1 &
app=$!
mkdir -p "$WINEPREFIX/drive_c/vf" && cp "$SAMPLE" "$WINEPREFIX/drive_c/vf/sample.hex"
waitfor() { "$WINE" "$work/wininspect.exe" wait "$1" 60 </dev/null >/dev/null 2>&1; }
# One click on the title bar gives the window the keys; the options filled
# the port and file pages in, so Enter walks to the flash.
walk() {
    waitfor "VELKOR Flash Bios Wizard$T"
    read -r x y <<<"$(inspect top | awk "/ VELKOR Flash Bios Wizard$T\$/ { print \$2 + 40, \$3 + 10 }")"
    xdotool mousemove "$x" "$y" click 1
    xdotool key Return; waitfor "Communications$T"
    xdotool key Return; waitfor "Choose flash bios file name$T"
    xdotool key Return; waitfor "Instructions$T"
    xdotool key Return; waitfor "Flashing Bios$T"
}
walk
deadline=$((SECONDS + 60))
until [ "$(stat -c %s "$work/image" 2>/dev/null || echo 0)" -ge 4096 ] || [ $SECONDS -ge $deadline ]; do
    sleep 0.2
done
server=$(pgrep -n -f "^$WINESERVER" || true)
b0=$(stat -c %s "$work/image" 2>/dev/null || echo 0)
# Each thread of the program with its CPU ticks so far.
threads() { for t in /proc/$1/task/*; do echo "${t##*/} $(ticks "${t#/proc/}")"; done 2>/dev/null | sort; }
threads "$app" >"$work/threads0"
a0=$(ticks "$app"); s0=$([ -n "$server" ] && ticks "$server" || echo 0); t0=$(date +%s%3N)
sleep 20  # the measured span of the upload
a1=$(ticks "$app"); s1=$([ -n "$server" ] && ticks "$server" || echo 0); t1=$(date +%s%3N)
threads "$app" >"$work/threads1"
# The threads there from start to end are the program'"'"'s own (the window,
# the receive workers, the transmit queue). The rest came and went: wine
# serves each WaitCommEvent with a thread of its own that polls the port
# every few milliseconds until the event comes (on Windows the driver
# signals it), one for each star the device sends.
own=$(join "$work/threads0" "$work/threads1" | awk "{ d += \$3 - \$2 } END { print d + 0 }")
bytes=$(stat -c %s "$work/image" 2>/dev/null || echo 0)
if [ "$bytes" -le "$b0" ]; then
    echo "  the upload did not run (the device has $bytes bytes): no figure"
else
    awk -v a=$((a1 - a0)) -v o="$own" -v s=$((s1 - s0)) -v ms=$((t1 - t0)) -v hz="$hz" -v b=$((bytes - b0)) "BEGIN {
        printf \"  program, its own threads: %.4f CPU s per wall s (goal < 0.02)\n\", o / hz / (ms / 1000)
        printf \"  wine'"'"'s WaitCommEvent threads: %.4f CPU s per wall s\n\", (a - o) / hz / (ms / 1000)
        printf \"  the whole process: %.4f CPU s per wall s\n\", a / hz / (ms / 1000)
        printf \"  wine server: %.4f CPU s per wall s\n\", s / hz / (ms / 1000)
        printf \"  (%d bytes went to the device in the %.1f s measured)\n\", b, ms / 1000 }"
fi
# The upload is still going: Esc asks the stop question, Alt+S stops it,
# Enter closes the box that says what the VELKOR is left with.
xdotool key Escape; sleep 1; xdotool key alt+s; sleep 1; xdotool key Return
wait "$app" 2>/dev/null
kill "$sim" 2>/dev/null
wait "$sim" 2>/dev/null

echo "the window moved during the upload (held by its title bar for $MOVE_S s)"
rm -f "$work/image" "$work/com3"
"$SIM" --com 3 --port-dir "$work" --replace --image "$work/image" \
    --power-on-when-configured 300 </dev/null >"$work/move-sim.log" 2>&1 &
sim=$!
until [ -e "$work/com3" ]; do sleep 0.1; done
"$WINE" "$EXE" --port 3 --file "C:\\vf\\sample.hex" </dev/null >/dev/null 2>&1 &
app=$!
walk
pieces() { echo $(( $(stat -c %s "$work/image" 2>/dev/null || echo 0) / 1024 )); }
deadline=$((SECONDS + 60))
until [ "$(pieces)" -ge 4 ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
read -r wx wy <<<"$(inspect top | awk "/ Flashing Bios$T\$/ { print \$2, \$3 }")"
xdotool mousemove $((wx + 60)) $((wy + 10)) mousedown 1
first=$(pieces)
end=$(( $(date +%s%3N) + MOVE_S * 1000 ))
step=0
while [ "$(date +%s%3N)" -lt "$end" ]; do
    step=$(( (step + 1) % 20 ))
    xdotool mousemove $((wx + 60 + step * 4)) $((wy + 10 + step * 2))
    sleep 0.05
done
last=$(pieces)
xdotool mouseup 1
read -r nx ny <<<"$(inspect top | awk "/ Flashing Bios$T\$/ { print \$2, \$3 }")"
# The end: the page says Flashed (Esc before that would ask the stop
# question).
deadline=$((SECONDS + 120))
until inspect dump "Flashing Bios$T" | grep -qE "^ctl 1011 .* Flashed\$" || [ $SECONDS -ge $deadline ]; do
    sleep 0.5
done
# Piece K arrived at the time on its line. The gaps from the last piece
# before the window was taken to the first after it was let go are those
# of the upload while the window moved; the rest are the untouched ones.
awk -v first="$first" -v last="$last" -v moved="$([ "$nx $ny" != "$wx $wy" ] && echo 1 || echo 0)" "
    / piece +piece [0-9]+:/ {
        t = substr(\$0, 2, 9) + 0; k = \$5 + 0
        if (k > 1) {
            gap = t - prev
            if (k > first && k <= last + 1) { if (gap > held) held = gap; n++ }
            else { if (gap > free) free = gap; m++; sum += gap }
        }
        prev = t
    }
    END {
        if (!moved) print \"  the window did not move: no figure\"
        else if (!n) print \"  no piece came while the window moved: the upload stood still\"
        else {
            printf \"  longest gap between pieces while the window moved: %.3f s over %d gaps (goal <= 1.1 s)\\n\", held, n
            if (m) printf \"  untouched: longest gap %.3f s, mean %.3f s over %d gaps\\n\", free, sum / m, m
        }
    }" "$work/move-sim.log"
xdotool key Escape
wait "$app" 2>/dev/null
kill "$sim" 2>/dev/null
wait "$sim" 2>/dev/null
'
