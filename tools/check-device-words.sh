#!/usr/bin/env bash
# Checks that the platform layer says nothing about the device or the flash
# (README, "Layers"): what the VELKOR is, jumper J12 and how a flash went are
# the system's words, shown by a front end but never written by one. Looks at
# the string literals of platform/ for the words VELKOR, J12, jumper and
# flash; the program's own name (velkor-flash) and its environment variables
# (VELKOR_FLASH_...) are no device words. Comments may name the pages they
# serve. Prints every hit and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

hits=$(find platform -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
    xargs -0 perl -ne '
        next if m{^\s*(//|\*|/\*)};   # a comment line
        # String literals up to a comment after the code; a quote in a
        # character literal is no string.
        (my $code = $_) =~ s/\x27(?:[^\x27\\]|\\.)\x27/\x27\x27/g;
        while ($code =~ m{"((?:[^"\\]|\\.)*)"|(//.*$)}g) {
            last if defined $2;
            my $s = $1;
            $s =~ s/velkor-flash//gi;
            $s =~ s/VELKOR_FLASH_\w*//g;
            if ($s =~ /\b(velkor|j12|jumper|flash)\b/i) {
                print "$ARGV:$.: \"$1\" in a string: the system says this, not platform/\n";
            }
        }
        close ARGV if eof;
    ' || true)

if [ -n "$hits" ]; then
    echo "$hits" >&2
    echo "check-device-words: $(wc -l <<<"$hits") string(s) in platform/ speak of the device or the flash" >&2
    exit 1
fi
echo "device words ok"
