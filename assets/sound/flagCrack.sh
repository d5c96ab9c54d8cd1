#!/bin/bash
# A stick breaks: a short whip-like snap, a bright rising swish ending in a hard click.
. "$(dirname "$0")/lib.sh"

"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/swish.wav" synth 0.07 pinknoise gain -6 highpass 1500 fade p 0.06 0.07 0.01 gain -12
"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/snap.wav" synth 0.05 whitenoise gain -8 highpass 2500 fade l 0 0.05 0.05
"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/pop.wav" synth 0.06 sine 900-300 fade l 0 0.06 0.06 gain -6
"${SOX[@]}" -m "$WORK/snap.wav" "$WORK/pop.wav" "$WORK/hit.wav"
"${SOX[@]}" "$WORK/swish.wav" "$WORK/hit.wav" "$WORK/flag.wav" gain -n -2
encode "$WORK/flag.wav" 128
