#!/bin/bash
# Run lost: a slow, falling four-note phrase in a soft brass-like voice, the last note wobbling away.
. "$(dirname "$0")/lib.sh"

line "$WORK/lead.wav" 120 square 0.5 G4:3 F#4:3 F4:3 E4:10
line "$WORK/low.wav" 120 triangle 0.6 G3:3 F#3:3 F3:3 E3:10
"${SOX[@]}" -m "$WORK/lead.wav" "$WORK/low.wav" "$WORK/mix.wav"
# Wobble only the long last note.
"${SOX[@]}" "$WORK/mix.wav" "$WORK/head.wav" trim 0 "$(secs $((9 * $(tick_us 120))))"
"${SOX[@]}" "$WORK/mix.wav" "$WORK/tail.wav" trim "$(secs $((9 * $(tick_us 120))))" tremolo 6 45
"${SOX[@]}" "$WORK/head.wav" "$WORK/tail.wav" "$WORK/fail.wav" lowpass 2200 reverb 20 pad 0 0.3 gain -n -3
encode "$WORK/fail.wav" 128
