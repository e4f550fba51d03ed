#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, seeded with the
# reader fixtures. Findings land in build/fuzz/artifacts/; the corpus grows in build/fuzz/corpus/.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
seconds="${1:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_shortcut fuzz_pe_icon fuzz_bench_file fuzz_library_folders \
  fuzz_property_list

fixtures=tests/bottles/fixtures/winbinary
mkdir -p build/fuzz/artifacts
status=0
run() {
  local name="$1" max_len="$2"
  shift 2
  local corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  cp "$@" "$corpus/"
  echo "== $name for ${seconds}s"
  if build/fuzz/fuzz/"$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$name-" "$corpus" >"build/fuzz/$name.log" 2>&1; then
    tail -n 3 "build/fuzz/$name.log"
  else
    cat "build/fuzz/$name.log"
    echo "== $name FAILED: findings in build/fuzz/artifacts/"
    status=1
  fi
}
run fuzz_shortcut 4096 "$fixtures"/*.lnk
run fuzz_pe_icon 32768 "$fixtures"/*.exe
run fuzz_bench_file 8192 fuzz/seeds/bench_file/*
run fuzz_library_folders 4096 fuzz/seeds/library_folders/*
run fuzz_property_list 4096 tests/platform/fixtures/plist/*.bin tests/platform/fixtures/plist/*.xml
exit "$status"
