#!/bin/sh
# Rendering a set of songs to WAV files beside openmpt123, kind by kind: nearest, linear, cubic and
# the 8-tap polyphase filter against openmpt123 --filter 1, 2, 4 and 8. Each side renders every
# song once, one process per song, 16-bit stereo at 44100 Hz; the two sides take turns RUNS times
# and the CPU seconds (user + system, whole processes, from GNU time) of each turn are summed over
# the set. Prints per kind the median CPU seconds of both sides and their ratio (ours / peer):
# at or below 1.0 means no slower than the peer. Also prints the peak memory of the largest
# single render of each side.
#
#   bench/render-compare.sh KAVO_RENDER [SONG_DIR] [RUNS] [KINDS]
#
# KAVO_RENDER: the built bench/kavo-render (a release build is what to measure). SONG_DIR defaults
# to the corpus' tracker-songs folder, RUNS to 5, KINDS to "nearest:1 linear:2 cubic:4
# polyphase:8". Outputs go to a scratch folder in memory (/dev/shm when there is one), so that
# the disk does not take part. Needs openmpt123 and GNU time (/usr/bin/time).
set -eu

tool=${1:?usage: render-compare.sh KAVO_RENDER [SONG_DIR] [RUNS] [KINDS]}
songs=${2:-${KAVO_CORPUS_DIR:-$(dirname "$0")/../../shared/corpus}/tracker-songs}
runs=${3:-5}
kinds=${4:-"nearest:1 linear:2 cubic:4 polyphase:8"}
command -v openmpt123 >/dev/null || { echo "render-compare: openmpt123 is missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "render-compare: GNU time (/usr/bin/time) is missing" >&2; exit 2; }
[ -d "$songs" ] || { echo "render-compare: no song folder $songs" >&2; exit 2; }

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/render-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# One side over the whole set: prints "CPU_SECONDS PEAK_KB".
side() {
  : >"$work/times"
  for song in "$songs"/*; do
    [ -f "$song" ] || continue
    if [ "$1" = ours ]; then
      /usr/bin/time -a -o "$work/times" -f "%U %S %M" "$tool" "$song" "$work/ours.wav" --interpolation "$2" \
        >/dev/null 2>&1 || true
    else
      /usr/bin/time -a -o "$work/times" -f "%U %S %M" openmpt123 --batch --quiet --no-float --filter "$2" --force \
        -o "$work/peer.wav" "$song" >/dev/null 2>&1 || true
    fi
  done
  # Lines that GNU time adds for a failed command ("Command exited with ...") are skipped.
  awk '$1 ~ /^[0-9.]+$/ { cpu += $1 + $2; if ($3 > peak) peak = $3 } END { printf "%.3f %d\n", cpu, peak }' \
    "$work/times"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-10s %6s %10s %10s %8s %10s %10s\n' kind filter "ours s" "peer s" ratio "ours KB" "peer KB"
for pair in $kinds; do
  kind=${pair%%:*}
  filter=${pair#*:}
  : >"$work/ours" && : >"$work/peer" && : >"$work/ratios"
  run=0
  while [ "$run" -lt "$runs" ]; do
    side ours "$kind" >"$work/one-ours"
    side peer "$filter" >"$work/one-peer"
    cat "$work/one-ours" >>"$work/ours"
    cat "$work/one-peer" >>"$work/peer"
    # The ratio of each pair of turns: a machine whose speed drifts moves both sides of a pair.
    paste "$work/one-ours" "$work/one-peer" | awk '{ printf "%.4f\n", ($3 > 0) ? $1 / $3 : 0 }' >>"$work/ratios"
    run=$((run + 1))
  done
  printf '%-10s %6s %10s %10s %8s %10s %10s\n' "$kind" "$filter" "$(cut -d' ' -f1 "$work/ours" | median)" \
    "$(cut -d' ' -f1 "$work/peer" | median)" "$(median <"$work/ratios")" \
    "$(cut -d' ' -f2 "$work/ours" | sort -n | tail -1)" "$(cut -d' ' -f2 "$work/peer" | sort -n | tail -1)"
done
