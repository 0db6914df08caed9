#!/usr/bin/env bash
# Runs each libFuzzer target of a built fuzz tree for a number of executions, under AddressSanitizer
# and UndefinedBehaviorSanitizer, with a 2 s limit per input (a slower input counts as a hang).
# usage: run-fuzz.sh FUZZ_TREE RUNS [TARGET...]
# FUZZ_MAX_SECONDS, when set above 0, also ends each target after that many seconds. FUZZ_TIMEOUT
# changes the 2 s limit, which is wall-clock time: on a machine busy with other work, an input of
# one second of CPU can take longer.
# The corpus of each target grows under FUZZ_TREE/corpus/TARGET across runs; crashes, hangs, leaks
# and out-of-memory inputs land in FUZZ_TREE/findings/TARGET/, the full log in FUZZ_TREE/logs/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tree=$(cd "$1" && pwd)
runs=$2
shift 2
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(fuzz_track_load fuzz_model_file fuzz_tone_state)
bin=$tree/tests/fuzz
seeds=$tree/seeds

rm -rf "$seeds"
"$bin/fuzz_seeds" "$seeds"
# The seed tool writes the current state format; earlier versions, which the reader still takes,
# are kept as written.
for old in "$root"/tests/fuzz/state-version*/*; do
  cp "$old" "$seeds/state/$(basename "$(dirname "$old")")-$(basename "$old")"
done
# The framework writes no MP3: the MP3 seeds come from the LAME encoder when it is installed.
if command -v lame >/dev/null; then
  for source in "$seeds"/mp3-sources/*.wav; do
    name=$(basename "$source" .wav)
    lame --quiet -b 8 "$source" "$seeds/$name.mp3"
    { printf '\004'; cat "$seeds/$name.mp3"; } > "$seeds/track/mp3-$name"
  done
else
  echo "run-fuzz: lame is not installed; the track corpus starts without MP3 seeds" >&2
fi

# Stack traces with function names and lines: llvm-symbolizer if installed, else binutils' addr2line.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || command -v addr2line || true)

status=0
mkdir -p "$tree/logs"
for target in "${targets[@]}"; do
  extra=()
  case $target in
    fuzz_track_load) seed_dir=$seeds/track max_len=24576 ;;
    fuzz_model_file) seed_dir=$seeds/model max_len=12288 ;;
    # A deflated grid inflates to 2.1 MB per run: ask libFuzzer to favour the quicker inputs.
    fuzz_tone_state) seed_dir=$seeds/state max_len=32768 extra=(-entropic_scale_per_exec_time=1) ;;
    *) echo "run-fuzz: unknown target $target" >&2; exit 2 ;;
  esac
  corpus=$tree/corpus/$target findings=$tree/findings/$target log=$tree/logs/$target.log
  mkdir -p "$corpus" "$findings"
  echo "== $target: $runs executions"
  started=$(date +%s)
  if ASAN_OPTIONS=detect_leaks=1:external_symbolizer_path=$symbolizer \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan-suppressions.txt:external_symbolizer_path=$symbolizer \
     "$bin/$target" -runs="$runs" -max_total_time="${FUZZ_MAX_SECONDS:-0}" -timeout="${FUZZ_TIMEOUT:-2}" -max_len="$max_len" -print_final_stats=1 "${extra[@]}" \
       -artifact_prefix="$findings/" "$corpus" "$seed_dir" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log and $findings)"
    status=1
  fi
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E '^stat::number_of_executed_units' "$log" || true
  echo "$target: $result after $(( $(date +%s) - started )) s"
done
exit $status
