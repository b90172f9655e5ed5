#!/usr/bin/env bash
# Installs a build into a staging folder, validates the desktop file, builds
# the .deb with CPack, checks its file list and runs lintian on it (errors
# fail; warnings are shown).
set -euo pipefail
build=${1:-build/release}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/velkor-flash usr/bin/velkor-tnc-sim usr/share/applications/velkor-flash.desktop \
         usr/share/man/man1/velkor-flash.1 usr/share/icons/hicolor/48x48/apps/velkor-flash.png \
         usr/share/icons/hicolor/scalable/apps/velkor-flash.svg usr/share/velkor-flash/bitmap-129.png; do
    [ -e "$stage/$f" ] || { echo "missing after install: /$f" >&2; exit 1; }
done
desktop-file-validate "$stage/usr/share/applications/velkor-flash.desktop"
"$stage/usr/bin/velkor-flash" --version >/dev/null

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/velkor-flash_*.deb | head -n 1)
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/velkor-flash ./usr/bin/velkor-tnc-sim ./usr/share/applications/velkor-flash.desktop \
         ./usr/share/man/man1/velkor-flash.1.gz ./usr/share/doc/velkor-flash/copyright \
         ./usr/share/doc/velkor-flash/changelog.gz; do
    grep -q " $f\$" <<<"$listing" || { echo "missing in $deb: $f" >&2; exit 1; }
done
# A here-string, not a pipe: grep -q leaving early would be a failure under pipefail.
grep -q "Package: velkor-flash" <<<"$(dpkg-deb -I "$deb")"
# No developer hook reaches the shipped program: nothing in it reads the
# screenshot or start-up probe variables.
unpacked="$stage/deb"
dpkg-deb -x "$deb" "$unpacked"
if strings "$unpacked/usr/bin/velkor-flash" | grep -E "VELKOR_FLASH_(SCREENSHOT|STARTUP_PROBE)"; then
    echo "the packaged velkor-flash names a developer tool's variable" >&2
    exit 1
fi
# Root gets a note that lintian would rather not run as root; CI is root.
lintian --no-cfg --fail-on error "$deb" 2> >(grep -v "running with root privileges" >&2)
echo "package ok: $(basename "$deb")"
