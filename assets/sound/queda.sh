#!/bin/bash
# The car lands after air time: a heavy low thud with a short rattle of the suspension.
. "$(dirname "$0")/lib.sh"

"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/boom.wav" synth 0.35 sine 85-38 fade l 0.003 0.35 0.33
"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/thump.wav" synth 0.12 brownnoise lowpass 500 fade l 0 0.12 0.12 gain -2
"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/rattle.wav" synth 0.15 whitenoise bandpass 1800 2q tremolo 30 100 \
    fade l 0 0.15 0.15 gain -18
"${SOX[@]}" -m "$WORK/boom.wav" "$WORK/thump.wav" "$WORK/rattle.wav" "$WORK/thud.wav" gain -n -1
encode "$WORK/thud.wav" 128
