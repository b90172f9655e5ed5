#!/usr/bin/env bash
# The installer of the Windows build as a person runs it, under wine on a
# virtual X display, with clicks (xdotool) on its pages: "Install just for
# me", the folder (the user's own programs folder), the files, and the
# finish page's "Start velkor-flash" starting the installed program's
# window; then the entry in the list of installed apps (its size), the
# shortcuts, and the uninstaller run from that entry through its pages,
# which leaves nothing behind. Called by tools/test-windows.sh with WINE,
# WINESERVER, WORK (the stage's folder, its wine prefix), INSTALLER, INSPECT
# (wininspect.exe) and SHOTS (where the screenshots go); the display and
# wine's virtual desktop are set up by the caller, HOME is the prefix's.
# Prints one "ok:" or "FAILED:" line per check; exits non-zero on a failure.
set -uo pipefail
: "${WINE:?}" "${WINESERVER:?}" "${WORK:?}" "${INSTALLER:?}" "${INSPECT:?}" "${SHOTS:?}"

failed=0
mkdir -p "$SHOTS"
report() {  # report OK NAME WHY
    if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAILED: $2: $3"; failed=1; fi
}
inspect() { timeout 20 "$WINE" "$INSPECT" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
shot() { import -window root "$SHOTS/$1.png" 2>/dev/null; }
# The title of the first window whose title matches the pattern $1.
# (NSIS's titles end in a space: the text is taken as it is.)
title_like() {
    inspect top | awk -v p="$1" '{ sub(/^top -?[0-9]+ -?[0-9]+ [0-9]+ [0-9]+ /, "") } $0 ~ p { print; exit }'
}
wait_like() {  # wait_like PATTERN [SECONDS]: prints the title once it is up
    local deadline=$((SECONDS + ${2:-60})) t
    until t=$(title_like "$1") && [ -n "$t" ]; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.3
    done
    echo "$t"
}
# The line of the visible control $2 of window $1 whose text is $3.
control_text() { inspect dump "$1" | awk -v id="$2" -v t="$3" '$1 == "ctl" && $2 == id && $4 == 1 && index($0, t)' | head -n 1; }
wait_control() {  # wait_control TITLE ID TEXT [SECONDS]
    local deadline=$((SECONDS + ${4:-60}))
    until [ -n "$(control_text "$1" "$2" "$3")" ]; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.3
    done
}
click_line() {  # click_line "ctl ..." : the middle of that control
    local x y w h
    read -r x y w h <<<"$(awk '{ print $6, $7, $8, $9 }' <<<"$1")"
    [ -n "${h:-}" ] && xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}
reg_value() {  # reg_value KEY NAME
    timeout 60 "$WINE" reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
        awk -v n="$2" '$1 == n { $1 = $2 = ""; sub(/^ +/, ""); print }'
}

# The wine server of the stage started before this display existed: start it
# again, so that the desktop opens here.
timeout 30 "$WINESERVER" -k 2>/dev/null
timeout 30 "$WINESERVER" -w 2>/dev/null
"$WINESERVER" -p >/dev/null 2>&1
timeout 120 "$WINE" cmd /c exit </dev/null >/dev/null 2>&1

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\velkor-flash'
programs="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/velkor-flash"
menu="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
desktop=$(readlink -f "$WINEPREFIX/drive_c/users/$(id -un)/Desktop")
NEXT=1

# --- the installer, page by page -----------------------------------------------
why=""
"$WINE" "$INSTALLER" </dev/null >"$WORK/installer.out" 2>&1 &
setup_pid=$!
if setup=$(wait_like '^velkor-flash .* Setup'); then
    # For whom: the user alone.
    if wait_control "$setup" 1202 "Install just for me" 30; then
        shot i1-installer-for-whom
        click_line "$(control_text "$setup" 1202 "Install just for me")"
        click_line "$(control_text "$setup" $NEXT "Next")"
    else
        why+=" no page to install for all users or for oneself;"
    fi
    # The folder: in the user's own programs, then Install.
    if wait_control "$setup" $NEXT "Install" 30; then
        shot i2-installer-folder
        folder=$(inspect dump "$setup" | awk '$1 == "ctl" && $3 == "Edit" && $4 == 1' | head -n 1 | cut -d' ' -f10-)
        grep -q 'AppData\\Local\\Programs\\velkor-flash' <<<"$folder" ||
            why+=" the folder offered for oneself is '$folder';"
        click_line "$(control_text "$setup" $NEXT "Install")"
    else
        why+=" no folder page;"
    fi
    # The finish page: "Start velkor-flash", ticked, and Finish.
    if wait_control "$setup" 1203 "Start velkor-flash" 60; then
        shot i3-installer-finish
        [ "$(inspect checked "$setup" 1203)" = "checked 1" ] || why+=" \"Start velkor-flash\" is not ticked;"
        click_line "$(control_text "$setup" $NEXT "Finish")"
    else
        why+=" no finish page with \"Start velkor-flash\" ($(inspect dump "$setup" | grep -c ctl) controls);"
    fi
else
    why+=" the installer's window never came;"
fi
wait "$setup_pid" 2>/dev/null
report $([ -z "$why" ] && echo 0 || echo 1) \
    "the installer asks for whom, offers the folder, and ends on a page that can start the program" "$why"

# --- the program, started from the finish page ----------------------------------
why=""
if wizard=$(wait_like '^VELKOR Flash Bios Wizard - velkor-flash$' 60); then
    shot i4-started-from-finish-page
    path=$(inspect path "$wizard")
    grep -q 'AppData\\Local\\Programs\\velkor-flash\\velkor-flash.exe$' <<<"$path" ||
        why+=" the window is of '$path', not the installed program;"
    read -r x y <<<"$(inspect top | grep -F " $wizard" | awk '{ print $2 + 40, $3 + 10 }')"
    xdotool mousemove "$x" "$y" click 1
    xdotool key Escape
    deadline=$((SECONDS + 30))
    while [ -n "$(title_like '^VELKOR Flash Bios Wizard - velkor-flash$')" ] && [ $SECONDS -lt $deadline ]; do
        sleep 0.3
    done
    [ -z "$(title_like '^VELKOR Flash Bios Wizard - velkor-flash$')" ] || why+=" Esc did not close it;"
else
    why+=" no wizard's window after Finish ($(inspect top | tr '\n' ';'));"
fi
report $([ -z "$why" ] && echo 0 || echo 1) \
    "\"Start velkor-flash\" on the finish page starts the installed program's window" "$why"

# --- what the install made ------------------------------------------------------
installed=$(find "$programs" -type f -printf '%P\n' 2>/dev/null | sort | tr '\n' ' ')
total=$(find "$programs" -type f -printf '%s\n' 2>/dev/null | awk '{ t += $1 } END { print t + 0 }')
size=$(reg_value "$key" EstimatedSize)
why=""
[ "$installed" = "README.txt Uninstall.exe velkor-flash.com velkor-flash.exe " ] ||
    why+=" the folder holds '$installed';"
[ -n "$size" ] && [ $((size)) -ge $((total / 1024)) ] && [ $((size)) -le $((total / 1024 + 4)) ] ||
    why+=" the entry's size is '${size:-none}' KiB for $total bytes;"
[ -f "$menu/VELKOR Flash Bios Wizard.lnk" ] || why+=" no Start-menu shortcut;"
[ -f "$desktop/VELKOR Flash Bios Wizard.lnk" ] || why+=" no desktop shortcut;"
report $([ -z "$why" ] && echo 0 || echo 1) \
    "installed for oneself: the programs in the user's folder, the user's entry with its size, the user's shortcuts" "$why"

# --- the uninstaller, from the entry, page by page --------------------------------
why=""
command=$(reg_value "$key" UninstallString)
program=${command#\"}
program=${program%%\"*}
# shellcheck disable=SC2086  # the options, as the entry gives them
"$WINE" "$program" ${command#*\" } </dev/null >"$WORK/uninstaller.out" 2>&1 &
if removal=$(wait_like '^velkor-flash .* Uninstall' 60); then
    if wait_control "$removal" $NEXT "Uninstall" 30; then
        shot i5-uninstaller
        click_line "$(control_text "$removal" $NEXT "Uninstall")"
    else
        why+=" no Uninstall button;"
    fi
    if wait_control "$removal" $NEXT "Close" 60; then
        click_line "$(control_text "$removal" $NEXT "Close")"
    else
        why+=" the uninstaller never finished;"
    fi
else
    why+=" the uninstaller's window never came (entry: '$command');"
fi
# Its copy of itself ends a moment later.
deadline=$((SECONDS + 60))
while :; do
    left=$(find -L "$WINEPREFIX/drive_c/users" "$desktop" -iname '*velkor*' 2>/dev/null)
    timeout 60 "$WINE" reg query "$key" </dev/null >/dev/null 2>&1 && left+=" the entry"
    [ -z "$left" ] || [ $SECONDS -ge $deadline ] && break
    sleep 0.5
done
[ -z "$left" ] || why+=" left: $left;"
report $([ -z "$why" ] && echo 0 || echo 1) "the uninstaller run from the entry leaves nothing" "$why"

# The caller counts a run without this line as failed: a time limit or a
# crash ended it before every check had its say.
echo "finished: all checks ran"
exit $failed
