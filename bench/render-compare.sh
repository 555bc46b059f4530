#!/bin/sh
# Rendering each song of a set to a WAV file beside openmpt123, kind by kind, as a user's machine
# sees it: nearest, linear, cubic and the 8-tap windowed sinc against openmpt123 --filter 1, 2, 4
# and 8 (our polyphase kind, also 8 taps, can be given as polyphase:8).
#
# Like is compared with like: both sides render 16-bit stereo at 44100 Hz, only the first subsong
# (openmpt123 --subsong 0; kavo-render plays the song from its first order) and the same length of
# each song: the shorter of the two sides' lengths of that subsong, found once before timing
# (kavo-render --seconds, openmpt123 --end-time). The audio seconds each side wrote are checked
# against that length. Songs that one side does not read are left out of both.
#
# Each render is one whole process pinned to one processor (taskset), so both sides run on the same
# core under the same conditions; its CPU time is the user and system time the kernel accounts to
# the finished process (wait4, microseconds), with its peak resident memory. The two sides take
# turns RUNS times per song and kind (ours, peer, ours, peer, ...), and the best turn of each side is
# kept: the least disturbed by other work on the machine. The ratio is ours / peer: at or below 1.0
# means no slower than openmpt123. Each row also gives the machine's load average (1 minute) when
# the row was measured.
#
#   bench/render-compare.sh [--under S|--over S] [--cpu N|auto] KAVO_RENDER [SONG_DIR] [RUNS] [KINDS]
#   bench/render-compare.sh [--under S|--over S] --list KAVO_RENDER [SONG_DIR] > SET
#                                                                    the set with each song's length
#   bench/render-compare.sh --side ours|peer KIND SET [KAVO_RENDER] one side over a set, untimed
#
# --under S keeps only the songs shorter than S seconds, --over S only the others: everyday short
# songs weigh a process's start-up, loading and set-up far more than long ones do, so the two sets
# are measured apart (--under 180 and --over 180 split the corpus' songs at three minutes).
# --cpu N pins every render to processor N; auto (the default) takes the processor that was least
# busy over one second before the run. The last two forms let an outside timer run each side as one
# command (KIND is our kind name for ours, openmpt123's --filter value for the peer).
# KAVO_RENDER: the built bench/kavo-render (a release build is what to measure). SONG_DIR defaults
# to the corpus' tracker-songs folder, RUNS to 5, KINDS to "nearest:1 linear:2 cubic:4 sinc8:8".
# Outputs go to a scratch folder in memory (/dev/shm when there is one), so that the disk does not
# take part. Needs openmpt123, taskset and kavo-cputime (built beside kavo-render).
#
# The output is a Markdown table, one row per song and kind, then one row per kind over the set:
# the sums of the best CPU seconds of both sides, their ratio, and the highest ratio of a song.
set -eu

Rate=44100

bound=
bound_side=
cpu=auto
while :; do
  case "${1:-}" in
    --under | --over)
      bound_side=${1#--}
      bound=${2:?usage: render-compare.sh --under|--over SECONDS ...}
      shift 2
      ;;
    --cpu)
      cpu=${2:?usage: render-compare.sh --cpu N|auto ...}
      shift 2
      ;;
    *) break ;;
  esac
done

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm

need_peer() { command -v openmpt123 >/dev/null || { echo "render-compare: openmpt123 is missing" >&2; exit 2; }; }

# The audio seconds of a 16-bit stereo WAV file at Rate (its data after the 44-byte header).
wav_seconds() { [ -f "$1" ] && awk -v n="$(wc -c <"$1")" -v r="$Rate" 'BEGIN { printf "%.3f\n", (n > 44) ? (n - 44) / 4 / r : 0 }' || echo 0; }

# The processor least busy over one second: the one whose idle time in /proc/stat grew the most.
idlest_cpu() {
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  b=$(grep '^cpu[0-9]' /proc/stat)
  printf '%s\n%s\n' "$a" "$b" | awk '{ idle = $5 + $6; n = substr($1, 4) } NR <= c { first[n] = idle; next }
    { d = idle - first[n]; if (best == "" || d > most) { best = n; most = d } } END { print best }' c="$(echo "$a" | wc -l)"
}

# Runs a command pinned to $cpu and prints "CPU_SECONDS PEAK_KB STATUS" of the finished process
# (kavo-cputime: its user and system time from wait4, the kernel's own accounting to the
# microsecond, and its largest resident set). The command's own output is thrown away.
timed() { taskset -c "$cpu" "$cputime" "$@"; }

# One render of one song: ours KIND or peer FILTER, SECONDS, SONG, OUT; through RUN (timed or
# plain).
render() {
  runner=$1
  shift
  if [ "$1" = ours ]; then
    $runner "$tool" "$4" "$5" --rate "$Rate" --bits 16 --interpolation "$2" --seconds "$3"
  else
    $runner openmpt123 --batch --quiet --no-float --samplerate "$Rate" --channels 2 --subsong 0 --end-time "$3" \
      --filter "$2" --force -o "$5" "$4"
  fi
}
plain() { "$@" >/dev/null 2>&1 || true; }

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
    render plain "$1" "$2" "$seconds" "$song" "$scratch/out.wav"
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

tool=${1:?usage: render-compare.sh [--under S|--over S] [--cpu N|auto] KAVO_RENDER [SONG_DIR] [RUNS] [KINDS]}
songs=${2:-${KAVO_CORPUS_DIR:-$(dirname "$0")/../../shared/corpus}/tracker-songs}
runs=${3:-5}
kinds=${4:-"nearest:1 linear:2 cubic:4 sinc8:8"}
need_peer
command -v taskset >/dev/null || { echo "render-compare: taskset is missing" >&2; exit 2; }
cputime=$(dirname "$tool")/kavo-cputime
[ -x "$cputime" ] || { echo "render-compare: $cputime is missing (build the tools)" >&2; exit 2; }
[ -d "$songs" ] || { echo "render-compare: no song folder $songs" >&2; exit 2; }
[ "$cpu" = auto ] && cpu=$(idlest_cpu)

work=$(mktemp -d "$base/render-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
list_set >"$work/set"
echo "rate $Rate Hz, 16-bit stereo, first subsong, $(wc -l <"$work/set") songs" \
  "${bound:+(${bound_side} $bound s) }$(awk -F '\t' '{ s += $1 } END { printf "%.1f", s }' "$work/set") s of audio a side;" \
  "best of $runs turns, each render a whole process on processor $cpu of $(nproc)"
echo "$(uname -m), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); start $(date '+%Y-%m-%d %H:%M'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| song | s | kind | ours CPU s | openmpt123 CPU s | ratio | ours MB | openmpt123 MB | load |"
echo "|---|---:|---|---:|---:|---:|---:|---:|---:|"

: >"$work/rows"
while IFS="$(printf '\t')" read -r seconds song; do
  for pair in $kinds; do
    kind=${pair%%:*}
    filter=${pair#*:}
    : >"$work/ours" && : >"$work/peer"
    turn=0
    while [ "$turn" -lt "$runs" ]; do
      rm -f "$work/out.wav"
      render timed ours "$kind" "$seconds" "$song" "$work/out.wav" >>"$work/ours"
      oursAudio=$(wav_seconds "$work/out.wav")
      rm -f "$work/out.wav"
      render timed peer "$filter" "$seconds" "$song" "$work/out.wav" >>"$work/peer"
      peerAudio=$(wav_seconds "$work/out.wav")
      turn=$((turn + 1))
    done
    # A side that wrote less or more than about the length asked for (a tenth of a second either
    # way, openmpt123 ends at its own block) is named, its figures are not comparable.
    awk -v a="$oursAudio" -v b="$peerAudio" -v s="$seconds" -v song="$song" -v kind="$kind" 'BEGIN {
      if (a < s - 0.1 || a > s + 0.1 || b < s - 0.1 || b > s + 0.1)
        printf "render-compare: %s %s: %s s asked, ours wrote %s s, openmpt123 %s s\n", song, kind, s, a, b > "/dev/stderr" }'
    awk -v song="$song" -v kind="$kind" '$3 != 0 { printf "render-compare: %s %s: a render ended with status %s\n", song, kind, $3 > "/dev/stderr"; exit }' \
      "$work/ours" "$work/peer"
    best_ours=$(sort -n "$work/ours" | head -1)
    best_peer=$(sort -n "$work/peer" | head -1)
    load=$(cut -d' ' -f1 /proc/loadavg)
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(basename "$song")" "$seconds" "$kind" "$best_ours" "$best_peer" "$load" >>"$work/rows"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(basename "$song")" "$seconds" "$kind" "$best_ours" "$best_peer" "$load" |
      awk -F '\t' '{ split($4, o, " "); split($5, p, " ");
        printf "| %s | %.1f | %s | %.3f | %.3f | %.2f | %.1f | %.1f | %s |\n", $1, $2, $3, o[1], p[1],
          (p[1] > 0) ? o[1] / p[1] : 0, o[2] / 1024, p[2] / 1024, $6 }'
  done
done <"$work/set"

# Over the set, per kind: the sums of the best seconds, their ratio, the highest song ratio and
# the largest peak memory of each side.
for pair in $kinds; do
  kind=${pair%%:*}
  awk -F '\t' -v kind="$kind" '$3 == kind { split($4, o, " "); split($5, p, " "); songs++; audio += $2
      ours += o[1]; peer += p[1]; r = (p[1] > 0) ? o[1] / p[1] : 0; if (r > worst) { worst = r; which = $1 }
      if (o[2] > om) om = o[2]; if (p[2] > pm) pm = p[2] }
    END { if (songs) printf "| **set: %d songs, highest %.2f (%s)** | %.1f | %s | %.3f | %.3f | **%.2f** | %.1f | %.1f | %s |\n",
      songs, worst, which, audio, kind, ours, peer, (peer > 0) ? ours / peer : 0, om / 1024, pm / 1024, load }' \
    load="$(cut -d' ' -f1 /proc/loadavg)" "$work/rows"
done
echo
echo "end $(date '+%Y-%m-%d %H:%M'), load $(cut -d' ' -f1-3 /proc/loadavg)"
