#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and runs each for a
# bounded time (about a minute in all), seeded from the compression test vectors; the datagram
# target also gets large, deep and shared documents in every payload format and a dictionary of
# the protocol's tokens. Fails on the first finding.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
seconds_per_target=${TOLVANE_FUZZ_SECONDS:-8}
vectors=tests/wire/vectors
targets=(fuzz_datagram fuzz_lzfse fuzz_lzfse_roundtrip fuzz_lz4 fuzz_lz4raw fuzz_zlib fuzz_xz)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVANE_FUZZ=ON -DTOLVANE_BENCHMARKS=OFF -DTOLVANE_LINE_TABLES_ONLY=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" fuzz_datagram_seeds

# Seeds: the decoders' inputs get two leading capacity bytes (see fuzz/DecoderFuzzing.h).
seeds="$build/fuzz/seeds"
rm -rf "$seeds"
seed_decoder() {
  local target=$1 extension=$2 file
  mkdir -p "$seeds/$target"
  for file in "$vectors"/*"$extension"; do
    { printf '\xff\xff'; cat "$file"; } > "$seeds/$target/$(basename "$file")"
  done
}
seed_decoder fuzz_lzfse .lzfse
seed_decoder fuzz_lz4 .lz4frame
seed_decoder fuzz_lz4raw .lz4raw
seed_decoder fuzz_zlib .deflate
seed_decoder fuzz_xz .xz
mkdir -p "$seeds/fuzz_lzfse_roundtrip" "$seeds/fuzz_datagram"
for file in "$vectors"/*.bin; do
  { printf '\x00'; head -c 65536 "$file"; } > "$seeds/fuzz_lzfse_roundtrip/$(basename "$file")"
done
d="$seeds/fuzz_datagram"
printf 'Gquorlin ann {"name":"a"}' > "$d/ann.json"
printf 'Gquorlin scan null' > "$d/scan.json"
printf 'Gquorlin sub ' > "$d/sub-empty"
{ printf 'Gquorlin/ann '; cat "$vectors/plist-1.wire"; } > "$d/ann.plist"
{ printf 'Gquorlin%%ann '; cat "$vectors/plist-2.wire.lzfse"; } > "$d/ann.plist.lzfse"
{ printf 'Gquorlin$state-update '; cat "$vectors/json-1k.lzfse"; } > "$d/state.lzfse"
{ printf 'Gquorlin.set-state '; cat "$vectors/json-1k.xz"; } > "$d/set.xz"
{ printf 'Gquorlin:sub '; cat "$vectors/json-1k.deflate"; } > "$d/sub.deflate"
{ printf 'Gquorlin@scan '; cat "$vectors/json-1k.lz4frame"; } > "$d/scan.lz4"
{ printf 'Gquorlin#scan '; cat "$vectors/json-1k.lz4raw"; } > "$d/scan.lz4raw"
"$build/fuzz/fuzz_datagram_seeds" "$d" >/dev/null

# The targets run side by side, one a core; each one's report is printed whole once all ended.
run_target() {
  local target=$1 corpus="$build/fuzz/corpus/$1" dictionary=()
  mkdir -p "$corpus"
  if [[ $target == fuzz_datagram ]]; then
    dictionary=(-dict="$PWD/fuzz/datagram.dict")
  fi
  (cd "$build/fuzz" && "./$target" -max_total_time="$seconds_per_target" -timeout=20 \
    -rss_limit_mb=4096 -max_len=70000 -print_final_stats=1 "${dictionary[@]}" \
    "corpus/$target" "seeds/$target") > "$build/fuzz/$target.log" 2>&1
}
jobs=$(nproc)
pids=()
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_target "$target" &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  echo "== $target (${seconds_per_target}s)"
  if [ "$status" -ne 0 ]; then
    cat "$build/fuzz/$target.log"
    failed=1
  else
    tail -n 12 "$build/fuzz/$target.log"
  fi
done
exit "$failed"
