#!/usr/bin/env bash
# Builds the libFuzzer targets of the manifest reader and the installer container loader with
# clang and the address and undefined-behaviour sanitizers, in a build folder of their own
# ($BUILD_DIR-fuzz, by default build-fuzz), and runs each for a bounded time. Any crash,
# hang, leak, excess memory or sanitizer report fails the run; its input is kept in the
# build folder's fuzz/artifacts. Inputs are at most 16 KiB, which an honest manifest reads
# in milliseconds and a few megabytes: one that takes more than 2 s, more than 1 GiB in all
# or 128 MiB in one allocation is slow or greedy, and counts as a failure too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}-fuzz"
seconds="${FUZZ_SECONDS:-30}"   # per target

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DINSTALLER_FUZZ_ONLY=ON > "$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --parallel "$(nproc)"

work="$build/fuzz"
rm -rf "$work/seeds"
mkdir -p "$work/seeds/manifest" "$work/seeds/embedded" "$work/corpus/manifest" "$work/corpus/embedded" "$work/artifacts"

# Seeds: a manifest like the one the installer carries, and an installer file around it.
manifest='{
  "format": 1,
  "product": "Ombrix",
  "version": "0.9.0B",
  "platform": "linux",
  "created": "2025-12-09 19:05:03",
  "payload": { "file": "payload.zst", "compression": "zstd", "bytes": 4, "uncompressed": 9 },
  "parts": [
    { "id": "vst3", "item": "Ombrix.vst3", "bytes": 4 },
    { "id": "data", "item": "OmbrixData", "bytes": 5 }
  ],
  "files": [
    { "part": "vst3", "path": "Ombrix.vst3/Contents/x86_64-linux/Ombrix.so", "size": 4, "exec": true },
    { "part": "data", "path": "OmbrixData/Presets/a.preset", "size": 5, "exec": false }
  ],
  "dirs": [ { "part": "data", "path": "OmbrixData/Captures/User" } ],
  "links": [ { "part": "data", "path": "OmbrixData/Presets/latest", "target": "a.preset" } ]
}'
printf '%s' "$manifest" > "$work/seeds/manifest/shipped.json"
# A size below zero before another file: it must be refused without reaching the sum of sizes.
printf '%s' "${manifest/\"size\": 4/\"size\": -4}" > "$work/seeds/manifest/negative-size.json"
# Two parts that name one item: refused, since both would be unpacked into one folder.
printf '%s' "${manifest/\"item\": \"OmbrixData\"/\"item\": \"Ombrix.vst3\"}" > "$work/seeds/manifest/two-parts-one-item.json"
# A file and a link of a part that the manifest does not list, under a listed item: kept,
# since such entries are never unpacked.
printf '%s' "${manifest//\"part\": \"data\", \"path\": \"OmbrixData\/Presets/\"part\": \"zz\", \"path\": \"OmbrixData/Presets}" \
    > "$work/seeds/manifest/unlisted-part.json"

# Small versions of costly shapes, each read in well under the limits below: a chain of
# links with long targets and many links to its first, a long key followed by colons,
# nesting as deep as allowed, long lists of zeros, of empty arrays and of empty objects, and
# a part's size below zero.
repeat() { local out="" i; for ((i = 0; i < $2; i++)); do out+="$1"; done; printf '%s' "$out"; }
small='{ "format": 1, "payload": { "bytes": 4 }, "parts": [ { "id": "data", "item": "OmbrixData", "bytes": 4 } ],
  "files": [ { "part": "data", "path": "OmbrixData/f", "size": 4 } ]'
{
    printf '%s, "links": [' "$small"
    for i in 0 1 2 3 4 5 6 7; do
        next="l$((i + 1))"; [ $i -lt 7 ] || next=f
        printf '{ "part": "data", "path": "OmbrixData/l%d", "target": "%s%s" },' $i "$(repeat z/../ 40)" "$next"
    done
    for i in $(seq 1 100); do printf '{ "part": "data", "path": "OmbrixData/s%d", "target": "l0" },' "$i"; done
    printf '{ "part": "data", "path": "OmbrixData/s0", "target": "l0" } ] }'
} > "$work/seeds/manifest/link-chain.json"
printf '{"%s"%s}' "$(repeat k 3000)" "$(repeat : 3000)" > "$work/seeds/manifest/key-colons.json"
printf '%s, "x": %s%s }' "$small" "$(repeat [ 15)" "$(repeat ] 15)" > "$work/seeds/manifest/deepest-nesting.json"
printf '%s, "dirs": [%s0] }' "$small" "$(repeat 0, 4000)" > "$work/seeds/manifest/zeros.json"
printf '%s, "dirs": [%s[]] }' "$small" "$(repeat [], 2500)" > "$work/seeds/manifest/empty-arrays.json"
printf '%s, "links": [%s{}] }' "$small" "$(repeat {}, 2500)" > "$work/seeds/manifest/empty-objects.json"
printf '%s }' "${small/\"OmbrixData\", \"bytes\": 4/\"OmbrixData\", \"bytes\": -5000000000}" > "$work/seeds/manifest/negative-part.json"

# Links that lead through links: one chain that stays inside its item, and one that climbs
# out of it (refused), a start for the chains that the fuzzer builds.
chain() {
    printf '{ "format": 1, "payload": { "bytes": 4 }, "parts": [ { "id": "data", "item": "OmbrixData" } ],
  "files": [ { "part": "data", "path": "OmbrixData/a/f", "size": 4 } ],
  "links": [ { "part": "data", "path": "OmbrixData/a/b/up", "target": "../.." },
             { "part": "data", "path": "OmbrixData/a/b/out", "target": "%s" } ] }' "$1"
}
chain "up/a.." > "$work/seeds/manifest/chain-inside.json"
chain "up/.." > "$work/seeds/manifest/chain-outside.json"

# Eight bytes of a number, little-endian.
le64() {
    local value=$1 i
    for i in 0 1 2 3 4 5 6 7; do
        printf "\\$(printf '%03o' $(( (value >> (8 * i)) & 255 )))"
    done
}
image_size=64
manifest_size=${#manifest}
payload_offset=$(( image_size + manifest_size ))
{
    head -c "$image_size" /dev/zero | tr '\0' 'E'
    printf '%s' "$manifest"
    printf 'zstd'
    printf 'OMBRXPAY'
    le64 "$image_size"; le64 "$manifest_size"; le64 "$payload_offset"; le64 4
} > "$work/seeds/embedded/installer.bin"
# A trailer that gives a manifest of 64 GiB.
{
    head -c "$image_size" /dev/zero | tr '\0' 'E'
    printf '%s' "$manifest"
    printf 'zstd'
    printf 'OMBRXPAY'
    le64 "$image_size"; le64 $((64 << 30)); le64 $((image_size + (64 << 30))); le64 4
} > "$work/seeds/embedded/manifest-of-64-gib.bin"

cat > "$work/manifest.dict" <<'DICT'
"\"format\""
"\"product\""
"\"version\""
"\"payload\""
"\"bytes\""
"\"uncompressed\""
"\"parts\""
"\"id\""
"\"item\""
"\"files\""
"\"part\""
"\"path\""
"\"size\""
"\"exec\""
"\"dirs\""
"\"links\""
"\"target\""
"\"..\""
"../"
"~"
"\"~/"
"/"
"["
"\\\\"
"OMBRXPAY"
DICT

status=0
for target in ManifestParseFuzz EmbeddedLoadFuzz; do
    case $target in
        ManifestParseFuzz) corpus=manifest ;;
        EmbeddedLoadFuzz) corpus=embedded ;;
    esac
    echo "== $target for $seconds s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/$target" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=1024 -malloc_limit_mb=128 -max_len=16384 \
            -dict="$work/manifest.dict" -artifact_prefix="$work/artifacts/$target-" -print_final_stats=1 \
            "$work/corpus/$corpus" "$work/seeds/$corpus" > "$work/$target.log" 2>&1; then
        echo "FAILED: $target (see $work/$target.log)"
        tail -40 "$work/$target.log"
        status=1
    else
        grep -E "stat::number_of_executed_units|cov:" "$work/$target.log" | tail -2
    fi
done
exit $status
