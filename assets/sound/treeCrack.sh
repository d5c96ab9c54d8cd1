#!/bin/bash
# A tree or icicle breaks: a sharp wooden crack, a few splinters and a low knock of the trunk.
. "$(dirname "$0")/lib.sh"

burst() {  # OUT LENGTH CENTRE_HZ GAIN_DB
    "${SOX[@]}" -n -r $RATE -c 1 -b 16 "$1" synth "$2" whitenoise sinc 300-"$3" fade l 0 "$2" "$2" gain "$4"
}
burst "$WORK/c1.wav" 0.09 5000 -1
burst "$WORK/c2.wav" 0.04 3500 -7
burst "$WORK/c3.wav" 0.06 4200 -5
burst "$WORK/c4.wav" 0.03 3000 -10
"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/knock.wav" synth 0.18 sine 180-90 fade l 0 0.18 0.17 gain -4
"${SOX[@]}" "$WORK/c2.wav" "$WORK/d2.wav" pad 0.07
"${SOX[@]}" "$WORK/c3.wav" "$WORK/d3.wav" pad 0.13
"${SOX[@]}" "$WORK/c4.wav" "$WORK/d4.wav" pad 0.22
"${SOX[@]}" -m "$WORK/c1.wav" "$WORK/knock.wav" "$WORK/d2.wav" "$WORK/d3.wav" "$WORK/d4.wav" "$WORK/crack.wav" \
    overdrive 10 gain -n -2
encode "$WORK/crack.wav" 128
