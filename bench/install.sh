#!/usr/bin/env bash
# Times an unattended install of a product-sized payload against extracting the same tree
# from a .tar.zst of the same zstd level and window, and compares their peak memory.
#
#   bench/install.sh [ROUNDS]          (default 3 rounds, A and B alternating)
#
# Environment: BUILD_DIR (default build/), INSTALLER and PACKER (default: the built ones),
# BENCH_WORK (a folder for the tree and the runs; default a fresh one in /var/tmp, removed
# at the end unless KEEP=1), LEVEL (zstd level, default 9), SIZE_MB (default 300).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
installer="${INSTALLER:-$build/ombrix-installer}"
packer="${PACKER:-$build/ombrix-pack}"
rounds="${1:-3}"
level="${LEVEL:-9}"
size_mb="${SIZE_MB:-300}"
window_log=27

for tool in "$installer" "$packer" /usr/bin/time zstd tar python3 awk; do
    command -v "$tool" > /dev/null || { echo "missing: $tool (see tools/setup.sh)" >&2; exit 1; }
done

work="${BENCH_WORK:-$(mktemp -d /var/tmp/ombrix-bench.XXXXXX)}"
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

staging="$work/staging"
payload="$work/payload"
archive="$work/tree.tar.zst"

#==============================================================================
# A product-like tree: four parts, about 800 files, most of the bytes in the data part.
# Content is drawn from small alphabets of fresh random bytes, so it compresses about as
# well as real binaries, audio and presets do (no run of zeros, no repeated blocks).
if [ ! -d "$staging" ]; then
    echo "generating a ${size_mb} MB tree in $staging"
    python3 - "$staging" "$size_mb" <<'EOF'
import os, random, sys

staging, total_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(27)

def alphabet(symbols):
    chars = bytes(rng.sample(range(256), symbols))
    return bytes(chars[i % symbols] for i in range(256))

kinds = {
    "code": alphabet(32),    # executable code: 5 bits a byte
    "audio": alphabet(40),   # impulse responses, captures, cabinets: about 5.3 bits
    "text": alphabet(14),    # presets: about 3.8 bits
    "image": alphabet(64),   # graphics: 6 bits
}

def write(path, size, kind, exec_=False):
    path = os.path.join(staging, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    table = kinds[kind]
    with open(path, "wb") as out:
        left = size
        while left > 0:
            n = min(left, 1 << 20)
            out.write(os.urandom(n).translate(table))
            left -= n
    os.chmod(path, 0o755 if exec_ else 0o644)

mb = 1 << 20
scale = total_mb / 300.0
write("vst3/Ombrix.vst3/Contents/x86_64-linux/Ombrix.so", int(22 * mb * scale), "code", True)
write("vst3/Ombrix.vst3/Contents/Resources/moduleinfo.json", 2000, "text")
write("lv2/Ombrix.lv2/Ombrix.so", int(21 * mb * scale), "code", True)
write("lv2/Ombrix.lv2/manifest.ttl", 600, "text")
write("lv2/Ombrix.lv2/Ombrix.ttl", 9000, "text")
write("app/Ombrix", int(23 * mb * scale), "code", True)

data = "data/OmbrixData"
write(data + "/newgfx.dat", int(30 * mb * scale), "image")
remaining = int((300 - 22 - 21 - 23 - 30) * mb * scale)
folders = [("Cabs", ".bqcabnew", "audio", 180), ("IRs/Factory IRs", ".wav", "audio", 160),
           ("NAMs/Captures", ".nam", "audio", 120), ("Presets/Factory", ".om2preset", "text", 250),
           ("Module Presets/Factory", ".bqmodpreset", "text", 82)]
weights = {"audio": 1.0, "text": 0.02}
shares = [(f, ext, kind, count, count * weights[kind]) for f, ext, kind, count in folders]
whole = sum(s[4] for s in shares)
for folder, ext, kind, count, share in shares:
    budget = remaining * share / whole
    sizes = [rng.lognormvariate(0, 0.8) for _ in range(count)]
    norm = budget / sum(sizes)
    for i, s in enumerate(sizes):
        write(f"{data}/{folder}/{kind.capitalize()} {i:03d}{ext}", max(64, int(s * norm)), kind)
EOF
fi

files=$(find "$staging" -type f | wc -l)
bytes=$(du -sb "$staging" | cut -f1)
echo "tree: $files files, $((bytes / 1048576)) MB"

if [ ! -f "$payload/manifest.json" ]; then
    echo "packing with ombrix-pack (level $level)"
    "$packer" --level "$level" "$staging" "$payload" > /dev/null
fi

if [ ! -f "$archive" ]; then
    echo "making the .tar.zst (level $level, window log $window_log)"
    tar -C "$staging" -cf - . | zstd -q -"$level" --zstd=wlog=$window_log -T1 -o "$archive"
fi

echo "payload $(du -b "$payload/payload.zst" | cut -f1) bytes, archive $(du -b "$archive" | cut -f1) bytes"

#==============================================================================
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
maxrss() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }

# (A) The unattended install into a fresh root, HOME and TMPDIR fresh on the same file system.
run_installer() {
    local round="$1" out
    local run="$work/a$round"
    rm -rf "$run"; mkdir -p "$run/home" "$run/tmp" "$run/root"
    sync
    for attempt in $(seq 1 120); do
        local start end
        start=$(now)
        out=$(HOME="$run/home" TMPDIR="$run/tmp" /usr/bin/time -v -o "$run/time.txt" \
                  "$installer" --auto --dest-root "$run/root" --payload "$payload")
        end=$(now)
        # A silent exit means another copy holds the single-instance lock: wait and retry.
        if [ -n "$out" ]; then break; fi
        sleep 1
    done
    case "$out" in installed*) ;; *) echo "installer: ${out:-no output}" >&2; exit 1 ;; esac
    a_time=$(calc "$end - $start")
    a_rss=$(maxrss "$run/time.txt")
    rm -rf "$run"
}

# (B) zstd decoding into tar, then one sync for everything written.
run_tar() {
    local round="$1"
    local run="$work/b$round"
    rm -rf "$run"; mkdir -p "$run/root"
    sync
    local start end
    start=$(now)
    /usr/bin/time -v -o "$run/zstd.txt" zstd -q --long=$window_log -d -c "$archive" \
        | /usr/bin/time -v -o "$run/tar.txt" tar -C "$run/root" -xf -
    sync
    end=$(now)
    b_time=$(calc "$end - $start")
    # Both processes of the pipeline are alive together: their peaks add up.
    b_rss=$(( $(maxrss "$run/zstd.txt") + $(maxrss "$run/tar.txt") ))
    rm -rf "$run"
}

ratios=(); a_times=(); b_times=(); a_peak=0; b_peak=0
for round in $(seq 1 "$rounds"); do
    run_installer "$round"
    run_tar "$round"
    ratio=$(calc "$a_time / $b_time")
    printf "round %d: installer %.2f s (%d KiB), tar %.2f s (%d KiB), ratio %.2f\n" \
        "$round" "$a_time" "$a_rss" "$b_time" "$b_rss" "$ratio"
    ratios+=("$ratio"); a_times+=("$a_time"); b_times+=("$b_time")
    [ "$a_rss" -gt "$a_peak" ] && a_peak=$a_rss
    [ "$b_rss" -gt "$b_peak" ] && b_peak=$b_rss
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "median: installer %.2f s, tar %.2f s, ratio A/B %.2f (bar 2.0)\n" \
    "$(median "${a_times[@]}")" "$(median "${b_times[@]}")" "$(median "${ratios[@]}")"
printf "peak memory: installer %d KiB, tar pipeline %d KiB, ratio %.2f (bar 1.2)\n" \
    "$a_peak" "$b_peak" "$(calc "$a_peak / $b_peak")"
