#!/bin/bash
# Button or menu touch: a soft, short click with a little tonal body.
. "$(dirname "$0")/lib.sh"

"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/tick.wav" synth 0.012 whitenoise bandpass 3500 1q fade l 0 0.012 0.011
"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/body.wav" synth 0.05 sine 1400-900 fade l 0.001 0.05 0.048 gain -5
"${SOX[@]}" -m "$WORK/tick.wav" "$WORK/body.wav" "$WORK/click.wav" gain -n -3
encode "$WORK/click.wav" 128
