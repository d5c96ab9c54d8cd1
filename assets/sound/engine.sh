#!/bin/bash
# Engine loop: a one-second low rumble that loops seamlessly and still sounds like an engine when its
# playback rate sweeps from 0.1 (slow chugging) to 2.0 (revving buzz).
# Every part repeats a whole number of times per second (25 Hz firing and its harmonics, a 5 Hz
# unevenness, noise that repeats every second), so three seconds are periodic; the loop is one second of
# the settled middle, cut at an upward zero crossing so that the loop points meet without a click.
. "$(dirname "$0")/lib.sh"

# Harmonics of the 25 Hz firing rate, stronger on the 50 Hz family.
"${SOX[@]}" -n -r $RATE -c 10 -b 16 "$WORK/h.wav" synth 3 \
    sine 25 sine 50 sine 75 sine 100 sine 125 sine 150 sine 200 sine 250 sine 300 sine 400
"${SOX[@]}" "$WORK/h.wav" "$WORK/tone.wav" \
    remix 1v0.09,2v0.22,3v0.08,4v0.18,5v0.06,6v0.11,7v0.08,8v0.04,9v0.03,10v0.015
# Combustion texture: one second of brown noise, repeated, kept to the low band, pulsed at the firing rate.
"${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/n1.wav" synth 1 brownnoise
"${SOX[@]}" "$WORK/n1.wav" "$WORK/noise.wav" repeat 2 lowpass 400 highpass 40 tremolo 25 90 gain -n -14
"${SOX[@]}" -m "$WORK/tone.wav" "$WORK/noise.wav" "$WORK/mix.wav" \
    gain -3 tremolo 5 25 overdrive 6 gain -4 lowpass 2400 gain -n -2

# First upward zero crossing after the first second.
start=$("${SOX[@]}" "$WORK/mix.wav" -t dat - | awk -v from=$RATE '
    /^;/ { next }
    { i++; v = $2 }
    !found && i > from && prev < 0 && v >= 0 { print i - 1; found = 1 }
    { prev = v }')
"${SOX[@]}" "$WORK/mix.wav" "$WORK/loop.wav" trim "${start}s" "${RATE}s"
encode "$WORK/loop.wav" 128
