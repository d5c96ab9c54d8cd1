#!/bin/bash
# Purchase done: a cheerful three-note bell arpeggio (G5 B5 D6) with a sparkle on top.
. "$(dirname "$0")/lib.sh"

bell() {  # OUT FREQ LENGTH DELAY
    "${SOX[@]}" -n -r $RATE -c 3 -b 16 "$WORK/p.wav" synth "$3" sine "$2" sine "$(($2 * 2))" sine "$(($2 * 4))"
    "${SOX[@]}" "$WORK/p.wav" "$1" remix 1v0.55,2v0.22,3v0.06 fade q 0.002 "$3" "$(awk "BEGIN{print $3 * 0.9}")" \
        pad "$4"
}
bell "$WORK/b1.wav" 784 0.5 0
bell "$WORK/b2.wav" 988 0.5 0.07
bell "$WORK/b3.wav" 1175 0.6 0.14
"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/sparkle.wav" synth 0.25 whitenoise gain -12 highpass 7000 \
    tremolo 24 80 fade q 0.05 0.25 0.2 pad 0.14 gain -14
"${SOX[@]}" -m "$WORK/b1.wav" "$WORK/b2.wav" "$WORK/b3.wav" "$WORK/sparkle.wav" "$WORK/buy.wav" gain -n -3
encode "$WORK/buy.wav" 128
