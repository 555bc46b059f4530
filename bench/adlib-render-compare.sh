#!/bin/sh
# Rendering the AdLib songs beside adplay with its Nuked OPL3 emulator (adplay -e nuked): both
# sides render 16-bit stereo at 44100 Hz, the same length of each song (SECONDS, or the shorter of
# the two when a song ends before), one process a song. The set: every file of SONG_DIR that both
# read (adplay writes sound, kavo-render loads it). adplay has no length option: its output goes
# through head, which stops it after the length (its process is timed, head's costs are tiny).
#
# The two sides take turns RUNS times; the CPU seconds (user + system, whole processes, from GNU
# time) of each turn are summed over the set. Prints per song the median CPU seconds of both sides
# and their ratio, then the set's: at or below 1.0 means no slower than the peer.
#
#   bench/adlib-render-compare.sh KAVO_RENDER [SONG_DIR] [SECONDS] [RUNS]
#
# KAVO_RENDER: the built bench/kavo-render (a release build is what to measure). SONG_DIR defaults
# to the corpus' adlib folder, SECONDS to 30, RUNS to 3. Needs adplay and GNU time (/usr/bin/time).
set -eu

Rate=44100
tool=${1:?usage: adlib-render-compare.sh KAVO_RENDER [SONG_DIR] [SECONDS] [RUNS]}
songs=${2:-${KAVO_CORPUS_DIR:-$(dirname "$0")/../../shared/corpus}/adlib}
seconds=${3:-30}
runs=${4:-3}
command -v adplay >/dev/null || { echo "adlib-render-compare: adplay is missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "adlib-render-compare: GNU time (/usr/bin/time) is missing" >&2; exit 2; }
[ -d "$songs" ] || { echo "adlib-render-compare: no song folder $songs" >&2; exit 2; }

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/adlib-render-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Seconds of the 16-bit stereo audio in a file or a byte count (less a 44-byte header).
audio_seconds() { awk -v n="$1" -v r="$Rate" 'BEGIN { printf "%.3f\n", (n > 44) ? (n - 44) / 4 / r : 0 }'; }

ours() { "$tool" "$1" "$work/ours.wav" --rate "$Rate" --bits 16 --seconds "$2" >/dev/null 2>&1 || true; }
peer() {
  adplay --quiet --once --emulator=nuked --stereo --16bit --freq="$Rate" --output=disk --device=- "$1" 2>/dev/null |
    head -c "$(awk -v s="$2" -v r="$Rate" 'BEGIN { printf "%d", 44 + s * r * 4 }')" >"$work/peer.wav"
}

# The set: "SECONDS<TAB>SONG" for each song both sides play.
: >"$work/set"
for song in "$songs"/*; do
  [ -f "$song" ] || continue
  peer "$song" "$seconds"
  theirs=$(audio_seconds "$(wc -c <"$work/peer.wav")")
  : >"$work/ours.wav"
  ours "$song" "$seconds"
  mine=$(audio_seconds "$(wc -c <"$work/ours.wav")")
  if awk -v a="$theirs" -v b="$mine" 'BEGIN { exit !(a > 0.5 && b > 0.5) }'; then
    printf '%s\t%s\n' "$(awk -v a="$theirs" -v b="$mine" 'BEGIN { printf "%.3f", (a < b) ? a : b }')" "$song" >>"$work/set"
  fi
done
echo "rate $Rate Hz, 16-bit stereo, $(wc -l <"$work/set") songs, up to $seconds s each," \
  "$(awk -F '\t' '{ s += $1 } END { printf "%.1f", s }' "$work/set") s of audio a side"

# The CPU seconds (user + system) of one command, appended to the file $1.
timed() { out=$1; shift; /usr/bin/time -a -o "$out" -f "%U %S" "$@"; }
cpu() { awk '$1 ~ /^[0-9.]+$/ { s += $1 + $2 } END { printf "%.3f\n", s }' "$1"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-16s %8s %9s %9s %7s\n' song "audio s" "ours cpu" "peer cpu" ratio
: >"$work/all-ours" && : >"$work/all-peer"
index=0
while IFS="$(printf '\t')" read -r length song; do
  index=$((index + 1))
  : >"$work/o" && : >"$work/p"
  turn=0
  while [ "$turn" -lt "$runs" ]; do
    : >"$work/t" && timed "$work/t" "$tool" "$song" "$work/ours.wav" --rate "$Rate" --bits 16 --seconds "$length" >/dev/null 2>&1 || true
    cpu "$work/t" >>"$work/o"
    : >"$work/t" && timed "$work/t" sh -c "adplay --quiet --once --emulator=nuked --stereo --16bit --freq=$Rate \
      --output=disk --device=- '$song' 2>/dev/null | head -c $(awk -v s="$length" -v r="$Rate" 'BEGIN { printf "%d", 44 + s * r * 4 }') >/dev/null"
    cpu "$work/t" >>"$work/p"
    turn=$((turn + 1))
  done
  o=$(median <"$work/o") p=$(median <"$work/p")
  echo "$o" >>"$work/all-ours" && echo "$p" >>"$work/all-peer"
  printf '%-16s %8s %9s %9s %7s\n' "$(basename "$song" | cut -c1-16)" "$length" "$o" "$p" \
    "$(awk -v a="$o" -v b="$p" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }')"
done <"$work/set"
o=$(awk '{ s += $1 } END { printf "%.3f", s }' "$work/all-ours")
p=$(awk '{ s += $1 } END { printf "%.3f", s }' "$work/all-peer")
printf '%-16s %8s %9s %9s %7s\n' "all" "" "$o" "$p" "$(awk -v a="$o" -v b="$p" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }')"
