#!/bin/bash
# Run won: a quick rising major arpeggio that lands on a bright held chord.
. "$(dirname "$0")/lib.sh"

line "$WORK/lead.wav" 150 square 0.35 C5:2 E5:2 G5:2 C6:10
line "$WORK/third.wav" 150 triangle 0.5 -:6 E5:10
line "$WORK/fifth.wav" 150 triangle 0.5 -:6 G5:10
line "$WORK/bass.wav" 150 triangle 0.7 C4:2 E4:2 G4:2 C3:10
"${SOX[@]}" -m "$WORK/lead.wav" "$WORK/third.wav" "$WORK/fifth.wav" "$WORK/bass.wav" "$WORK/win.wav" \
    lowpass 5000 reverb 25 pad 0 0.3 gain -n -3
encode "$WORK/win.wav" 128
