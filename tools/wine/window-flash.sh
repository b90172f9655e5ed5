#!/usr/bin/env bash
# The wizard's window of the Windows build, under wine on a virtual X display,
# driven as a person would: keys and clicks (xdotool) on the real window,
# flashing through COM3 against velkor-tnc-sim on the Linux side. Called by
# tools/test-windows.sh with WINE, WORK (the stage's folder: wine prefix, COM3
# mapped to $WORK/com3, ptymodem.so preloaded), SIM, SAMPLE, EXE, INSPECT
# (wininspect.exe, which reads the window from outside: where a button is,
# what a control says) and SHOTS (where the screenshots go). The display and
# wine's virtual desktop are set up by the caller.
#   1. a plain start opens the wizard's window, titled as the first page and
#      the program; Enter, typing, Alt+letter and clicks walk it to the
#      flash; the arrow keys move the speed's choice; the sample arrives
#      byte-exact with every answer of the device cut in two while the
#      output box's menu is held open, the system menu is held open, and the
#      window is held by its title bar and moved; the window ends on the
#      Finished page with status 0; a disabled button's mnemonic does
#      nothing; a screenshot and a layout check of every page, of the About
#      box (from the system menu), of a message box, and a screenshot of the
#      help window and of the file dialog (Browse, left with Esc) before the
#      flash; the flash page's help opens at its top, with the wizard's icon,
#      owned by the wizard;
#   2. the title bar's close button and Esc during the upload ask the stop
#      question; Go on (Esc in the box, Enter) goes on, and the device's
#      "ERROR", sent while the question was up, still ends the flash: the
#      page says "Device error", nothing more is sent, Save log from the
#      output box's menu writes the log, Esc then ends with the device-error
#      status (4);
#   3. at 38400 baud, chosen with an arrow key: Cancel clicked during the
#      upload asks the question, "Stop the upload" stops it within one
#      piece, a box says what the VELKOR is left with, status 7.
# Every box shown gets the layout check (no text cut: buttons as wide as
# their text).
# Prints one "ok:" or "FAILED:" line per check; exits non-zero on a failure.
set -uo pipefail
: "${WINE:?}" "${WORK:?}" "${SIM:?}" "${SAMPLE:?}" "${EXE:?}" "${INSPECT:?}" "${SHOTS:?}"
# ICON16: the program's icon at 16 pixels (the build's icon-16.png).
ICON16=${ICON16:-$(dirname "$EXE")/windows/icon-16.png}

failed=0
sim_pid=
app_pid=
mkdir -p "$SHOTS"
stop_sim() {
    [ -n "$sim_pid" ] || return 0
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=
}
stop_app() {
    [ -n "$app_pid" ] || return 0
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=
}
trap 'stop_app; stop_sim' EXIT

# The wine server of the stage started before this display existed: start it
# again, so that the desktop opens here.
if [ -n "${WINESERVER:-}" ]; then
    timeout 30 "$WINESERVER" -k 2>/dev/null
    timeout 30 "$WINESERVER" -w 2>/dev/null
    "$WINESERVER" -p >/dev/null 2>&1
    timeout 120 "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
fi

mkdir -p "$WINEPREFIX/drive_c/vf"
cp "$SAMPLE" "$WINEPREFIX/drive_c/vf/sample.hex"
# The sample with the checksum of its second record wrong: a damaged file.
awk 'NR == 2 { sub(/..\r?$/, "00\r") } { print }' "$SAMPLE" >"$WINEPREFIX/drive_c/vf/damaged.hex"
size=$(stat -c %s "$SAMPLE")

report() {  # report OK NAME WHY
    if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAILED: $2: $3"; failed=1; fi
}

# The device stays off until the flash page asks for it (power_on_when_asked),
# as a person switches it on after reading the page. Switched on earlier (when
# the port is set up on the port page, say), its banner comes before the
# flash page exists, and the wizard drops what arrives while no page listens:
# the flash would then wait for a banner that was already sent.
start_sim() {  # start_sim NAME [FAULT OPTIONS...]
    local name=$1
    shift
    rm -f "$WORK/$name.image"
    "$SIM" --com 3 --port-dir "$WORK" --replace --image "$WORK/$name.image" \
        "$@" </dev/null >"$WORK/$name.sim.log" 2>&1 &
    sim_pid=$!
    local deadline=$((SECONDS + 10))
    until [ -L "$WORK/com3" ] && [ -e "$WORK/com3" ]; do
        [ $SECONDS -lt $deadline ] || { echo "velkor-tnc-sim did not publish COM3" >&2; return 1; }
        sleep 0.1
    done
}

inspect() { timeout 20 "$WINE" "$INSPECT" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
image_size() { stat -c %s "$WORK/$1.image" 2>/dev/null || echo 0; }
# The wizard's title bar: the page in view, then the program.
T=" - velkor-flash"
# Waits until the device has $2 more bytes than $3 (within $4 seconds,
# default 30); false otherwise.
wait_growth() {  # wait_growth NAME BYTES FROM [SECONDS]
    local deadline=$((SECONDS + ${4:-30}))
    until [ "$(image_size "$1")" -ge $(($3 + $2)) ]; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

# The window called $1 is up (within $2 seconds, default 30).
wait_title() {
    local deadline=$((SECONDS + ${2:-30}))
    until inspect top | awk -v t="$1" '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, "") }
                                       $0 == t { found = 1 } END { exit !found }'; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# A control's line of the dump: ctl ID CLASS VISIBLE ENABLED X Y W H TEXT.
control() { inspect dump "$1" | awk -v id="$2" '$1 == "ctl" && $2 == id && $4 == 1' | head -n 1; }
# Waits until the control $2 of window $1 is enabled (within $3 seconds).
wait_enabled() {
    local deadline=$((SECONDS + $3))
    until control "$1" "$2" | awk '{ exit !($5 == 1) }'; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.5
    done
}
click() {  # click TITLE ID: the middle of the control, with the mouse
    local line x y w h
    line=$(control "$1" "$2")
    [ -n "$line" ] || return 1
    read -r x y w h <<<"$(awk '{ print $6, $7, $8, $9 }' <<<"$line")"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}
focus_window() {  # one click on the window's own frame area gives it the keys
    local x y
    read -r x y <<<"$(inspect top | grep -E " $1\$" | awk '{ print $2 + 40, $3 + 10 }')"
    xdotool mousemove "$x" "$y" click 1
}
shot() { import -window root "$SHOTS/$1.png" 2>/dev/null; }
# Whether the title bar of the window $1 shows the program's icon: the
# place where it draws it holds the program's 16-pixel picture (ICON16) on
# the title bar's colour. Prints how far the two differ (RMSE, 0 to 1) and
# is true below 0.05; wine's own icon is about 0.28 from it. (A picture,
# because wine tells no other program a window's icon.)
shows_program_icon() {
    local x y w h bg best=1 d dx dy
    read -r x y w h <<<"$(inspect sysicon "$1" | awk '$1 == "sysicon" { print $2, $3, $4, $5 }')"
    [ -n "${h:-}" ] && [ -n "${ICON16:-}" ] || { echo "no title bar icon"; return 1; }
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$WORK/drawn-icon.png" 2>/dev/null
    bg=$(convert "$WORK/drawn-icon.png" -format '%[pixel:p{0,0}]' info:)
    convert -size 16x16 "xc:$bg" "$ICON16" -composite "$WORK/program-icon.png"
    for dx in 0 1 2; do
        for dy in 0 1 2; do
            d=$(convert "$WORK/drawn-icon.png" -crop "16x16+$dx+$dy" +repage png:- |
                compare -metric RMSE "$WORK/program-icon.png" - null: 2>&1 | sed -nE 's/.*\(([0-9.e+-]+)\).*/\1/p')
            [ -n "$d" ] && awk -v d="$d" -v b="$best" 'BEGIN { exit !(d < b) }' && best=$d
        done
    done
    echo "$best"
    awk -v b="$best" 'BEGIN { exit !(b < 0.05) }'
}
check_layout() {  # check_layout TITLE WHAT
    local out
    out=$(inspect check "$1")
    if grep -q "^layout: 0 fault" <<<"$out"; then
        echo "ok: the $2 keeps to its template (inside, no overlap, no text cut)"
    else
        echo "FAILED: the $2 keeps to its template: $(grep '^fault' <<<"$out" | tr '\n' ';')"
        failed=1
    fi
}

# Switches the device on (SIGUSR1 to velkor-tnc-sim) once the flash page says
# "Please turn on your VELKOR now" (within 30 seconds).
power_on_when_asked() {
    local deadline=$((SECONDS + 30))
    until control "Flashing Bios$T" $STATUS | grep -q "Please turn on your VELKOR now"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
    kill -USR1 "$sim_pid"
}

# Ids of the sheet's buttons and the flash page's controls.
NEXT=12324
CANCEL=2
RESULT=1011
STATUS=1006
OUTPUT=1003
FINISH=12325
BROWSE=1004
FILENAME=1005
PORTS=1012
BAUD19200=1007
BAUD38400=1008
HELP=9
BOX_TEXT=32753
STOP_UPLOAD=10
STOP_QUESTION="Stop the upload?"

# Walks from the start to the flash page: Enter, the port typed, Alt+N, the
# file typed, Enter, a click on Next. Screenshots and layout checks when $1
# is "look"; with $1 "38400" the speed is moved to 38400 with an arrow key.
walk_to_flash() {
    local look=$1
    wait_title "VELKOR Flash Bios Wizard$T" 60 || return 1
    focus_window "VELKOR Flash Bios Wizard$T"
    if [ "$look" = look ]; then
        shot 1-welcome
        check_layout "VELKOR Flash Bios Wizard$T" "welcome page"
        # The system menu's last item is About; Enter closes the box.
        xdotool key alt+space Up Return
        if wait_title "About nimbrel" 10; then
            shot 1b-about
            check_layout "About nimbrel" "About box"
            xdotool key Return
        else
            echo "FAILED: the system menu opens the About box"
            failed=1
        fi
        wait_title "VELKOR Flash Bios Wizard$T" || return 1
    fi
    xdotool key Return
    wait_title "Communications$T" || return 1
    if [ "$look" = look ]; then
        shot 2-port
        check_layout "Communications$T" "port page"
        # A port comes and goes (a driver adds its value to the device map,
        # as when an adapter is plugged in): the list follows.
        map='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
        timeout 30 "$WINE" reg add "$map" /v '\Device\VfPlugged' /d COM9 /f </dev/null >/dev/null 2>&1
        deadline=$((SECONDS + 20))
        until control "Communications$T" $PORTS | grep -q "COM9" || [ $SECONDS -ge $deadline ]; do
            sleep 0.5
        done
        shot 2a-port-plugged
        if control "Communications$T" $PORTS | grep -q "COM9"; then
            timeout 30 "$WINE" reg delete "$map" /v '\Device\VfPlugged' /f </dev/null >/dev/null 2>&1
            deadline=$((SECONDS + 20))
            until ! control "Communications$T" $PORTS | grep -q "COM9" || [ $SECONDS -ge $deadline ]; do
                sleep 0.5
            done
            if control "Communications$T" $PORTS | grep -q "COM9"; then
                echo "FAILED: the port list follows ports that come and go: COM9 stayed after it went"
                failed=1
            else
                echo "ok: the port list follows ports that come and go"
            fi
        else
            echo "FAILED: the port list follows ports that come and go: no COM9 row ($(control "Communications$T" $PORTS | cut -d' ' -f10-))"
            failed=1
        fi
        click "Communications$T" $HELP
        if wait_title "Communications - Help" 10; then
            shot 2b-help
            # It tells about this system's ports, not another's.
            help=$(inspect dump "Communications - Help" | awk '$1 == "ctl" && $3 == "Edit"')
            if grep -q "Device Manager" <<<"$help" && ! grep -qE "usermod|/dev/tty|~/.config" <<<"$help"; then
                echo "ok: the port page's help tells about Windows serial ports"
            else
                echo "FAILED: the port page's help tells about Windows serial ports: $(cut -c1-300 <<<"$help")"
                failed=1
            fi
            # Read to its end (a click in the text, Ctrl+End), as a person
            # may, then closed: the next topic still opens at its top.
            read -r x y w h <<<"$(awk '{ print $6, $7, $8, $9 }' <<<"$help")"
            xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
            xdotool key ctrl+End
            xdotool key Escape
        else
            echo "FAILED: Help opens the page's help"
            failed=1
        fi
        # The speed's buttons: an arrow key moves the choice along, as in
        # any group of radio buttons, and back.
        click "Communications$T" $BAUD19200
        xdotool key Down
        sleep 0.5
        down="$(inspect checked "Communications$T" $BAUD19200) $(inspect checked "Communications$T" $BAUD38400)"
        xdotool key Up
        sleep 0.5
        up="$(inspect checked "Communications$T" $BAUD19200) $(inspect checked "Communications$T" $BAUD38400)"
        if [ "$down" = "checked 0 checked 1" ] && [ "$up" = "checked 1 checked 0" ]; then
            echo "ok: the arrow keys move the speed's choice"
        else
            echo "FAILED: the arrow keys move the speed's choice: after Down '$down', after Up '$up'"
            failed=1
        fi
        # Back in the port box, its text selected.
        click "Communications$T" 1001
        xdotool key End shift+Home
    fi
    if [ "$look" = 38400 ]; then
        click "Communications$T" $BAUD19200
        xdotool key Down
        click "Communications$T" 1001
        xdotool key End shift+Home
    fi
    # The port box has the focus with its text selected: typing replaces it.
    xdotool type 3
    xdotool key alt+n
    wait_title "Choose flash bios file name$T" || return 1
    if [ "$look" = look ]; then
        # A file that is not there: the page says so in a box.
        xdotool type 'C:\vf\missing.hex'
        xdotool key Return
        if wait_title velkor-flash 10; then
            shot 3b-file-box
            check_layout velkor-flash "message box"
            xdotool key Return
        else
            echo "FAILED: a missing file is told in a message box"
            failed=1
        fi
        wait_title "Choose flash bios file name$T" || return 1
        # A damaged file: the question, its buttons as wide as their words
        # ("Flash it anyway"); Esc answers the default, Go back.
        click "Choose flash bios file name$T" $FILENAME
        xdotool key End shift+Home
        xdotool type 'C:\vf\damaged.hex'
        xdotool key Return
        if box_says "damaged file" "The firmware file is damaged"; then
            shot 3d-damaged-file-box
            check_layout velkor-flash "damaged file's question"
            focus_window velkor-flash
            xdotool key Escape
        else
            echo "FAILED: a damaged file brings up the question ($(inspect top | tr '\n' ';'))"
            failed=1
        fi
        wait_title "Choose flash bios file name$T" || return 1
        # Browse opens the system's file dialog; Esc leaves the name as it was.
        click "Choose flash bios file name$T" $BROWSE
        if wait_title "Open" 15; then
            shot 3c-file-dialog
            xdotool key Escape
        else
            echo "FAILED: Browse opens the file dialog"
            failed=1
        fi
        wait_title "Choose flash bios file name$T" || return 1
        click "Choose flash bios file name$T" $FILENAME
        xdotool key End shift+Home
    fi
    xdotool type 'C:\vf\sample.hex'
    [ "$look" = look ] && { shot 3-file; check_layout "Choose flash bios file name$T" "file page"; }
    xdotool key Return
    wait_title "Instructions$T" || return 1
    [ "$look" = look ] && { shot 4-instructions; check_layout "Instructions$T" "instructions page"; }
    click "Instructions$T" $NEXT || return 1
    wait_title "Flashing Bios$T" || return 1
    power_on_when_asked || { echo "the flash page never asked for the VELKOR" >&2; return 1; }
}

# The program ends within 30 seconds with status $1; else $2 (or that it did
# not end, and which window had the keys) goes into why.
await_exit() {
    local deadline=$((SECONDS + 30)) status
    while kill -0 "$app_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
    if kill -0 "$app_pid" 2>/dev/null; then
        why+=" the program did not end ($(inspect fore | tr '\n' ';'));"
        stop_app
        return
    fi
    wait "$app_pid"
    status=$?
    app_pid=
    [ "$status" -eq "$1" ] || why+=" exit status $status$2;"
}

# "Save log..." from the output box's menu (its mnemonic), into a file named
# in the save dialog: the header, then the device's bytes as they came, line
# ends and all. As a person does it: once the dialog is in front, a click in
# its file name box, the name typed over what is there, Enter. Whatever
# happens, the dialog is gone afterwards, so that the keys that follow are
# the wizard's.
SAVE_NAME=1148
save_log_after_error() {
    local log_file="$WINEPREFIX/drive_c/vf/error.log" x y w h deadline
    rm -f "$log_file"
    read -r x y w h <<<"$(control "Flashing Bios$T" $OUTPUT | awk '{ print $6, $7, $8, $9 }')"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
    # The menu is tracked by the page's thread: keys before it is up would
    # go to the page.
    deadline=$((SECONDS + 10))
    until inspect menu | grep -q menu || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
    xdotool key s
    if ! wait_title "Save log" 15; then
        echo "FAILED: the output box's Save log opens the save dialog ($(inspect fore | tr '\n' ';'))"
        failed=1
        return
    fi
    deadline=$((SECONDS + 10))
    until inspect fore | grep -qx "fore Save log" || [ $SECONDS -ge $deadline ]; do sleep 0.2; done
    shot 8b-save-log
    local box
    box=$(inspect dump "Save log" | awk -v id=$SAVE_NAME '$1 == "ctl" && $2 == id && $3 == "Edit" && $4 == 1' | head -n 1)
    if [ -n "$box" ]; then
        read -r x y w h <<<"$(awk '{ print $6, $7, $8, $9 }' <<<"$box")"
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    fi
    xdotool key ctrl+a
    xdotool type 'C:\vf\error.log'
    xdotool key Return
    deadline=$((SECONDS + 15))
    until [ -s "$log_file" ] || [ $SECONDS -ge $deadline ]; do sleep 0.2; done
    if grep -q "velkor-flash" "$log_file" 2>/dev/null &&
        grep -q "ERROR: flash write failed" "$log_file" && grep -q $'Send FILE now\r' "$log_file"; then
        echo "ok: Save log writes the header and the device's bytes as they came"
    else
        shot 8c-save-log-failed
        echo "FAILED: Save log writes the header and the device's bytes as they came:" \
            "$(inspect fore | tr '\n' ';') $(inspect focus "Save log") name box '$(cut -d' ' -f10- <<<"$box")'," \
            "now '$(control "Save log" $SAVE_NAME | cut -d' ' -f10-)'," \
            "file: $(head -c 200 "$log_file" 2>/dev/null | od -c | head -3 | tr '\n' ' ')"
        failed=1
    fi
    # A dialog still open (a name not taken) is closed with Esc.
    deadline=$((SECONDS + 10))
    while wait_title "Save log" 0 && [ $SECONDS -lt $deadline ]; do
        focus_window "Save log"
        xdotool key Escape
        sleep 1
    done
}

# The upload goes on while something of the system's holds the window: the
# device gets two more pieces while it holds (within 30 s; held still, the
# upload would get none). $1 the case, $2 what holds, $3 how it is let go.
goes_on_while() {  # goes_on_while NAME WHAT RELEASE
    local at
    at=$(image_size "$1")
    if wait_growth "$1" 2048 "$at"; then
        held=1
    else
        held=0
    fi
    eval "$3"
    if [ "$held" -eq 1 ]; then
        echo "ok: the upload goes on while $2"
    else
        echo "FAILED: the upload goes on while $2: $(($(image_size "$1") - at)) bytes went out meanwhile"
        failed=1
    fi
}

# The flash page's help is open at the top of its text ($1: how it came).
help_at_top() {
    local box line
    box=$(inspect dump "Flashing Bios - Help" | awk '$1 == "ctl" && $3 == "Edit" { print $2; exit }')
    line=$(inspect line "Flashing Bios - Help" "${box:-0}")
    if [ "$line" = "line 0" ]; then
        echo "ok: the flash page's help opens at its top, $1"
    else
        echo "FAILED: the flash page's help opens at its top, $1: $line"
        failed=1
    fi
}

# A box is up with the text $2 (within $3 seconds, default 15), titled as the
# program: the box's text control says so.
box_says() {  # box_says WHAT TEXT [SECONDS]
    local deadline=$((SECONDS + ${3:-15}))
    until control velkor-flash $BOX_TEXT | grep -qF "$2"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# The stop question is up: it says so, nothing of it is cut. $1 what asked.
stop_question_up() {
    if box_says question "$STOP_QUESTION"; then
        echo "ok: $1 during the upload asks the stop question"
        check_layout velkor-flash "stop question"
        return 0
    fi
    echo "FAILED: $1 during the upload asks the stop question ($(inspect top | tr '\n' ';'))"
    failed=1
    return 1
}

# --- 1. the whole flash, byte-exact ------------------------------------------
name=flash
why=""
if start_sim $name --split; then
    "$WINE" "$EXE" </dev/null >"$WORK/$name.out" 2>&1 &
    app_pid=$!
    if walk_to_flash look; then
        deadline=$((SECONDS + 30))
        until [ "$(image_size $name)" -ge 4096 ] || [ $SECONDS -ge $deadline ]; do sleep 0.2; done
        shot 5-flash-upload
    else
        why+=" the walk to the flash page stopped ($(inspect top | tr '\n' ';'));"
    fi
    if [ "$(image_size $name)" -lt 4096 ]; then
        # No upload under way: nothing below can pass, and waiting for it
        # would only cost minutes.
        why+=" the upload did not start (the device has $(image_size $name) bytes);"
    elif [ -z "$why" ]; then
        # The output box's menu, held open during the upload; Esc closes it.
        read -r x y w h <<<"$(control "Flashing Bios$T" $OUTPUT | awk '{ print $6, $7, $8, $9 }')"
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
        deadline=$((SECONDS + 10))
        until inspect menu | grep -q menu || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
        shot 5b-output-menu
        if inspect menu | grep -q menu; then
            goes_on_while $name "the output box's menu is open" \
                'inspect menu | grep -q menu || held=0; xdotool key Escape'
        else
            echo "FAILED: the output box's menu opens during the upload"
            failed=1
        fi
        deadline=$((SECONDS + 10))
        while inspect menu | grep -q menu && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
        # The system menu (Alt+Space), held open; Esc closes it.
        xdotool key alt+space
        deadline=$((SECONDS + 10))
        until inspect menu | grep -q menu || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
        if inspect menu | grep -q menu; then
            goes_on_while $name "the system menu is open" \
                'inspect menu | grep -q menu || held=0; xdotool key Escape'
        else
            echo "FAILED: Alt+Space opens the system menu during the upload"
            failed=1
        fi
        deadline=$((SECONDS + 10))
        while inspect menu | grep -q menu && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
        # The window held by its title bar and moved about until the device
        # has two more pieces; then let go. It must have moved.
        read -r wx wy <<<"$(inspect top | grep -E " Flashing Bios$T\$" | awk '{ print $2, $3 }')"
        xdotool mousemove $((wx + 60)) $((wy + 10)) mousedown 1
        at=$(image_size $name)
        step=0
        deadline=$((SECONDS + 30))
        until [ "$(image_size $name)" -ge $((at + 2048)) ] || [ $SECONDS -ge $deadline ]; do
            step=$(((step + 1) % 20))
            xdotool mousemove $((wx + 60 + step * 3)) $((wy + 10 + step * 2))
            sleep 0.1
        done
        got=$(($(image_size $name) - at))
        xdotool mousemove $((wx + 60 + 30)) $((wy + 10 + 20)) mouseup 1
        sleep 0.5
        read -r nx ny <<<"$(inspect top | grep -E " Flashing Bios$T\$" | awk '{ print $2, $3 }')"
        if [ "$got" -ge 2048 ] && [ "$nx $ny" != "$wx $wy" ]; then
            echo "ok: the upload goes on while the window is being moved"
        else
            echo "FAILED: the upload goes on while the window is being moved: $got bytes went out" \
                "meanwhile; the window went from $wx,$wy to $nx,$ny"
            failed=1
        fi
        # Back is disabled during the upload: its mnemonic does nothing.
        focus_window "Flashing Bios$T"
        xdotool key alt+b
        wait_enabled "Flashing Bios$T" $NEXT 300 || why+=" Next never came back;"
        inspect top | grep -qE " Flashing Bios$T\$" || why+=" Alt+B left the flash page;"
        shot 6-flash-done
        check_layout "Flashing Bios$T" "flash page"
        control "Flashing Bios$T" $RESULT | grep -qE " Flashed$" ||
            why+=" the banner says '$(control "Flashing Bios$T" $RESULT | cut -d' ' -f10-)';"
        control "Flashing Bios$T" $STATUS | grep -q "VELKOR bios successfully flashed" ||
            why+=" no success line;"
        # The flash page's help, a long text: opened at its top, with the
        # wizard's icon, owned by the wizard (no taskbar button of its own).
        click "Flashing Bios$T" $HELP
        if wait_title "Flashing Bios - Help" 10; then
            shot 6b-flash-help
            owner=$(inspect owner "Flashing Bios - Help" | tr '\n' ';')
            help_at_top "after another topic read to its end"
            if [ "$owner" = "owner Flashing Bios$T;taskbar 0;" ]; then
                echo "ok: the help belongs to the wizard's window, with no taskbar button of its own"
            else
                echo "FAILED: the help belongs to the wizard's window: $owner"
                failed=1
            fi
            if far=$(shows_program_icon "Flashing Bios - Help"); then
                echo "ok: the help shows the program's icon"
            else
                echo "FAILED: the help shows the program's icon: $far from it (see $SHOTS/6b-flash-help.png)"
                failed=1
            fi
            xdotool key Escape
            wait_title "Flashing Bios$T" 10
        else
            echo "FAILED: Help on the flash page opens its help"
            failed=1
        fi
        click "Flashing Bios$T" $NEXT
        if wait_title "Finished$T"; then
            shot 7-finished
            check_layout "Finished$T" "finished page"
            # Enter is for Finish: it is the default and has the focus.
            if inspect focus "Finished$T" | grep -qx "focus $FINISH"; then
                echo "ok: on the Finished page Finish has the focus"
            else
                echo "FAILED: on the Finished page Finish has the focus: $(inspect focus "Finished$T")"
                failed=1
            fi
            xdotool key Return
        else
            why+=" no Finished page;"
        fi
    fi
    await_exit 0 ""
    stop_sim
    cmp -s "$WORK/$name.image" "$SAMPLE" ||
        why+=" the device got $(image_size $name) bytes, not the $size of the sample;"
else
    why=" no simulated device"
fi
report $([ -z "$why" ] && echo 0 || echo 1) \
    "the window flashes the sample through COM3 byte-exact, driven by keys and clicks" "$why"

# --- 2. the stop question answered Go on; the device's "ERROR" ---------------
# The line paced as a real one: the piece that the device answers with ERROR
# takes half a second on the wire, so Esc, pressed in the pause before it,
# brings the question up while that answer is on its way.
name=error
why=""
if start_sim $name --error-after 3 --paced; then
    "$WINE" "$EXE" </dev/null >"$WORK/$name.out" 2>&1 &
    app_pid=$!
    if walk_to_flash quick; then
        wait_growth $name 1024 0 60 || why+=" the upload did not start;"
        # The title bar's close button: the question; Esc answers Go on.
        read -r cx cy <<<"$(inspect close "Flashing Bios$T" | awk '$1 == "close" { print $2, $3 }')"
        if [ -n "${cx:-}" ]; then
            xdotool mousemove "$cx" "$cy" click 1
            if stop_question_up "the close button"; then
                shot 8a-stop-question
                focus_window velkor-flash
                xdotool key Escape
                # Gone, and the upload goes on.
                deadline=$((SECONDS + 10))
                while box_says question "$STOP_QUESTION" 0 && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
                box_says question "$STOP_QUESTION" 0 && why+=" Esc left the question up;"
            fi
        else
            why+=" no close button found ($(inspect close "Flashing Bios$T"));"
        fi
        # Esc in the pause after the second piece: the question comes with
        # the third piece on the wire, whose answer is ERROR.
        wait_growth $name 2048 0 30 || why+=" the upload did not go on after Go on;"
        focus_window "Flashing Bios$T"
        xdotool key Escape
        if stop_question_up "Esc"; then
            # Enter presses the default, Go on.
            xdotool key Return
        fi
        deadline=$((SECONDS + 60))
        until control "Flashing Bios$T" $RESULT | grep -q "Device error" || [ $SECONDS -ge $deadline ]; do
            sleep 0.5
        done
        control "Flashing Bios$T" $RESULT | grep -q "Device error" ||
            why+=" after Go on the banner says '$(control "Flashing Bios$T" $RESULT | cut -d' ' -f10-)' (the ERROR sent while the question was up was not heard);"
        shot 8-flash-error
        save_log_after_error
        wait_title "Flashing Bios$T" 10
        focus_window "Flashing Bios$T"
        xdotool key Escape
    else
        why+=" the walk to the flash page stopped;"
    fi
    await_exit 4 " after the device's ERROR, not 4"
    stop_sim
    got=$(image_size $name)
    [ "$got" -eq 3072 ] || why+=" the device got $got bytes, not the 3 pieces up to the ERROR;"
else
    why=" no simulated device"
fi
report $([ -z "$why" ] && echo 0 || echo 1) \
    "the window ends on \"Device error\" with status 4 at the device's ERROR, heard after Go on" "$why"

# --- 3. Cancel during the upload, "Stop the upload" --------------------------
name=cancel
why=""
if start_sim $name --baud 38400; then
    "$WINE" "$EXE" </dev/null >"$WORK/$name.out" 2>&1 &
    app_pid=$!
    if walk_to_flash 38400; then
        # The device talks at 38400 only: that it answers at all shows the
        # arrow key chose that speed.
        deadline=$((SECONDS + 60))
        until [ "$(image_size $name)" -ge 3072 ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
        [ "$(image_size $name)" -ge 3072 ] ||
            why+=" no upload at 38400 baud, the speed the arrow key chose ($(image_size $name) bytes);"
        # The first help this run opens: the flash page's, a long text.
        click "Flashing Bios$T" $HELP
        if wait_title "Flashing Bios - Help" 10; then
            help_at_top "the first topic opened"
            xdotool key Escape
            wait_title "Flashing Bios$T" 10
        else
            echo "FAILED: Help during the upload opens the flash page's help"
            failed=1
        fi
        before=$(image_size $name)
        click "Flashing Bios$T" $CANCEL || why+=" no Cancel button;"
        if stop_question_up "Cancel"; then
            click velkor-flash $STOP_UPLOAD || why+=" no \"Stop the upload\" button;"
            # Then a box says what the VELKOR is left with.
            if box_says ending "Stopped after"; then
                shot 9-stopped-box
                check_layout velkor-flash "box after the stop"
                left=$(control velkor-flash $BOX_TEXT | cut -d' ' -f10-)
                grep -q "incomplete" <<<"$left" ||
                    why+=" the box after the stop says '$left';"
                focus_window velkor-flash
                xdotool key Return
            else
                why+=" no box saying what the VELKOR is left with ($(inspect top | tr '\n' ';'));"
            fi
        fi
    else
        why+=" the walk to the flash page stopped;"
        before=0
    fi
    await_exit 7 " after Stop the upload, not 7"
    stop_sim
    got=$(image_size $name)
    [ "$got" -le $((before + 1024)) ] ||
        why+=" $((got - before)) bytes went out after Cancel (more than one piece);"
    [ "$got" -lt "$size" ] || why+=" the whole image went out;"
else
    why=" no simulated device"
fi
report $([ -z "$why" ] && echo 0 || echo 1) \
    "Cancel and \"Stop the upload\" stop the upload within one piece, and say what the VELKOR is left with" "$why"

# The caller counts a run without this line as failed: a time limit or a
# crash ended it before every check had its say.
echo "finished: all checks ran"
exit $failed
