#!/bin/bash
# Race music: an upbeat 140 bpm loop of sixteen bars (about 27 s) over Am - F - C - G: kick, snare and
# hats, a pumping eighth-note bass, offbeat chord stabs and a square-wave lead in bars 5-8 and 13-16.
. "$(dirname "$0")/lib.sh"

BPM=140
tick=$(secs "$(tick_us $BPM)")
chords=("A2 A3 C5 E5" "F2 F3 A4 C5" "C3 C4 E4 G4" "G2 G3 B4 D5")  # bass root, bass octave, stab tones

# Drums: one-step hits laid out by patterns, one character per sixteenth.
rest_file "$tick"
step_file "$WORK/kick.wav" "$tick" synth 0.1 sine 150-45 fade l 0.001 0.1 0.09
step_file "$WORK/snare.wav" "$tick" synth 0.1 whitenoise gain -6 bandpass 2500 1.2q fade l 0 0.1 0.1
step_file "$WORK/snbody.wav" "$tick" synth 0.06 sine 200-160 fade l 0 0.06 0.06 gain -8
step_file "$WORK/hat.wav" "$tick" synth 0.03 whitenoise gain -6 highpass 8000 fade l 0 0.03 0.03 gain -10
step_file "$WORK/ohat.wav" "$tick" synth 0.1 whitenoise gain -6 highpass 7000 fade l 0 0.1 0.1 gain -12

kick="" snare="" hats=""
for bar in $(seq 1 16); do
    if ((bar % 4 == 0)); then   # a short fill at the end of each phrase
        kick+="k.......k.k.k..."
        snare+="....s.......s.ss"
        hats+="h.h.h.h.h.h.o..."
    else
        kick+="k.......k.k....."
        snare+="....s.......s..."
        hats+="h.h.h.h.h.h.h.o."
    fi
done
pattern "$WORK/kicks.wav" "k=$WORK/kick.wav" "$kick"
pattern "$WORK/snares.wav" "s=$WORK/snare.wav" "$snare"
pattern "$WORK/snbodies.wav" "s=$WORK/snbody.wav" "$snare"
pattern "$WORK/hats.wav" "h=$WORK/hat.wav o=$WORK/ohat.wav" "$hats"

# Bass, stabs and lead.
bass=() stab1=() stab2=()
for pass in 1 2 3 4; do
    for c in "${chords[@]}"; do
        read -r r o s1 s2 <<<"$c"
        bass+=("$r:2" "$r:2" "$o:2" "$r:2" "$r:2" "$o:2" "$r:2" "$o:2")
        stab1+=(-:2 "$s1:2" -:2 "$s1:2" -:2 "$s1:2" -:2 "$s1:2")
        stab2+=(-:2 "$s2:2" -:2 "$s2:2" -:2 "$s2:2" -:2 "$s2:2")
    done
done
phrase=(A4:2 C5:2 E5:4 D5:2 C5:2 A4:4
        F4:2 A4:2 C5:4 D5:2 C5:2 A4:4
        G4:2 C5:2 E5:4 G5:4 E5:4
        D5:2 B4:2 G4:4 B4:2 D5:2 G5:4)
lead=(-:64 "${phrase[@]}" -:64 "${phrase[@]:0:18}" A5:2 G5:2 E5:4 D5:2 B4:2 A4:4 -:4)

ATTACK=0.004 line "$WORK/bass.wav" $BPM square 0.45 "${bass[@]}"
"${SOX[@]}" "$WORK/bass.wav" "$WORK/bassf.wav" lowpass 700
line "$WORK/stab1.wav" $BPM pluck 0.5 "${stab1[@]}"
line "$WORK/stab2.wav" $BPM pluck 0.45 "${stab2[@]}"
line "$WORK/lead.wav" $BPM square 0.3 "${lead[@]}"
"${SOX[@]}" "$WORK/lead.wav" "$WORK/leadf.wav" lowpass 3500 echo 0.8 0.6 214 0.25

"${SOX[@]}" -m -v 0.45 "$WORK/kicks.wav" -v 0.35 "$WORK/snares.wav" -v 0.35 "$WORK/snbodies.wav" \
    -v 0.25 "$WORK/hats.wav" -v 0.4 "$WORK/bassf.wav" -v 0.22 "$WORK/stab1.wav" -v 0.22 "$WORK/stab2.wav" \
    -v 0.3 "$WORK/leadf.wav" "$WORK/mix.wav"
n=$((16 * 16 * $(tick_us $BPM) * RATE / 1000000))
"${SOX[@]}" "$WORK/mix.wav" "$WORK/race.wav" trim 0 "${n}s" gain -n -2
encode "$WORK/race.wav" 128
