#!/bin/bash
# Coin picked up: a bright two-note chime (B5 then E6), bell-like partials with a quick decay.
. "$(dirname "$0")/lib.sh"

chime() {  # OUT FREQ LENGTH
    "${SOX[@]}" -n -r $RATE -c 3 -b 16 "$WORK/p.wav" synth "$3" sine "$2" sine "$(($2 * 2))" sine "$(($2 * 3))"
    "${SOX[@]}" "$WORK/p.wav" "$1" remix 1v0.6,2v0.25,3v0.08 fade q 0.002 "$3" "$(awk "BEGIN{print $3 * 0.9}")"
}
chime "$WORK/a.wav" 988 0.08
chime "$WORK/b.wav" 1319 0.42
"${SOX[@]}" "$WORK/a.wav" "$WORK/b.wav" "$WORK/coin.wav" gain -n -3
encode "$WORK/coin.wav" 128
