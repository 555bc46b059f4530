#!/bin/sh
# Rendering a set of songs to WAV files beside openmpt123, kind by kind: nearest, linear, cubic and
# the 8-tap windowed sinc against openmpt123 --filter 1, 2, 4 and 8 (our polyphase kind, also 8
# taps, can be given as polyphase:8). Like is compared with like: both sides render 16-bit stereo
# at 44100 Hz, only the first subsong (openmpt123 --subsong 0; kavo-render plays the song from its
# first order) and the same length of each song: the shorter of the two sides' lengths of that
# subsong, found once before timing (kavo-render --seconds, openmpt123 --end-time). Our side stops
# at the first mix buffer that reaches the length, so it may render up to one buffer (16,384 frames,
# 0.37 s) more than the peer; the audio seconds each side wrote are printed with the figures. Songs
# that one side does not read are left out of both.
#
# One process per song; the two sides take turns RUNS times and the CPU seconds (user + system,
# whole processes, from GNU time) of each turn are summed over the set. Prints per kind the median
# CPU seconds of both sides and their ratio (ours / peer): at or below 1.0 means no slower than
# the peer. Also prints the peak memory of the largest single render of each side.
#
#   bench/render-compare.sh [--under S|--over S] KAVO_RENDER [SONG_DIR] [RUNS] [KINDS]
#   bench/render-compare.sh [--under S|--over S] --list KAVO_RENDER [SONG_DIR] > SET
#                                                                    the set with each song's length
#   bench/render-compare.sh --side ours|peer KIND SET [KAVO_RENDER] one side over a set, untimed
#
# --under S keeps only the songs shorter than S seconds, --over S only the others: everyday short
# songs weigh a process's start-up, loading and set-up far more than long ones do, so the two sets
# are measured apart (--under 180 and --over 180 split the corpus' songs at three minutes).
# The last two let an outside timer run each side as one command (KIND is our kind name for ours,
# openmpt123's --filter value for the peer). KAVO_RENDER: the built bench/kavo-render (a release
# build is what to measure). SONG_DIR defaults to the corpus' tracker-songs folder, RUNS to 5,
# KINDS to "nearest:1 linear:2 cubic:4 sinc8:8". Outputs go to a scratch folder in memory
# (/dev/shm when there is one), so that the disk does not take part. Needs openmpt123 and GNU time
# (/usr/bin/time).
set -eu

Rate=44100

# The length bound of the set: keep songs below it (under) or at or above it (over).
bound=
bound_side=
case "${1:-}" in
  --under | --over)
    bound_side=${1#--}
    bound=${2:?usage: render-compare.sh --under|--over SECONDS ...}
    shift 2
    ;;
esac

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm

need_peer() { command -v openmpt123 >/dev/null || { echo "render-compare: openmpt123 is missing" >&2; exit 2; }; }

# The audio seconds of a 16-bit stereo WAV file at Rate (its data after the 44-byte header).
wav_seconds() { [ -f "$1" ] && awk -v n="$(wc -c <"$1")" -v r="$Rate" 'BEGIN { printf "%.3f\n", (n > 44) ? (n - 44) / 4 / r : 0 }' || echo 0; }

# Runs a command, timed into the file $times (user, system, peak KB) when that is set.
run() { if [ -n "${times:-}" ]; then /usr/bin/time -a -o "$times" -f "%U %S %M" "$@"; else "$@"; fi; }

# One render of one song: ours KIND or peer FILTER, SECONDS, SONG, OUT.
render() {
  if [ "$1" = ours ]; then
    run "$tool" "$4" "$5" --rate "$Rate" --bits 16 --interpolation "$2" --seconds "$3" >/dev/null 2>&1 || true
  else
    run openmpt123 --batch --quiet --no-float --samplerate "$Rate" --channels 2 --subsong 0 --end-time "$3" \
      --filter "$2" --force -o "$5" "$4" >/dev/null 2>&1 || true
  fi
}

# The set: "SECONDS<TAB>SONG" per song that both sides read, SECONDS the shorter first subsong.
list_set() {
  scratch=$(mktemp -d "$base/render-compare.XXXXXX")
  for song in "$songs"/*; do
    [ -f "$song" ] || continue
    ours=$("$tool" "$song" "$scratch/probe.wav" --rate "$Rate" --interpolation nearest 2>&1 >/dev/null |
      sed -n 's/.*: \([0-9.]*\) s at .*/\1/p' | tail -1) || true
    peer=$(openmpt123 --info --subsong 0 "$song" 2>/dev/null |
      sed -n 's/^Duration\.*: *\([0-9]*\):\([0-9.]*\).*/\1 \2/p' | awk '{ printf "%.3f\n", $1 * 60 + $2 }') || true
    if [ -z "$ours" ] || [ -z "$peer" ]; then
      echo "render-compare: left out (ours ${ours:-unread}, peer ${peer:-unread}): $song" >&2
      continue
    fi
    seconds=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.3f", (a < b) ? a : b }')
    if [ -n "$bound" ] && ! awk -v s="$seconds" -v b="$bound" -v side="$bound_side" \
      'BEGIN { exit !((side == "under") ? s < b : s >= b) }'; then
      continue
    fi
    printf '%s\t%s\n' "$seconds" "$song"
  done
  rm -rf "$scratch"
}

# One side over a set, each song rendered to the same scratch file (wiped at the end).
run_side() {
  scratch=$(mktemp -d "$base/render-compare.XXXXXX")
  while IFS="$(printf '\t')" read -r seconds song; do
    render "$1" "$2" "$seconds" "$song" "$scratch/out.wav"
  done <"$3"
  rm -rf "$scratch"
}

if [ "${1:-}" = --list ]; then
  tool=${2:?usage: render-compare.sh --list KAVO_RENDER [SONG_DIR]}
  songs=${3:-${KAVO_CORPUS_DIR:-$(dirname "$0")/../../shared/corpus}/tracker-songs}
  need_peer
  list_set
  exit 0
fi
if [ "${1:-}" = --side ]; then
  side=${2:?usage: render-compare.sh --side ours|peer KIND SET [KAVO_RENDER]}
  kind=${3:?usage: render-compare.sh --side ours|peer KIND SET [KAVO_RENDER]}
  set_file=${4:?usage: render-compare.sh --side ours|peer KIND SET [KAVO_RENDER]}
  tool=${5:-}
  [ "$side" = peer ] && need_peer
  run_side "$side" "$kind" "$set_file"
  exit 0
fi

tool=${1:?usage: render-compare.sh KAVO_RENDER [SONG_DIR] [RUNS] [KINDS]}
songs=${2:-${KAVO_CORPUS_DIR:-$(dirname "$0")/../../shared/corpus}/tracker-songs}
runs=${3:-5}
kinds=${4:-"nearest:1 linear:2 cubic:4 sinc8:8"}
need_peer
[ -x /usr/bin/time ] || { echo "render-compare: GNU time (/usr/bin/time) is missing" >&2; exit 2; }
[ -d "$songs" ] || { echo "render-compare: no song folder $songs" >&2; exit 2; }

work=$(mktemp -d "$base/render-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
list_set >"$work/set"
echo "rate $Rate Hz, 16-bit stereo, first subsong, $(wc -l <"$work/set") songs," \
  "$(awk -F '\t' '{ s += $1 } END { printf "%.1f", s }' "$work/set") s of audio a side (each song's shorter length)"

# One timed side over the whole set: prints "CPU_SECONDS PEAK_KB AUDIO_SECONDS".
side() {
  times=$work/times
  : >"$times"
  audio=0
  while IFS="$(printf '\t')" read -r seconds song; do
    : >"$work/out.wav"
    render "$1" "$2" "$seconds" "$song" "$work/out.wav"
    audio=$(awk -v a="$audio" -v b="$(wav_seconds "$work/out.wav")" 'BEGIN { printf "%.3f", a + b }')
  done <"$work/set"
  # Lines that GNU time adds for a failed command ("Command exited with ...") are skipped.
  awk -v audio="$audio" '$1 ~ /^[0-9.]+$/ { cpu += $1 + $2; if ($3 > peak) peak = $3 } END { printf "%.3f %d %s\n", cpu, peak, audio }' \
    "$times"
  times=
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-10s %6s %10s %10s %8s %10s %10s %9s %9s\n' kind filter "ours s" "peer s" ratio "ours KB" "peer KB" \
  "ours au s" "peer au s"
for pair in $kinds; do
  kind=${pair%%:*}
  filter=${pair#*:}
  : >"$work/ours" && : >"$work/peer" && : >"$work/ratios"
  turn=0
  while [ "$turn" -lt "$runs" ]; do
    side ours "$kind" >"$work/one-ours"
    side peer "$filter" >"$work/one-peer"
    cat "$work/one-ours" >>"$work/ours"
    cat "$work/one-peer" >>"$work/peer"
    # The ratio of each pair of turns: a machine whose speed drifts moves both sides of a pair.
    paste "$work/one-ours" "$work/one-peer" | awk '{ printf "%.4f\n", ($4 > 0) ? $1 / $4 : 0 }' >>"$work/ratios"
    turn=$((turn + 1))
  done
  printf '%-10s %6s %10s %10s %8s %10s %10s %9s %9s\n' "$kind" "$filter" "$(cut -d' ' -f1 "$work/ours" | median)" \
    "$(cut -d' ' -f1 "$work/peer" | median)" "$(median <"$work/ratios")" \
    "$(cut -d' ' -f2 "$work/ours" | sort -n | tail -1)" "$(cut -d' ' -f2 "$work/peer" | sort -n | tail -1)" \
    "$(cut -d' ' -f3 "$work/ours" | tail -1)" "$(cut -d' ' -f3 "$work/peer" | tail -1)"
done
