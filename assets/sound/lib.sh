# Helpers shared by the sound recipes (bash). A recipe takes the output .mp3 path as its only argument,
# synthesises WAV files with sox in a scratch directory and encodes the result with lame. lame writes the
# gapless tag, so a decoded loop keeps its exact length and loops without a gap.
set -euo pipefail

RATE=44100
# -R: repeatable noise and no random seed, -D: no dither; both keep builds reproducible.
SOX=(sox -R -D -q)
OUT=${1:?usage: recipe.sh OUTPUT.mp3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# encode WAV [BITRATE]: writes $OUT atomically.
encode() {
    lame --quiet --noreplaygain -b "${2:-128}" "$1" "$OUT.tmp"
    mv "$OUT.tmp" "$OUT"
}

# semi NOTE: semitones from A4 (440 Hz) of a note name such as C4, F#3, Bb5.
semi() {
    local name=$1 idx
    case ${name:0:1} in
        C) idx=0 ;; D) idx=2 ;; E) idx=4 ;; F) idx=5 ;; G) idx=7 ;; A) idx=9 ;; B) idx=11 ;;
        *) echo "bad note $name" >&2; return 1 ;;
    esac
    local rest=${name:1}
    case $rest in
        \#*) idx=$((idx + 1)); rest=${rest:1} ;;
        b*) idx=$((idx - 1)); rest=${rest:1} ;;
    esac
    echo $(((rest - 4) * 12 + idx - 9))
}

# secs MICROSECONDS: the value as a decimal number of seconds.
secs() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }

# tick_us BPM: length of a sixteenth note in microseconds.
tick_us() { echo $((15000000 / $1)); }

# line OUT BPM TYPE GAIN TOKEN...: a monophonic line in one sox run. A token is NOTE:TICKS (sixteenths)
# or -:TICKS for a rest. Every note gets an attack ($ATTACK seconds, default 6 ms) and a release that ends
# inside its own length, so notes never click against each other.
line() {
    local out=$1 bpm=$2 type=$3 gain=$4
    shift 4
    local tick args=() tok n t us rel attack=${ATTACK:-0.006}
    tick=$(tick_us "$bpm")
    for tok in "$@"; do
        n=${tok%%:*}
        t=${tok#*:}
        us=$((t * tick))
        ((${#args[@]})) && args+=(:)
        if [[ $n == - ]]; then
            args+=(synth "$(secs $us)" sine 440 vol 0)
        else
            rel=$((us * 7 / 10))
            ((rel > 450000)) && rel=450000
            args+=(synth "$(secs $us)" "$type" "%$(semi "$n")" fade q "$attack" "$(secs $us)" "$(secs $rel)" vol "$gain")
        fi
    done
    "${SOX[@]}" -n -r $RATE -c 1 -b 16 "$out" "${args[@]}"
}

# pattern OUT STEPFILE-MAP PATTERN: concatenates one-step WAV files, one per character of PATTERN;
# '.' is a silent step. MAP is a list "c=file.wav ..." naming the file of each other character.
pattern() {
    local out=$1 map=$2 pat=$3 files=() i c entry
    for ((i = 0; i < ${#pat}; i++)); do
        c=${pat:i:1}
        for entry in $map; do
            if [[ ${entry%%=*} == "$c" ]]; then files+=("${entry#*=}"); continue 2; fi
        done
        files+=("$WORK/rest.wav")
    done
    "${SOX[@]}" "${files[@]}" "$out"
}

# step_file OUT STEP_SECONDS SOX-SYNTH-ARGS...: one hit, padded or cut to exactly one step.
step_file() {
    local out=$1 step=$2
    shift 2
    "${SOX[@]}" -n -r $RATE -c 1 -b 16 "$out" "$@" pad 0 "$step" trim 0 "$step"
}

# rest_file STEP_SECONDS: the silent step used by pattern.
rest_file() { "${SOX[@]}" -n -r $RATE -c 1 -b 16 "$WORK/rest.wav" trim 0 "$1"; }
