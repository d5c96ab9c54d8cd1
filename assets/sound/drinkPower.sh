#!/bin/bash
# Fuel can picked up: three gulps, each a short bubbly tone falling in pitch over a soft noise swallow.
. "$(dirname "$0")/lib.sh"

gulp() {  # OUT FROM TO
    "${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/t.wav" synth 0.13 sine "$2-$3" fade q 0.01 0.13 0.08
    "${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/n.wav" synth 0.13 pinknoise lowpass 700 fade q 0.02 0.13 0.1 gain -16
    "${SOX[@]}" -m "$WORK/t.wav" "$WORK/n.wav" "$1" pad 0 0.09
}
gulp "$WORK/g1.wav" 520 240
gulp "$WORK/g2.wav" 480 220
gulp "$WORK/g3.wav" 560 250
"${SOX[@]}" "$WORK/g1.wav" "$WORK/g2.wav" "$WORK/g3.wav" "$WORK/drink.wav" lowpass 2000 gain -n -3
encode "$WORK/drink.wav" 128
