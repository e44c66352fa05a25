#!/usr/bin/env bash
# The many-downloads case of bench/run compares like with like: every tool's
# figure comes from the runner's own clock around the whole process, and
# every tool's files are hashed the same way, outside every timing, each
# against the file served under its own name. Two stand-ins, one claiming a
# tiny time of its own, each taking a known time as a process and writing
# one file damaged and one under another's name, must come out with the
# same wall and the same count of good files.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=../../bench/run
source "$REPO/bench/run"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/www" "$WORK/stubs"
BASE=http://127.0.0.1:9
SCALE_COUNTS=3 SCALE_FILE_MIB=1 SCALE_PAIRS=2 SCALE_RATE=32768

# Both stand-ins sleep as long as a download would take, then write each
# file from the one served under its name, except the first, written from
# the second's (a mix-up of whole files), and the last, damaged.
cat >"$WORK/stubs/write-files" <<'STUB'
#!/usr/bin/env bash
dir=$1; shift
sleep 0.6
names=("$@")
for name in "${names[@]}"; do
  cp "$SCALE_SOURCE/$name" "$dir/$name"
done
cp "$SCALE_SOURCE/${names[1]}" "$dir/${names[0]}"
printf 'x' >>"$dir/${names[-1]}"
STUB
# Ours: `--dest DIR ... URL...`; it reports a wall of its own far below its
# real time, which the runner must not take.
cat >"$WORK/stubs/ours" <<'STUB'
#!/usr/bin/env bash
dest="" names=()
while (($#)); do
  case $1 in
    --dest) dest=$2; shift 2 ;;
    --data-dir | --segments) shift 2 ;;
    --no-hash) seen_no_hash=1; shift ;;
    *) names+=("${1##*/}"); shift ;;
  esac
done
[[ ${seen_no_hash:-} == 1 ]] || { echo "ours was asked to hash inside its time" >&2; exit 3; }
"$(dirname "$0")/write-files" "$dest" "${names[@]}"
for name in "${names[@]}"; do
  printf '{"status":"completed","file":"%s/%s","wall_s":0.001,"store_commits":7}\n' "$dest" "$name"
done
STUB
# aria2c: `-d DIR -i LIST`, the list's "out=" lines naming the files.
cat >"$WORK/stubs/aria2c" <<'STUB'
#!/usr/bin/env bash
dir="" list=""
while (($#)); do
  case $1 in
    -d) dir=$2; shift 2 ;;
    -i) list=$2; shift 2 ;;
    *) shift ;;
  esac
done
mapfile -t names < <(sed -n 's/^ *out=//p' "$list")
"$(dirname "$0")/write-files" "$dir" "${names[@]}"
STUB
chmod +x "$WORK/stubs/"*
export SCALE_SOURCE=$WORK/www/scale
BENCH=$WORK/stubs/ours
PATH=$WORK/stubs:$PATH

case_scale 2>"$WORK/log.txt" || fail "case_scale failed: $(cat "$WORK/log.txt")"

((${#SCALE_RUNS[@]} == 4)) || fail "expected two pairs of runs, got: ${SCALE_RUNS[*]}"
tools=""
for run in "${SCALE_RUNS[@]}"; do
  read -r n tool wall _rss _threads good _commits <<<"$run"
  tools+="$tool "
  # The runner's clock saw the whole process, not ours' own 0.001 s.
  awk -v w="$wall" 'BEGIN { exit !(w >= 0.6 && w < 30) }' || fail "$tool timed $wall s: not the whole process"
  [[ $good == 1 ]] || fail "$tool: $good of $n files judged good, expected 1 (the same check for both)"
done
[[ $tools == "ours aria2c ours aria2c " ]] || fail "the tools do not alternate: $tools"

table=$(scale_section)
[[ -n ${SHOW_TABLE:-} ]] && echo "$table"
grep -q '| 3 | ours | 2 |' <<<"$table" || fail "no row for ours: $table"
grep -q '| 3 | aria2c -j 3 -x4 -s4 | 2 |' <<<"$table" || fail "no row for aria2c: $table"
echo "ok"
