#!/bin/bash
# Menu music: a calm 84 bpm loop of twelve bars (about 34 s) over C - Am - F - G: soft triangle pads,
# a plucked arpeggio, a round sine bass and a gentle tune in the second half. Reverb runs over two copies
# and the second is kept, so the reverb tail of the end flows into the start and the loop is seamless.
. "$(dirname "$0")/lib.sh"

BPM=84
# Chord tones per bar: root third fifth (pad octave), bass root, bass fifth.
chords=("C4 E4 G4 C3 G2" "A3 C4 E4 A2 E2" "F3 A3 C4 F2 C3" "G3 B3 D4 G2 D3")

oct() { echo "${1%[0-9]}$((${1: -1} + $2))"; }  # NOTE SHIFT: the note moved by SHIFT octaves

pad1=() pad2=() pad3=() arp=() bass=()
for pass in 1 2 3; do
    for c in "${chords[@]}"; do
        read -r r t f br bf <<<"$c"
        pad1+=("$r:16") pad2+=("$t:16") pad3+=("$f:16")
        R=$(oct "$r" 1) T=$(oct "$t" 1) F=$(oct "$f" 1) R2=$(oct "$r" 2)
        arp+=("$R:2" "$F:2" "$T:2" "$F:2" "$R2:2" "$F:2" "$T:2" "$F:2")
        bass+=("$br:6" "$br:2" "$bf:8")
    done
done
# The tune enters with the second pass and lasts to the end.
tune=(-:64
    E5:4 G5:4 A5:6 G5:2  E5:4 C5:4 E5:8
    F5:4 A5:4 G5:4 F5:4  D5:8 -:8
    E5:4 G5:4 A5:6 C6:2  B5:4 A5:4 E5:8
    F5:4 E5:4 D5:4 C5:4  D5:12 -:4)

ATTACK=0.35 line "$WORK/pad1.wav" $BPM triangle 0.30 "${pad1[@]}"
ATTACK=0.35 line "$WORK/pad2.wav" $BPM triangle 0.26 "${pad2[@]}"
ATTACK=0.35 line "$WORK/pad3.wav" $BPM triangle 0.26 "${pad3[@]}"
line "$WORK/arp.wav" $BPM pluck 0.55 "${arp[@]}"
ATTACK=0.02 line "$WORK/bass.wav" $BPM sine 0.8 "${bass[@]}"
ATTACK=0.03 line "$WORK/tune.wav" $BPM sine 0.55 "${tune[@]}"

"${SOX[@]}" -m "$WORK/pad1.wav" "$WORK/pad2.wav" "$WORK/pad3.wav" "$WORK/arp.wav" "$WORK/bass.wav" \
    "$WORK/tune.wav" "$WORK/once.wav"
n=$(soxi -s "$WORK/once.wav")
"${SOX[@]}" "$WORK/once.wav" "$WORK/once.wav" "$WORK/twice.wav"
"${SOX[@]}" "$WORK/twice.wav" "$WORK/wet.wav" reverb 40 50 80
"${SOX[@]}" "$WORK/wet.wav" "$WORK/menu.wav" trim "${n}s" "${n}s" gain -n -3
encode "$WORK/menu.wav" 128
