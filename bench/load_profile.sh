#!/usr/bin/env bash
# Play loads of the shipped game, run headless: the logo is clicked away, then
# a click at the middle every 20 frames starts a game from the title, skips the
# intro and, the stones getting through, leads back to the title for the next
# game. Prints every load time the game measured (ms of wall time), the first
# play load and the median of the later ones, and the peak resident memory.
#
#   bench/load_profile.sh [GAME_DIR] [FRAMES]   # GAME_DIR holds quarnex and res.ptk (default build/run)
#
# The machine's load shows in the figures; compare builds side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
game_dir=$(realpath "${1:-build/run}")
frames=${2:-5000}
[ -x "$game_dir/quarnex" ] && [ -f "$game_dir/res.ptk" ] || {
  echo "no quarnex and res.ptk in $game_dir (build the quarnex target first)" >&2
  exit 2
}
work=$(mktemp -d /tmp/quarnex_loads_XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$game_dir/res.ptk" "$work/"
{
  echo "frame 5 click left 10 10"
  for ((f = 40; f < frames; f += 20)); do echo "frame $f click left 400 300"; done
  echo "frame $frames key Escape down"
} > "$work/script.txt"
(
  cd "$work"
  QUARNEX_PLATFORM=headless QUARNEX_SCRIPT=script.txt QUARNEX_LOCK_DIR="$work" \
    QUARNEX_DATE="2026-03-14 15:09:26" QUARNEX_FRAME_STATS="$work/stats.txt" \
    /usr/bin/time -f "%M" -o "$work/rss.txt" "$game_dir/quarnex" >/dev/null 2>"$work/stderr.txt"
) || { echo "the game failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
grep '^load' "$work/stats.txt"
awk '$1 == "load" && $2 == "play" { t[n++] = $3 }
  END {
    if (n == 0) { print "no play load"; exit }
    printf "first play load %.1f ms\n", t[0]
    if (n > 1) {
      m = n - 1
      for (i = 1; i < n; i++) l[i - 1] = t[i]
      for (i = 0; i < m; i++) for (j = i + 1; j < m; j++) if (l[j] < l[i]) { x = l[i]; l[i] = l[j]; l[j] = x }
      med = m % 2 ? l[(m - 1) / 2] : (l[m / 2 - 1] + l[m / 2]) / 2
      printf "later play loads %d, median %.1f ms\n", m, med
    }
  }' "$work/stats.txt"
awk '{printf "peak resident memory %.1f MB\n", $1 / 1024}' "$work/rss.txt"
