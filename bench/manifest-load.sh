#!/usr/bin/env bash
# Loads hostile manifests, and an honest one of 100,000 files made by the packer, through the
# real installer and prints for each the result (loaded, or refused with the reason), the
# wall time and the peak memory. `--auto` without `--dest-root` loads the payload, prints
# the reason it was refused (if it was) and stops with "--auto needs a payload and
# --dest-root", so nothing is installed.
#
#   bench/manifest-load.sh [SHAPE...]      (default: every shape, in the order below)
#
# Shapes: link-chain (40 chained links with 4 KB "z/../" targets and 20,000 links to the
# first), key-colons (one 1.5 MB key, then 1.5 million colons), sparse-manifest (a small
# manifest.json followed by a 64 GiB hole), huge-trailer (an installer file whose trailer
# gives a 64 GiB manifest), pagemap (manifest.json a link to /proc/self/pagemap), zeros
# (20 million 0 in "dirs"), empty-arrays and empty-objects ("dirs" and "links" of [] and {}
# up to SHAPE_MB), edge-zeros and edge-links ("links" holding 2.75 million 0, or 500,000
# distinct safe links: about as many values as the manifest reader lets through to the
# parser, the costliest texts that are parsed), negative-part (a part's bytes below zero),
# honest-100k.
#
# Environment: BUILD_DIR (default build/), INSTALLER and PACKER (default: the built ones),
# BENCH_WORK (a folder for the shapes; default a fresh one in /var/tmp, removed at the end
# unless KEEP=1), TIMEOUT (seconds a shape may take before it is stopped and reported as
# still running; default 30), SHAPE_MB (the length of the empty-arrays and empty-objects
# shapes; default 32, the longest manifest the loaders read), MEMORY_CAP_MB (address space each run may take, a safety net for a
# shared machine: a greedy shape fails there rather than taking the machine's memory;
# default 4096), PROCESS_LOCK (a file that every run holds with flock, so that other runs
# of the single-instance installer that hold the same file wait; default none: a run that
# finds another copy running is tried again each second, up to 60 times).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
installer="${INSTALLER:-$build/ombrix-installer}"
packer="${PACKER:-$build/ombrix-pack}"
timeout_s="${TIMEOUT:-30}"
shape_mb="${SHAPE_MB:-32}"
cap_mb="${MEMORY_CAP_MB:-4096}"
lock="${PROCESS_LOCK:-}"

for tool in "$installer" "$packer" /usr/bin/time timeout python3 awk; do
    command -v "$tool" > /dev/null || { echo "missing: $tool (see tools/setup.sh)" >&2; exit 1; }
done
[ -z "$lock" ] || command -v flock > /dev/null || { echo "missing: flock" >&2; exit 1; }

work="${BENCH_WORK:-$(mktemp -d /var/tmp/ombrix-manifest-bench.XXXXXX)}"
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

all_shapes=(link-chain key-colons sparse-manifest huge-trailer pagemap zeros empty-arrays empty-objects
            edge-zeros edge-links negative-part honest-100k)
shapes=("$@")
[ ${#shapes[@]} -gt 0 ] || shapes=("${all_shapes[@]}")

#==============================================================================
# Each shape is a payload folder (manifest.json beside a payload.zst of the length it
# names) or an installer file; the stream's bytes are never read when only loading.
make_shape() {
    local shape="$1" dir="$work/$1"
    [ -e "$dir" ] && return
    mkdir -p "$dir"
    case "$shape" in
        honest-100k)
            python3 - "$dir/staging" <<'EOF'
import os, sys
staging = sys.argv[1]
for i in range(100000):
    folder = os.path.join(staging, "data/OmbrixData/Presets", "B%03d" % (i // 250))
    if i % 250 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, "Preset %05d.om2preset" % i), "wb") as out:
        out.write(b"preset %d\n" % i)
EOF
            "$packer" --level 1 "$dir/staging" "$dir/payload" > /dev/null
            rm -rf "$dir/staging"
            ;;
        pagemap)
            mkdir -p "$dir/payload"
            ln -s /proc/self/pagemap "$dir/payload/manifest.json"
            ;;
        *)
            python3 - "$shape" "$dir" "$shape_mb" <<'EOF'
import json, os, sys
shape, dir, shape_mb = sys.argv[1], sys.argv[2], int(sys.argv[3])
payload = os.path.join(dir, "payload")
os.makedirs(payload, exist_ok=True)
stream_bytes = 4

def head(parts='[{"id": "data", "item": "OmbrixData", "bytes": 4}]'):
    return ('{"format": 1, "product": "Ombrix", "version": "1.0.0", "platform": "linux",\n'
            ' "payload": {"file": "payload.zst", "bytes": %d},\n "parts": %s,\n'
            ' "files": [{"part": "data", "path": "OmbrixData/f", "size": 4}]' % (stream_bytes, parts))

def write_manifest(text):
    with open(os.path.join(payload, "manifest.json"), "wb") as out:
        out.write(text.encode() if isinstance(text, str) else text)

def filled(key, element, closing="]}\n"):
    # As many elements as fit in SHAPE_MB with the rest of the manifest.
    start = head() + ',\n "%s": [' % key
    count = (shape_mb * 1048576 - len(start) - len(closing) + 1) // (len(element) + 1)
    return start + ",".join([element] * count) + closing

if shape == "link-chain":
    links = [{"part": "data", "path": "OmbrixData/l%02d" % i,
              "target": "z/../" * 800 + ("l%02d" % (i + 1) if i < 39 else "f")} for i in range(40)]
    links += [{"part": "data", "path": "OmbrixData/s%05d" % i, "target": "l00"} for i in range(20000)]
    write_manifest(head() + ',\n "links": ' + json.dumps(links) + "}\n")
elif shape == "key-colons":
    write_manifest('{"' + "k" * 1500000 + '"' + ":" * 1500000 + "}")
elif shape == "sparse-manifest":
    write_manifest(head() + "}\n")
    os.truncate(os.path.join(payload, "manifest.json"), 64 << 30)
elif shape == "zeros":
    write_manifest(head() + ',\n "dirs": [' + ",".join(["0"] * 20000000) + "]}\n")
elif shape == "empty-arrays":
    write_manifest(filled("dirs", "[]"))
elif shape == "empty-objects":
    write_manifest(filled("links", "{}"))
elif shape == "edge-zeros":
    write_manifest(head() + ',\n "links": [' + ",".join(["0"] * 2750000) + "]}\n")
elif shape == "edge-links":
    links = ('{"part":"data","path":"OmbrixData/l%06d","target":"f"}' % i for i in range(500000))
    write_manifest(head() + ',\n "links": [' + ",".join(links) + "]}\n")
elif shape == "negative-part":
    write_manifest(head('[{"id": "data", "item": "OmbrixData", "bytes": -5000000000}]') + "}\n")
elif shape == "huge-trailer":
    # An image, a small manifest, a 64 GiB hole that the trailer counts as manifest, then
    # the stream and the trailer.
    image, manifest = b"\x7fELF" + bytes(4092), (head() + "}\n").encode()
    manifest_length = len(manifest) + (64 << 30)
    payload_offset = len(image) + manifest_length
    with open(os.path.join(dir, "installer"), "wb") as out:
        out.write(image + manifest)
        out.seek(payload_offset)
        out.write(b"zstd" + b"OMBRXPAY")
        for value in (len(image), manifest_length, payload_offset, stream_bytes):
            out.write(value.to_bytes(8, "little", signed=True))
else:
    sys.exit("unknown shape " + shape)

with open(os.path.join(payload, "payload.zst"), "wb") as out:
    out.write(b"zstd")
EOF
            ;;
    esac
}

#==============================================================================
# One run of the installer: HOME and TMPDIR fresh, the process lock held, the address
# space capped, stopped after the timeout. Sets result, seconds and peak_mb.
run_shape() {
    local shape="$1" dir="$work/$1" run="$work/run"
    local source=(--payload "$dir/payload")
    [ -f "$dir/installer" ] && source=(--embedded "$dir/installer")
    local command=(timeout -s KILL "$timeout_s" /usr/bin/time -o "$run/time.txt" -f "%e %M"
                   bash -c 'ulimit -v "$1"; shift; exec "$@"' _ $((cap_mb * 1024))
                   "$installer" --auto "${source[@]}")
    [ -z "$lock" ] || command=(flock "$lock" "${command[@]}")

    local out status
    for attempt in $(seq 1 60); do
        rm -rf "$run"; mkdir -p "$run/home" "$run/tmp"
        status=0
        out=$(cd "$run" && HOME="$run/home" TMPDIR="$run/tmp" DISPLAY= "${command[@]}" 2> "$run/err.txt") || status=$?
        # Silent with code 0: another copy held the single-instance lock. Wait and retry.
        [ -n "$out" ] || [ "$status" -ne 0 ] || { sleep 1; continue; }
        break
    done

    seconds=$(awk 'END { if (NF == 2) print $1 }' "$run/time.txt" 2> /dev/null || true)
    peak_mb=$(awk 'END { if (NF == 2) printf "%.0f", $2 / 1024 }' "$run/time.txt" 2> /dev/null || true)
    local reason
    reason=$(printf '%s\n' "$out" | grep -v -- '^--auto needs a payload and --dest-root$' | head -1 | cut -c1-64 || true)

    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        result="still running after $timeout_s s"; seconds=">$timeout_s"; peak_mb="?"
    elif [ "$status" -gt 128 ]; then
        result="crashed (exit $status): $(grep -m1 -o "std::[a-z_]*" "$run/err.txt" || true)"
    elif printf '%s\n' "$out" | grep -qx -- '--auto needs a payload and --dest-root'; then
        result=$([ -n "$reason" ] && echo "refused: $reason" || echo "loaded")
    else
        result="unexpected (exit $status): ${out:0:60}"
    fi
}

printf "%-16s %-72s %8s %8s\n" shape result seconds "peak MB"
for shape in "${shapes[@]}"; do
    make_shape "$shape"
    run_shape "$shape"
    printf "%-16s %-72s %8s %8s\n" "$shape" "$result" "${seconds:-?}" "${peak_mb:-?}"
done
